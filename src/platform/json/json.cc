/*
 * Holds the parts of the JSON writer and reader that are not templates. On the writing side an
 * Encoder gathers text and flush passes it to a sink, large member lists are encoded in parts and
 * joined in order, and orderByText finds the order of map members by key text. On the reading side
 * a Reader receives Value, Open, Key and Close events and sends each to the Ops of its innermost
 * frame, or drops it while skipping or stopped. Errors collect in first_ and stop_, so status()
 * must be asked once the events end.
 */
#include "platform/json/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding/ascii.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/nearest.h"
#include "platform/parallel/parallel.h"

namespace vorla::json {

// One pass over the bytes with no parse tree: strings are copied as they are and blanks outside
// them dropped. The input must be well-formed, since depth just follows the brackets.
std::string Indent(std::string_view compact, std::string_view prefix, std::string_view indent) {
  std::string out;
  out.reserve(compact.size() * 2);
  size_t depth = 0;
  bool needIndent = false;
  bool inString = false;
  bool escaped = false;
  auto newline = [&] {
    out.push_back('\n');
    out.append(prefix);
    for (size_t d = 0; d < depth; ++d) {
      out.append(indent);
    }
  };
  for (char c : compact) {
    if (inString) {
      out.push_back(c);
      // The byte after a backslash is passed over, so the quote in \" does not end the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      continue;
    }
    // An open bracket indents what follows it, unless the container is empty.
    if (needIndent && c != '}' && c != ']') {
      needIndent = false;
      ++depth;
      newline();
    }
    switch (c) {
      case '"':
        inString = true;
        out.push_back(c);
        break;
      case '{':
      case '[':
        needIndent = true;
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline();
        break;
      case ':':
        out.push_back(c);
        out.push_back(' ');
        break;
      case '}':
      case ']':
        if (needIndent) {
          needIndent = false;
        } else {
          // Depth drops before the line break, so the closing bracket lines up with the line that
          // opened it.
          --depth;
          newline();
        }
        out.push_back(c);
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace internal {

// Members are cut into runs of kEntriesPerPart, the count rounded up so that one extra member gets
// a part of its own. Each part is written into its own Encoder, so threads share no buffer; only
// the joining step touches `e`.
void encodeInParts(Encoder& e, size_t n,
                   const std::function<void(Encoder& to, size_t i)>& encodeMember) {
  parallel::InOrder((n + kEntriesPerPart - 1) / kEntriesPerPart, e.threads,
                    [&](size_t p) {
                      Encoder part;
                      const size_t end = std::min(n, (p + 1) * kEntriesPerPart);
                      for (size_t i = p * kEntriesPerPart; i < end; ++i) {
                        encodeMember(part, i);
                      }
                      return std::move(part.out);
                    },
                    [](const std::string&) { return false; },
                    [&](size_t, const std::string& text) {
                      if (e.sink == nullptr) {
                        e.out.append(text);
                        return true;
                      }
                      // A large part goes to the sink as it is, not through a copy; a part that
                      // would overfill the buffer starts the next chunk.
                      const bool large = text.size() >= kChunkBytes / 4;
                      // The buffer must go out before a large part is written directly, or the
                      // sink would get the texts out of order.
                      if (large || e.out.size() + text.size() > kChunkBytes) {
                        e.flush();
                      }
                      if (!large) {
                        // After the flush above, a small part finds an empty buffer and so stays
                        // within kChunkBytes.
                        e.out.append(text);
                      } else if (e.sinkStatus.ok()) {
                        e.sinkStatus = e.sink->Write(text);
                      }
                      return e.sinkStatus.ok();
                    },
                    kPartsPerThread);
}

// The buffer is cleared even after a sink error, so text made after the failure does not pile up.
// An empty buffer causes no write.
void Encoder::flush() {
  if (sinkStatus.ok() && !out.empty()) {
    sinkStatus = sink->Write(out);
  }
  out.clear();
}

void appendUnsigned(std::string& out, uint64_t v) {
  // UINT64_MAX has 20 digits, so to_chars cannot run out of room and its error code needs no
  // check.
  char buf[20];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendSigned(std::string& out, int64_t v) {
  // INT64_MIN takes 19 digits and a sign, which fills the 20 bytes exactly.
  char buf[20];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendBase64(std::string& out, std::span<const uint8_t> bytes) {
  size_t at = out.size();
  size_t len = encoding::Base64EncodedLen(bytes.size());
  // Room is made once and encoded into directly: two bytes give four Base64 characters, so the
  // text grows by six with its quotes.
  out.resize(at + len + 2);
  out[at] = '"';
  encoding::Base64EncodeTo(bytes, std::span<char>(out.data() + at + 1, len));
  out[at + len + 1] = '"';
}

namespace {

// Prefix is the first sixteen bytes of a key text as two big-endian numbers, a short text
// padded with zeros. Most keys differ there, and numbers compare much faster than texts; where
// the prefixes are equal the whole texts decide.
struct Prefix {
  uint64_t hi = 0, lo = 0;
  // The default comparison takes hi before lo, so the declaration order of the two is part of the
  // sort order.
  friend auto operator<=>(const Prefix&, const Prefix&) = default;
};

Prefix prefixOf(std::string_view text) {
  Prefix p;
  for (size_t k = 0; k < 16; ++k) {
    uint64_t& word = k < 8 ? p.hi : p.lo;
    // The unsigned cast makes bytes from 0x80 up sort after ASCII. Zero padding gives "a" and
    // "a\0" the same prefix, which the full comparison then settles.
    word = (word << 8) | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0u);
  }
  return p;
}

}  // namespace

// Element k of the result is the index of the member written k-th. `appendKey` may run on several
// threads and more than once for an index, so it must give the same text each time.
std::vector<size_t> orderByText(unsigned threads, size_t n,
                                const std::function<void(std::string& to, size_t i)>& appendKey) {
  if (n < 2) {
    return std::vector<size_t>(n, 0);
  }
  // Only the prefix of each text is kept: members whose keys share it (rare) have their texts
  // made again to be compared.
  struct Prefixed {
    Prefix prefix;
    size_t index;
  };
  std::vector<Prefixed> all(n);
  auto prefixes = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
      text.clear();
      appendKey(text, i);
      all[i] = Prefixed{prefixOf(text), i};
    }
  };
  auto less = [&appendKey](const Prefixed& a, const Prefixed& b) {
    if (a.prefix != b.prefix) {
      return a.prefix < b.prefix;
    }
    std::string x, y;
    appendKey(x, a.index);
    appendKey(y, b.index);
    return x < y;
  };
  if (threads > 1 && n >= kParallelEntries) {
    parallel::ForEach((n + kEntriesPerPart - 1) / kEntriesPerPart, threads, [&](size_t p) {
      prefixes(p * kEntriesPerPart, std::min(n, (p + 1) * kEntriesPerPart));
    });
    parallel::Sort(all.begin(), all.end(), less, threads);
  } else {
    prefixes(0, n);
    std::sort(all.begin(), all.end(), less);
  }
  std::vector<size_t> order(n);
  for (size_t k = 0; k < n; ++k) {
    order[k] = all[k].index;
  }
  return order;
}

namespace {

std::string where(const std::string& path) {
  return path.empty() ? std::string("json") : "json: " + path;
}

// equalFold compares a wire name with a member name ignoring letter case. Besides the ASCII
// letters, the Kelvin sign and the long s fold to k and s under Unicode case folding.
bool equalFold(std::string_view name, std::string_view key) {
  size_t i = 0;
  size_t j = 0;
  while (i < name.size() && j < key.size()) {
    char a = encoding::ToLowerASCII(name[i]);
    // Only the key is checked for the two special letters. They take three and two bytes against
    // one in the name, so the two positions move separately.
    if (a == 'k' && key.substr(j, 3) == "\xE2\x84\xAA") {
      ++i;
      j += 3;
    } else if (a == 's' && key.substr(j, 2) == "\xC5\xBF") {
      ++i;
      j += 2;
    } else if (a == encoding::ToLowerASCII(key[j])) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  return i == name.size() && j == key.size();
}

}  // namespace

const Ops kSkip{[](Reader&, void*, const Scalar&) {},
                [](Reader& r, void*, Type) { r.skipContainer(); }};

Target Reader::next() {
  if (frames_.empty()) {
    // The document is one value: the parser refuses a second.
    return root_;
  }
  Frame& f = frames_.back();
  // An object's destination was chosen by the Key call before it, so each member needs Key first;
  // an array asks for a new element here.
  return f.array ? f.ops->element(*this, f) : pending_;
}

void Reader::valueDone() {
  if (!frames_.empty() && frames_.back().ops->done != nullptr) {
    frames_.back().ops->done(*this, frames_.back());
  }
}

void Reader::Value(const Scalar& s) {
  if (stopped_ || skipDepth_ > 0) {
    return;
  }
  const Target t = next();
  t.ops->value(*this, t.dst, s);
  valueDone();
}

void Reader::Open(Type kind) {
  if (stopped_) {
    return;
  }
  // A skipped container needs only a count of open brackets, not frames, whatever its depth.
  if (skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  const Target t = next();
  t.ops->open(*this, t.dst, kind);
}

void Reader::Key(std::string_view key) {
  if (stopped_ || skipDepth_ > 0) {
    return;
  }
  Frame& f = frames_.back();
  f.key.assign(key);
  pending_ = f.ops->member(*this, f, key);
}

// When a key is about to be read, pending_ still belongs to the previous member, so it is
// consulted for values only.
bool Reader::Discards(bool key) const {
  if (stopped_ || skipDepth_ > 0) {
    return true;
  }
  return !key && !frames_.empty() && !frames_.back().array && pending_.ops == &kSkip;
}

void Reader::Close() {
  if (stopped_) {
    return;
  }
  if (skipDepth_ > 0) {
    if (--skipDepth_ == 0) {
      valueDone();
    }
    return;
  }
  Frame& f = frames_.back();
  // The close hook needs its frame still on the stack; valueDone below must run after the pop, so
  // that it reaches the enclosing frame.
  if (f.ops->close != nullptr) {
    f.ops->close(*this, f);
  }
  frames_.pop_back();
  valueDone();
}

// Array frames give the index of the current element, count - 1, and object frames their current
// key, as in schedule[1].until. Without `withKey` the innermost object's key is left out, for
// errors about the key itself.
std::string Reader::path(bool withKey) const {
  std::string p;
  for (size_t k = 0; k < frames_.size(); ++k) {
    const Frame& f = frames_[k];
    if (f.array) {
      if (f.count > 0) {
        p.append("[").append(std::to_string(f.count - 1)).append("]");
      }
    } else if (withKey || k + 1 < frames_.size()) {
      if (!p.empty()) {
        p.push_back('.');
      }
      p.append(f.key);
    }
  }
  return p;
}

void Reader::remember(Error e) {
  if (!first_) {
    first_.emplace(std::move(e));
  }
}

void Reader::typeError(std::string_view want, const Scalar& got) {
  if (!first_) {
    remember(
        errors::New(where(path()) + ": expected " + std::string(want) + ", got " + Describe(got)));
  }
}

void Reader::keyError(std::string_view want) {
  if (!first_) {
    std::string key;
    appendString(key, frames_.back().key);
    remember(errors::New(where(path(/*withKey=*/false)) + ": map key " + key + " is not " +
                         std::string(want)));
  }
}

void Reader::laterError(const Error& cause) {
  if (!first_) {
    remember(errors::Wrap(cause, where(path())));
  }
}

// Unlike laterError, this ends the delivery of values: every later event returns at once. Only the
// first cause is kept.
void Reader::stop(const Error& cause) {
  if (!stopped_) {
    stop_.emplace(errors::Wrap(cause, where(path())));
    stopped_ = true;
  }
}

bool Reader::allocate(uint64_t bytes) {
  if (bytes <= allowance_) {
    allowance_ -= bytes;
    return true;
  }
  stop(errors::New("out of proportion: the values would take more than " +
                   std::to_string(kBytesPerInputByte) + " times the document's " +
                   std::to_string(input_) + " bytes plus " + std::to_string(kBaseBytes >> 20) +
                   " MiB"));
  return false;
}

void Reader::unknownMember(std::span<const std::string_view> known) {
  const std::string& key = frames_.back().key;
  unknown_->push_back({path(), std::string(encoding::Nearest(key, known))});
}

Status Reader::status() const {
  // A stopping error outranks a remembered one, even if the remembered one came earlier.
  if (stop_) {
    return *stop_;
  }
  if (first_) {
    return *first_;
  }
  return errors::Ok();
}

// All names are tried exactly before any is tried by folding, so a folded match cannot hide an
// exact one further on. Returns -1 if nothing matches.
int findLeaf(std::span<const std::string_view> names, std::string_view key) {
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k] == key) {
      return static_cast<int>(k);
    }
  }
  for (size_t k = 0; k < names.size(); ++k) {
    if (equalFold(names[k], key)) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

// `bits` receives the value in two's complement and is left alone on failure. Leading zeros are
// accepted: "007" gives 7.
bool parseKeyInteger(std::string_view s, bool isSigned, int64_t min, uint64_t max, uint64_t& bits) {
  bool negative = false;
  if (isSigned && !s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] < '0' || s[0] > '9') {
    return false;
  }
  uint64_t mag = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc() || ptr != s.data() + s.size()) {
    return false;
  }
  if (!negative) {
    if (mag > max) {
      return false;
    }
    bits = mag;
    return true;
  }
  // The magnitude of the most negative value is one more than the magnitude of -(min + 1).
  if (mag > static_cast<uint64_t>(-(min + 1)) + 1) {
    return false;
  }
  bits = uint64_t{0} - mag;
  return true;
}

Result<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  return encoding::Base64Decode(text);
}

}  // namespace internal
}  // namespace vorla::json
