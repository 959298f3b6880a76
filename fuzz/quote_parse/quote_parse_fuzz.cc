// Parses arbitrary input as a quote. A quote that parses must write back exactly its first 432
// input bytes with the reserved ranges zeroed, and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "common/sgx/ias/quote.h"

namespace {

// kReserved are the ranges of a quote that a reader ignores and a writer leaves zero.
constexpr std::pair<size_t, size_t> kReserved[] = {
    {12, 16}, {48 + 20, 48 + 48}, {48 + 96, 48 + 128}, {48 + 160, 48 + 256}, {48 + 260, 48 + 320}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  vorla::ias::Quote q;
  if (!q.UnmarshalBinary(in).ok()) {
    return 0;
  }
  std::vector<uint8_t> want(in.begin(), in.begin() + vorla::ias::Quote::kSize);
  for (auto [from, to] : kReserved) {
    for (size_t i = from; i < to; ++i) {
      want[i] = 0;
    }
  }
  const std::vector<uint8_t> out = q.MarshalBinary();
  vorla::ias::Quote back;
  if (out != want || !back.UnmarshalBinary(out).ok() || !(back == q)) {
    std::abort();
  }
  (void)q.Verify();
  return 0;
}
