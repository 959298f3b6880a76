#include "platform/json/internal/parse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding/hex.h"
#include "platform/encoding/utf8.h"
#include "platform/json/internal/decode.h"

namespace vorla::json::internal {

namespace {

// lineAndColumn locates, as the parser counts, the last of the first `offset` bytes read.
std::string lineAndColumn(std::string_view input, size_t offset) {
  size_t line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset && i < input.size(); ++i) {
    if (input[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart);
}

// escapedUnit is the code unit of the escape "\uXXXX" at `at`, or -1.
int escapedUnit(std::string_view s, size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') {
    return -1;
  }
  int u = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    int d = encoding::HexDigit(s[k]);
    if (d < 0) {
      return -1;
    }
    u = u * 16 + d;
  }
  return u;
}

// numberEnd is where the number that starts at `i` ends, read as the parser reads one (the
// longest prefix that the number grammar allows), or npos when that prefix is not a number.
// `plain` tells whether it has neither a fraction nor an exponent.
size_t numberEnd(std::string_view s, size_t i, bool& plain) {
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ++i;
    }
    return i > from;
  };
  plain = true;
  if (s[i] == '-') {
    ++i;
  }
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return std::string_view::npos;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    plain = false;
    if (!digits()) {
      return std::string_view::npos;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    plain = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      ++i;
    }
    if (!digits()) {
      return std::string_view::npos;
    }
  }
  return i;
}

// beyondDouble tells whether a number's text is too large in magnitude for a double. Only
// those with a fraction, an exponent or more digits than the largest double has can be.
bool beyondDouble(std::string_view number, bool plain) {
  if (plain && number.size() < 310) {
    return false;
  }
  const std::string text(number);
  return std::isinf(std::strtod(text.c_str(), nullptr));
}

// StandIn is what the parser reads in place of a stretch of the input.
enum class StandIn : uint8_t { kReplacement, kEscapedReplacement, kZero, kEmptyString };

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr std::string_view textOf(StandIn s) {
  constexpr std::string_view kTexts[] = {kReplacement, "\\ufffd", "0 ", "\"\""};
  return kTexts[static_cast<size_t>(s)];
}

// Edit is a stretch of the input that the parser reads as other text. A document may have one
// for every few bytes, so it is kept small: offsets within the input fit 32 bits.
struct Edit {
  uint32_t at;   // where it starts in the input
  uint32_t len;  // how many input bytes it stands for
  StandIn with;
};

// Aside is a token the parser sees only as a stand-in: a number too large for a double, or a
// long string. The reader gets the token's own text.
struct Aside {
  uint32_t ordinal;  // among the numbers, or among the strings and keys, of the document
  uint32_t at;       // where its text starts in the input (for a string, inside the quotes)
  uint32_t len;
  bool plain;  // a string without escapes or bytes to replace: its text is the input's
};

// Coerced is what the parser is to read instead of the input: each byte that does not belong
// to well-formed UTF-8 as U+FFFD, and each escaped surrogate that is not part of a pair as the
// escape of U+FFFD. That is how JSON readers commonly take such texts; the parser would refuse
// them. A number too large for a double, which the parser would also refuse, stands as "0 ".
// A string longer than kLongString stands as "", so that the parser, which keeps each string
// twice and its raw text besides, never holds a large one; the reader gets it from the input.
struct Coerced {
  std::vector<Edit> edits;  // in input order, none overlapping
  std::vector<Aside> numbers;
  std::vector<Aside> strings;
};

constexpr size_t kLongString = 4096;

// kStops marks the bytes coerce looks at: in a string, a quote, a backslash, a control
// character and any byte that is not ASCII; outside, a quote, what starts a number and any
// byte that is not ASCII.
constexpr uint8_t kStopInString = 1, kStopOutside = 2;
constexpr auto kStops = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const bool special = b == '"' || b >= 0x80;
    t[b] = static_cast<uint8_t>((special || b == '\\' || b < 0x20 ? kStopInString : 0) |
                                (special || b == '-' || (b >= '0' && b <= '9') ? kStopOutside : 0));
  }
  return t;
}();

