// Reads arbitrary input as an attestation report body. Whatever reads must give status values
// whose text forms read back to the same values, and a quote body that parses or fails
// cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/sgx/ias/avr.h"
#include "platform/json/json.h"

namespace {

template <class S>
void roundTrip(const S& s) {
  vorla::Result<std::string> text = s.MarshalText();
  if (text.ok() != !s.String().empty()) {
    std::abort();
  }
  if (text.ok()) {
    S back(-1);
    if (!back.UnmarshalText(*text).ok() || !(back == s)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vorla::ias::AttestationVerificationReport r;
  if (!vorla::json::Unmarshal(input, r).ok()) {
    return 0;
  }
  roundTrip(r.ISVEnclaveQuoteStatus);
  if (r.PSEManifestStatus.has_value()) {
    roundTrip(*r.PSEManifestStatus);
  }
  vorla::Result<vorla::ias::Quote> q = r.Quote();
  if (q.ok()) {
    if (r.ISVEnclaveQuoteBody.size() < vorla::ias::Quote::kSize) {
      std::abort();
    }
    (void)q->Verify();
  }
  return 0;
}
