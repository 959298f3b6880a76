// JSON writer and reader for records described by field tables (platform/fields), and for
// the values they hold: booleans, integers, texts, byte sequences (as Base64), value types
// with a text form, optional values, lists and maps.
//
// The writer (Marshal for a string, MarshalTo for a Sink that takes the text as it is made)
// emits record members in field order under their wire names, leaves out empty
// omit-fields, writes absent optional values as null, sorts map members by the bytes of their
// key texts, and escapes strings so that the output is safe to embed in HTML. The reader
// matches members exactly or ignoring letter case, ignores unknown members, reads repeated
// members again, and fails on the first value of the wrong kind after reading the rest, or at
// once on a syntax error or an error of a text form. In texts it reads each byte that is not
// part of well-formed UTF-8, and each escaped surrogate without its pair, as U+FFFD.
#ifndef VORLA_PLATFORM_JSON_JSON_H_
#define VORLA_PLATFORM_JSON_JSON_H_

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/json/internal/decode.h"
#include "platform/json/internal/encode.h"
#include "platform/json/internal/parse.h"
#include "platform/json/sink.h"
#include "platform/json/unknown.h"

namespace vorla::json {

// Marshal returns the compact JSON text of `v`: no whitespace between tokens and no final
// line feed. It cannot fail.
template <class T>
std::string Marshal(const T& v) {
  internal::Encoder e;
  internal::encodeValue(e, v);
  return std::move(e.out);
}

// MarshalTo writes the text Marshal gives into `sink` as it is produced, in chunks of about
// 256 KiB, without holding the whole text. It returns the sink's first error; the sink gets
// nothing after that. With `threads` above 1, the members of large maps are written on up to
// that many threads (the calling one among them) and handed to the sink in order; the sink is
// called on the calling thread only.
template <class T>
Status MarshalTo(const T& v, Sink& sink, unsigned threads = 1) {
  internal::Encoder e;
  e.sink = &sink;
  e.threads = threads;
  e.out.reserve(internal::kChunkBytes);
  internal::encodeValue(e, v);
  e.flush();
  return e.sinkStatus;
}

// MarshalIndent is Marshal laid out on lines: each member or element on a line of its own,
// indented by `indent` once per nesting level, every line after the first starting with
// `prefix`, and a blank after each colon. Empty objects and arrays stay "{}" and "[]".
template <class T>
std::string MarshalIndent(const T& v, std::string_view prefix, std::string_view indent);

// Indent lays out the compact JSON text `compact` as MarshalIndent does.
std::string Indent(std::string_view compact, std::string_view prefix, std::string_view indent);

// kMaxInputBytes is the longest JSON text Unmarshal reads ("json: input too large" past it), and
// so the limit for reading a file that holds one.
inline constexpr size_t kMaxInputBytes = internal::kMaxInputBytes;

// Unmarshal reads the JSON text `data`, which must hold exactly one value, into a fresh value
// and on success moves it into `out`; on failure `out` is untouched. A top-level null gives
// the fresh (empty) value. Errors read "json: ..."; errors of a value's own text form (for
// example a malformed key) are wrapped as "json: <where>: <error>". With `unknown`, the members
// that no field takes are appended to it in document order (members of an unknown member are
// not looked at); on failure it may hold some.
template <class T>
Status Unmarshal(std::string_view data, T& out, std::vector<UnknownMember>* unknown = nullptr) {
  try {
    T v{};
    internal::Reader r(internal::targetOf(v), data.size(), unknown);
    VORLA_TRY(internal::Parse(data, r));
    VORLA_TRY(r.status());
    out = std::move(v);
    return errors::Ok();
  } catch (const std::bad_alloc&) {
    return errors::New("json: out of memory");
  } catch (const std::exception& e) {
    return errors::New(std::string("json: ") + e.what());
  }
}

// AppendString appends `s` to `out` as a JSON string. `"` and `\` are escaped with a
// backslash; line feed, carriage return and tab as \n, \r, \t; other bytes below 0x20 as
// \u00XX (lower-case hex); <, > and & as \u003c, \u003e, \u0026; U+2028 and U+2029 as \u2028
// and \u2029; each byte that is not part of valid UTF-8 as \ufffd.
inline void AppendString(std::string& out, std::string_view s) { internal::appendString(out, s); }

template <class T>
std::string MarshalIndent(const T& v, std::string_view prefix, std::string_view indent) {
  return Indent(Marshal(v), prefix, indent);
}

}  // namespace vorla::json

// The JSON forms of a large record cost seconds to compile in every file that reads or writes
// one. Its header says VORLA_JSON_EXTERN(T) and one file of its module VORLA_JSON_INSTANTIATE(T),
// both at global scope: the forms are then compiled once, in that file.
#define VORLA_JSON_FORMS_(kind, T)                                                               \
  kind template std::string vorla::json::Marshal<T>(const T&);                                   \
  kind template vorla::Status vorla::json::MarshalTo<T>(const T&, vorla::json::Sink&, unsigned); \
  kind template vorla::Status vorla::json::Unmarshal<T>(std::string_view, T&,                    \
                                                        std::vector<vorla::json::UnknownMember>*)
#define VORLA_JSON_EXTERN(T) VORLA_JSON_FORMS_(extern, T)
#define VORLA_JSON_INSTANTIATE(T) VORLA_JSON_FORMS_(, T)

#endif  // VORLA_PLATFORM_JSON_JSON_H_