// coerce finds what the parser is to read differently; without `setStringsAside` it leaves
// every string to the parser.
Coerced coerce(std::string_view in, bool setStringsAside) {
  Coerced c;
  // Parse takes no input whose offsets pass 32 bits.
  auto u32 = [](size_t v) { return static_cast<uint32_t>(v); };
  auto edit = [&](size_t at, size_t len, StandIn with) {
    c.edits.push_back({u32(at), u32(len), with});
  };
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  bool inString = false;
  size_t numbers = 0;
  size_t strings = 0;
  // The string being read: where its opening quote is, how many edits came before it, whether
  // it has escapes or bytes to replace, and whether the parser refuses it.
  size_t open = 0;
  size_t editsBefore = 0;
  bool plain = true;
  bool refused = false;
  size_t i = 0;
  while (i < in.size()) {
    // Most bytes need no look: pass them in a tight loop.
    const uint8_t stop = inString ? kStopInString : kStopOutside;
    while (i < in.size() && (kStops[p[i]] & stop) == 0) {
      ++i;
    }
    if (i == in.size()) {
      break;
    }
    unsigned char b = p[i];
    if (b >= 0x80) {
      size_t w = encoding::Utf8Width(p + i, in.size() - i);
      if (w == 0) {
        edit(i, 1, StandIn::kReplacement);
        plain = false;
        w = 1;
      }
      i += w;
    } else if (b == '"') {
      if (!inString) {
        open = i;
        editsBefore = c.edits.size();
        plain = true;
        refused = false;
        ++strings;
      } else if (setStringsAside && !refused && i - open - 1 > kLongString) {
        // A string the parser would refuse is left to it, so that the error is its own.
        c.edits.resize(editsBefore);
        edit(open, i + 1 - open, StandIn::kEmptyString);
        c.strings.push_back({u32(strings - 1), u32(open + 1), u32(i - open - 1), plain});
      }
      inString = !inString;
      ++i;
    } else if (!inString) {
      bool plainNumber = true;
      const size_t end = numberEnd(in, i, plainNumber);
      if (end == std::string_view::npos) {
        // The parser stops here with its own message.
        ++i;
        continue;
      }
      if (beyondDouble(in.substr(i, end - i), plainNumber)) {
        // The blank ends the stand-in as the number ended; a digit, "." or "e" may follow.
        c.numbers.push_back({u32(numbers), u32(i), u32(end - i), false});
        edit(i, end - i, StandIn::kZero);
      }
      ++numbers;
      i = end;
    } else if (b != '\\') {
      refused |= b < 0x20;
      ++i;
    } else if (int u = escapedUnit(in, i); u >= 0xD800 && u <= 0xDFFF) {
      plain = false;
      int low = escapedUnit(in, i + 6);
      if (u < 0xDC00 && low >= 0xDC00 && low <= 0xDFFF) {
        i += 12;
      } else {
        edit(i, 6, StandIn::kEscapedReplacement);
        i += 6;
      }
    } else {
      plain = false;
      const char e = i + 1 < in.size() ? in[i + 1] : '\0';
      refused |=
          e == 'u' ? u < 0 : std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos;
      // Its second byte is never a quote that ends the text.
      i += i + 1 < in.size() && p[i + 1] < 0x80 ? 2 : 1;
    }
  }
  return c;
}

// originalOffset maps an offset into the text the parser read back to the input.
size_t originalOffset(std::span<const Edit> edits, size_t offset) {
  size_t in = 0;  // where the parser's text is, in the input
  size_t at = 0;  // and in its own
  for (const Edit& e : edits) {
    if (offset <= at + (e.at - in)) {
      break;
    }
    at += e.at - in;
    in = e.at;
    if (offset < at + textOf(e.with).size()) {
      // An edit read only in part stands for as much of the input as it covers, at most.
      return in + std::min<size_t>(offset - at, e.len);
    }
    at += textOf(e.with).size();
    in += e.len;
  }
  return in + (offset - at);
}

// Spliced reads the input with the edits applied, as the parser is to see it, without a copy:
// the input alternates with the edits' texts. The end is the iterator made without arguments.
class Spliced {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Spliced() = default;
  Spliced(std::string_view in, std::span<const Edit> edits)
      : in_(in), edits_(edits), p_(in.data()), end_(in.data() + stopAt()) {
    if (p_ == end_) {
      next();
    }
  }

  reference operator*() const { return *p_; }
  Spliced& operator++() {
    if (++p_ == end_) {
      next();
    }
    return *this;
  }
  bool operator==(const Spliced& o) const { return p_ == o.p_; }

 private:
  // stopAt is where the input stops being read as it stands: at the next edit, or its end.
  size_t stopAt() const { return k_ < edits_.size() ? edits_[k_].at : in_.size(); }
  void next() {
    do {
      if (inEdit_) {
        const size_t from = size_t{edits_[k_].at} + edits_[k_].len;
        ++k_;
        inEdit_ = false;
        p_ = in_.data() + from;
        end_ = in_.data() + stopAt();
      } else if (k_ < edits_.size()) {
        inEdit_ = true;
        const std::string_view with = textOf(edits_[k_].with);
        p_ = with.data();
        end_ = p_ + with.size();
      } else {
        p_ = end_ = nullptr;
      }
    } while (p_ == end_ && p_ != nullptr);
  }

