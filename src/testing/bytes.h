// The bytes of a text, for the codecs and signers that take bytes.
#ifndef VORLA_TESTING_BYTES_H_
#define VORLA_TESTING_BYTES_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorla::testing {

// BytesOf is a copy of the bytes of `s`, to compare with what a decoder returns.
inline std::vector<uint8_t> BytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// AsBytes views the bytes of `s`, which must outlive the view.
inline std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace vorla::testing

#endif  // VORLA_TESTING_BYTES_H_
