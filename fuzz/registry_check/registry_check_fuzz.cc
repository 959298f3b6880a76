// Feeds arbitrary input to the read-and-check path of `staking-ledger-check registry`, after
// the program's start-up (test keys refused, the unsafe debug parameters not allowed). It must
// never crash, and a document that passes must pass again, with the same report, once written
// and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/check_registry.h"
#include "common/crypto/hash/hash.h"
#include "common/crypto/signature/signers/memory/memory.h"
#include "common/entity/entity.h"
#include "common/node/address.h"
#include "platform/json/json.h"
#include "registry/api/api.h"
#include "registry/api/genesis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla;
  static const bool ready = [] {
    hash::Init();
    registry::RegisterContexts();
    entity::InitTestEntity();
    node::InitReservedNetworks();
    memory::BuildPublicKeyBlacklist(false);
    return true;
  }();
  (void)ready;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  registry::Genesis read;
  Result<std::string> report = cmd::CheckRegistry(input, 1, &read);
  if (!report.ok()) {
    return 0;
  }
  Result<std::string> again = cmd::CheckRegistry(json::Marshal(read), 1);
  if (!again.ok() || *again != *report) {
    std::abort();
  }
  return 0;
}
