// Values for tests, written briefly: quantities and public keys.
#ifndef VORLA_TESTING_VALUES_H_
#define VORLA_TESTING_VALUES_H_

#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "common/crypto/signature/public_key.h"
#include "common/quantity/quantity.h"
#include "testing/matchers.h"

namespace vorla::testing {

// Q is the quantity `v`, or of the decimal text `text`.
inline quantity::Quantity Q(int64_t v) {
  quantity::Quantity q;
  EXPECT_THAT(q.FromInt64(v), errors::IsOk());
  return q;
}
inline quantity::Quantity Q(std::string_view text) {
  quantity::Quantity q;
  EXPECT_THAT(q.UnmarshalText(text), errors::IsOk());
  return q;
}

// Key is a public key whose bytes are all `b`.
inline signature::PublicKey Key(uint8_t b) {
  std::array<uint8_t, signature::PublicKey::kSize> bytes;
  bytes.fill(b);
  return signature::PublicKey(bytes);
}

}  // namespace vorla::testing

#endif  // VORLA_TESTING_VALUES_H_
