// Feeds arbitrary input to the read-and-check path of `staking-ledger-check staking`, at the
// first and the last epoch. It must never crash, and a document that passes must pass again,
// with the same report, once written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "cmd/check_staking.h"
#include "common/crypto/hash/hash.h"
#include "platform/json/json.h"
#include "staking/api/genesis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    vorla::hash::Init();
    return true;
  }();
  (void)ready;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (vorla::staking::EpochTime now :
       {vorla::staking::EpochTime{0}, std::numeric_limits<vorla::staking::EpochTime>::max()}) {
    vorla::staking::Genesis read;
    vorla::Result<std::string> report = vorla::cmd::CheckStaking(input, now, &read);
    if (!report.ok()) {
      continue;
    }
    vorla::Result<std::string> again = vorla::cmd::CheckStaking(vorla::json::Marshal(read), now);
    if (!again.ok() || *again != *report) {
      std::abort();
    }
  }
  return 0;
}