  std::string_view in_;
  std::span<const Edit> edits_;
  size_t k_ = 0;  // the next edit, or the one being read
  bool inEdit_ = false;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
};

// unescape is the text inside a string literal as the parser decodes it once coerce has made
// it acceptable: escapes resolved, each byte outside well-formed UTF-8 and each escaped
// surrogate without its pair as U+FFFD. Only for texts the parser would take.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t run = i;
    while (i < s.size() && s[i] != '\\' && static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    }
    out.append(s.substr(run, i - run));
    if (i == s.size()) {
      break;
    }
    if (s[i] != '\\') {
      const size_t w = encoding::Utf8Width(s, i);
      out.append(w == 0 ? kReplacement : s.substr(i, w));
      i += w == 0 ? 1 : w;
      continue;
    }
    const char e = s[i + 1];
    if (e != 'u') {
      constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
      out.push_back(kTo[kFrom.find(e)]);
      i += 2;
      continue;
    }
    char32_t c = static_cast<char32_t>(escapedUnit(s, i));
    i += 6;
    if (c >= 0xD800 && c <= 0xDFFF) {
      const int low = escapedUnit(s, i);
      if (c < 0xDC00 && low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
        i += 6;
      } else {
        c = 0xFFFD;
      }
    }
    encoding::AppendUtf8(out, c);
  }
  return out;
}

// syntaxError rewords the parser's message "[json.exception.parse_error.101] parse error at
// line 1, column 4: syntax error while parsing value - invalid literal; last read: 'tru'" as
// "json: syntax error at line 1, column 4: invalid literal; last read: 'tru'", locating the
// error in the input as given.
Error syntaxError(std::string_view input, size_t offset, std::string_view what) {
  if (size_t close = what.find("] ");
      what.starts_with("[json.exception.") && close != std::string_view::npos) {
    what.remove_prefix(close + 2);
  }
  const std::string where = lineAndColumn(input, offset);
  constexpr std::string_view kParseError = "parse error";
  if (!what.starts_with(kParseError)) {
    // Only a number too large for a double would get here (out_of_range.406), and coerce
    // puts those out of the parser's sight.
    return errors::New("json: " + std::string(what) + " at " + where);
  }
  std::string_view detail;
  if (size_t colon = what.find(": "); colon != std::string_view::npos) {
    detail = what.substr(colon + 2);
  }
  constexpr std::string_view kWhileParsing = "syntax error while parsing ";
  if (size_t dash = detail.find(" - ");
      detail.starts_with(kWhileParsing) && dash != std::string_view::npos) {
    detail.remove_prefix(dash + 3);
  }
  return errors::New("json: syntax error at " + where + ": " + std::string(detail));
}

// ErrorEvents keeps the parser's error.
class ErrorEvents {
 public:
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    position_ = position;
    what_ = ex.what();
    return false;
  }
  size_t position() const { return position_; }
  const std::string& what() const { return what_; }

 private:
  size_t position_ = 0;
  std::string what_;
};

// Events receives nlohmann's parse events and hands them to the reader, giving the tokens
// coerce set aside their own text again. The parser keeps an explicit stack, and so does the
// reader, so deep nesting costs heap, never call stack.
class Events : public ErrorEvents {
 public:
  Events(Reader& r, std::string_view input, const Coerced& c) : r_(r), input_(input), c_(c) {}

  bool null() { return scalar({Type::kNull, 0, {}}); }
  bool boolean(bool b) { return scalar({b ? Type::kTrue : Type::kFalse, 0, {}}); }
  // The lexer reports an integer with a minus sign here and one without below; integers
  // beyond 64 bits arrive as floats, with their text.
  bool number_integer(int64_t v) { return number({Type::kNegative, static_cast<uint64_t>(v), {}}); }
  bool number_unsigned(uint64_t v) { return number({Type::kUnsigned, v, {}}); }
  bool number_float(double, const std::string& raw) { return number({Type::kNumber, 0, raw}); }
  bool string(std::string& s) {
    std::string decoded;
    return scalar({Type::kString, 0, text(s, false, decoded)});
  }
  bool binary(nlohmann::json::binary_t&) { return false; }  // not produced by the text parser

