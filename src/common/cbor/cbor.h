// Canonical CBOR: the one byte form of every value the system signs or hashes. Records are
// described by their field tables (platform/fields) and written as maps with their keys in
// length-first canonical order; the same value always gives the same bytes.
//
//   std::vector<uint8_t> blob = cbor::Marshal(entity);
//   Entity e;
//   VORLA_TRY(cbor::Unmarshal(blob, e));
#ifndef VORLA_COMMON_CBOR_CBOR_H_
#define VORLA_COMMON_CBOR_CBOR_H_

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/errors.h"

namespace vorla::cbor {

// Errors of the well-formedness check that have a fixed text. The check's other errors
// (invalid additional information or simple values, lengths that are too large, bad chunks of
// indefinite-length strings) carry the offending values in their text.
inline constexpr errors::Def ErrEOF{"EOF"};
inline constexpr errors::Def ErrUnexpectedEOF{"unexpected EOF"};
inline constexpr errors::Def ErrUnexpectedBreak{"cbor: unexpected \"break\" code"};
inline constexpr errors::Def ErrMaxNestedLevel{"cbor: exceeded max nested level 256"};

// ErrInvalidUTF8 is returned for a text string that is not well-formed UTF-8.
inline constexpr errors::Def ErrInvalidUTF8{"cbor: invalid UTF-8 string"};

// ErrMessageTooLarge is reserved for framed message streams, which the system does not use.
inline constexpr errors::Def ErrMessageTooLarge{"codec: message too large"};

}  // namespace vorla::cbor

#include "common/cbor/internal/decoder.h"
#include "common/cbor/internal/encoder.h"

namespace vorla::cbor {

// WithEncoding calls `use` with the bytes Marshal gives for `v` while they are still in the
// encoder's buffer, valid during the call only: a caller that needs them once (a digest) holds
// no copy of a large document's encoding.
template <class T, class F>
void WithEncoding(const T& v, F&& use) {
  internal::ScratchLease lease;
  internal::Encoder e(lease.get());
  internal::encodeValue(e, v);
  use(std::span<const uint8_t>(lease.get().out));
}

// Marshal returns the canonical CBOR encoding of `v`: a record, std::optional (absent: null),
// std::vector and std::array (byte vectors and byte arrays as byte strings), std::map, text,
// integer, enumeration, float, bool, or a value type with a binary form (a byte string).
// A type it cannot encode does not compile. Marshal does not fail; a binary form that reports
// an error aborts the program ("common/cbor: failed to marshal: ...").
template <class T>
std::vector<uint8_t> Marshal(const T& v) {
  std::vector<uint8_t> out;
  WithEncoding(v, [&out](std::span<const uint8_t> b) { out.assign(b.begin(), b.end()); });
  return out;
}

// Unmarshal decodes the first data item of `data` into `dst`; bytes after it are ignored.
// An absent buffer (std::nullopt) is success and leaves `dst` as it is; an empty one fails
// with ErrEOF. Malformed input fails before `dst` is touched. Otherwise every entry and
// element is decoded and the first error met is returned (a value type's own UnmarshalBinary
// error unchanged): on failure `dst` may be partly filled and is to be discarded.
//
// Record keys match a field by exact name, else ignoring ASCII case, among the fields not yet
// filled; other keys are skipped, so a repeated key keeps its first value (a std::map keeps
// its last). Fields without an entry keep their values. Null makes a std::optional absent,
// empties a std::vector or std::map and leaves anything else unchanged. Tags are skipped.
// Running out of memory fails with "cbor: out of memory", as does any other exception met
// while filling `dst` ("cbor: <what>").
template <class T>
Status Unmarshal(std::optional<std::span<const uint8_t>> data, T& dst) {
  static_assert(!std::is_const_v<T>, "cbor: the destination must be modifiable");
  if (!data.has_value()) {
    return errors::Ok();
  }
  const Result<size_t> len = internal::Validate(*data);
  if (!len.ok()) {
    return len.error();
  }
  try {
    internal::Decoder d(data->data(), data->data() + *len);
    internal::decodeValue(d, dst);
    return d.status();
  } catch (const std::bad_alloc&) {
    return errors::New("cbor: out of memory");
  } catch (const std::exception& e) {
    return errors::New(std::string("cbor: ") + e.what());
  }
}

// CBORCodec lends Marshal and Unmarshal to the remote-call layer under the name "cbor".
class CBORCodec {
 public:
  std::string_view Name() const { return "cbor"; }
  std::string_view String() const { return "cbor"; }

  // Marshal never reports an error.
  template <class T>
  Result<std::vector<uint8_t>> Marshal(const T& v) const {
    return cbor::Marshal(v);
  }
  template <class T>
  Status Unmarshal(std::optional<std::span<const uint8_t>> data, T& dst) const {
    return cbor::Unmarshal(data, dst);
  }
};

}  // namespace vorla::cbor

// The CBOR forms of a large record, compiled once: VORLA_CBOR_EXTERN(T) in its header and
// VORLA_CBOR_INSTANTIATE(T) in one file of its module, both at global scope (see
// VORLA_JSON_EXTERN).
#define VORLA_CBOR_FORMS_(kind, T)                                      \
  kind template std::vector<uint8_t> vorla::cbor::Marshal<T>(const T&); \
  kind template vorla::Status vorla::cbor::Unmarshal<T>(std::optional<std::span<const uint8_t>>, T&)
#define VORLA_CBOR_EXTERN(T) VORLA_CBOR_FORMS_(extern, T)
#define VORLA_CBOR_INSTANTIATE(T) VORLA_CBOR_FORMS_(, T)

#endif  // VORLA_COMMON_CBOR_CBOR_H_