  bool start_object(std::size_t) {
    r_.Open(Type::kObject);
    return true;
  }
  bool key(std::string& s) {
    std::string decoded;
    r_.Key(text(s, true, decoded));
    return true;
  }
  bool end_object() {
    r_.Close();
    return true;
  }
  bool start_array(std::size_t) {
    r_.Open(Type::kArray);
    return true;
  }
  bool end_array() {
    r_.Close();
    return true;
  }

 private:
  bool scalar(const Scalar& s) {
    r_.Value(s);
    return true;
  }
  bool number(Scalar s) {
    if (nextNumber_ < c_.numbers.size() && c_.numbers[nextNumber_].ordinal == numbers_) {
      const Aside& a = c_.numbers[nextNumber_++];
      s = {Type::kNumber, 0, input_.substr(a.at, a.len)};
    }
    ++numbers_;
    return scalar(s);
  }
  // text is a string's or a key's text: the parser's, or for a long string the input's,
  // decoded into `decoded` where it needs to be and the reader keeps it.
  std::string_view text(const std::string& parsed, bool key, std::string& decoded) {
    const size_t k = strings_++;
    if (nextString_ == c_.strings.size() || c_.strings[nextString_].ordinal != k) {
      return parsed;
    }
    const Aside& a = c_.strings[nextString_++];
    const std::string_view raw = input_.substr(a.at, a.len);
    if (a.plain || r_.Discards(key)) {
      return raw;
    }
    decoded = unescape(raw);
    return decoded;
  }

  Reader& r_;
  std::string_view input_;
  const Coerced& c_;
  size_t numbers_ = 0;
  size_t nextNumber_ = 0;
  size_t strings_ = 0;
  size_t nextString_ = 0;
};

// parse runs the parser over the input as coerced. Every document goes through Spliced, also
// one without edits: a second instantiation of the parser for plain pointers made the compiler
// stop inlining the lexer's reads, which cost more than the iterator does.
bool parse(std::string_view input, const Coerced& c, Events& events) {
  return nlohmann::json::sax_parse(Spliced(input, c.edits), Spliced(), &events,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false);
}

}  // namespace

Status Parse(std::string_view input, Reader& r) {
  if (input.size() > kMaxInputBytes) {
    return errors::New("json: input too large");
  }
  // The parser would skip a byte order mark; a document is one value and whitespace only.
  if (input.starts_with("\xEF\xBB\xBF")) {
    return errors::New("json: syntax error at line 1, column 1: invalid byte order mark");
  }
  // The parser would also take a zero byte for the end of the input, and accept anything after
  // it; no JSON text holds one.
  if (size_t zero = input.find('\0'); zero != std::string_view::npos) {
    return errors::New("json: syntax error at " + lineAndColumn(input, zero + 1) +
                       ": invalid zero byte");
  }
  try {
    const Coerced coerced = coerce(input, /*setStringsAside=*/true);
    Events events(r, input, coerced);
    if (parse(input, coerced, events)) {
      return errors::Ok();
    }
    size_t offset = originalOffset(coerced.edits, events.position());
    if (coerced.strings.empty() || coerced.strings.front().at >= offset) {
      return syntaxError(input, offset, events.what());
    }
    // The parser's message shows the text it read last, which may be a stand-in: parse again
    // with every string in its sight, for its own message.
    const Coerced whole = coerce(input, /*setStringsAside=*/false);
    Reader nowhere(Target{&kSkip, nullptr}, input.size(), nullptr);
    Events quiet(nowhere, input, whole);
    if (parse(input, whole, quiet)) {
      return syntaxError(input, offset, events.what());
    }
    return syntaxError(input, originalOffset(whole.edits, quiet.position()), quiet.what());
  } catch (const std::bad_alloc&) {
    return errors::New("json: out of memory");
  } catch (const std::exception& e) {
    return errors::New(std::string("json: ") + e.what());
  }
}

std::string Describe(const Scalar& s) {
  switch (s.type) {
    case Type::kNull:
      return "null";
    case Type::kFalse:
    case Type::kTrue:
      return "boolean";
    case Type::kUnsigned:
      return "number " + std::to_string(s.v);
    case Type::kNegative:
      return s.v == 0 ? "number -0" : "number " + std::to_string(static_cast<int64_t>(s.v));
    case Type::kNumber: {
      constexpr size_t kMax = 40;
      return "number " + std::string(s.text.substr(0, kMax)) + (s.text.size() > kMax ? "..." : "");
    }
    case Type::kString:
      return "string";
    case Type::kArray:
      return "array";
    case Type::kObject:
      return "object";
  }
  return "value";
}

}  // namespace vorla::json::internal
