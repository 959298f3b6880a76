#include "platform/json/internal/parse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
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

// Coerced is an input with its texts made acceptable to the parser: each byte that does not
// belong to well-formed UTF-8 replaced by U+FFFD (three bytes), and each escaped surrogate
// that is not part of a pair by the escape of U+FFFD (the same length). That is how JSON
// readers commonly take such texts; the parser would refuse them. A number too large for a
// double, which the parser would also refuse, stands as "0" and blanks of the same length;
// `huge` says which ones, so that the reader gets them back with their own text.
struct Coerced {
  std::string text;
  std::vector<size_t> grown;  // where each three-byte replacement starts in `text`
};

struct HugeNumber {
  size_t ordinal;  // among the numbers of the document, from 0
  size_t offset;   // where its text is in the input
  size_t len;
};

std::optional<Coerced> coerce(std::string_view in, std::vector<HugeNumber>& huge) {
  std::optional<Coerced> c;
  size_t copied = 0;
  auto replace = [&](size_t at, size_t len, std::string_view with) {
    if (!c) {
      c.emplace();
      c->text.reserve(in.size() + 16);
    }
    c->text.append(in.substr(copied, at - copied));
    if (with.size() > len) {
      c->grown.push_back(c->text.size());
    }
    c->text.append(with);
    copied = at + len;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  bool inString = false;
  size_t numbers = 0;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = p[i];
    if (b >= 0x80) {
      size_t w = encoding::Utf8Width(p + i, in.size() - i);
      if (w == 0) {
        replace(i, 1, "\xEF\xBF\xBD");
        w = 1;
      }
      i += w;
    } else if (b == '"') {
      inString = !inString;
      ++i;
    } else if (!inString && (b == '-' || (b >= '0' && b <= '9'))) {
      bool plain = true;
      const size_t end = numberEnd(in, i, plain);
      if (end == std::string_view::npos) {
        // The parser stops here with its own message.
        ++i;
        continue;
      }
      if (beyondDouble(in.substr(i, end - i), plain)) {
        huge.push_back({numbers, i, end - i});
        replace(i, end - i, "0" + std::string(end - i - 1, ' '));
      }
      ++numbers;
      i = end;
    } else if (b != '\\' || !inString) {
      ++i;
    } else if (int u = escapedUnit(in, i); u >= 0xD800 && u <= 0xDFFF) {
      int low = escapedUnit(in, i + 6);
      if (u < 0xDC00 && low >= 0xDC00 && low <= 0xDFFF) {
        i += 12;
      } else {
        replace(i, 6, "\\ufffd");
        i += 6;
      }
    } else {
      // Any other escape: its second byte is never a quote that ends the text.
      i += i + 1 < in.size() && p[i + 1] < 0x80 ? 2 : 1;
    }
  }
  if (c) {
    c->text.append(in.substr(copied));
  }
  return c;
}

// originalOffset maps an offset into a coerced text back to the input.
size_t originalOffset(const Coerced& c, size_t offset) {
  size_t shift = 0;
  for (size_t g : c.grown) {
    if (g >= offset) {
      break;
    }
    // A replacement read only in part still stands for one input byte.
    shift += std::min<size_t>(offset - g, 3) - 1;
  }
  return offset - shift;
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

// Events receives nlohmann's parse events and hands them to the reader, giving numbers too
// large for a double their own text again. The parser keeps an explicit stack, and so does
// the reader, so deep nesting costs heap, never call stack.
class Events {
 public:
  Events(Reader& r, std::string_view input, const std::vector<HugeNumber>& huge)
      : r_(r), input_(input), huge_(huge) {}

  bool null() { return scalar({Type::kNull, 0, {}}); }
  bool boolean(bool b) { return scalar({b ? Type::kTrue : Type::kFalse, 0, {}}); }
  // The lexer reports an integer with a minus sign here and one without below; integers
  // beyond 64 bits arrive as floats, with their text.
  bool number_integer(int64_t v) { return number({Type::kNegative, static_cast<uint64_t>(v), {}}); }
  bool number_unsigned(uint64_t v) { return number({Type::kUnsigned, v, {}}); }
  bool number_float(double, const std::string& raw) { return number({Type::kNumber, 0, raw}); }
  bool string(std::string& s) { return scalar({Type::kString, 0, s}); }
  bool binary(nlohmann::json::binary_t&) { return false; }  // not produced by the text parser

  bool start_object(std::size_t) {
    r_.Open(Type::kObject);
    return true;
  }
  bool key(std::string& s) {
    r_.Key(s);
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

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    position_ = position;
    what_ = ex.what();
    return false;
  }

  size_t position() const { return position_; }
  const std::string& what() const { return what_; }

 private:
  bool scalar(const Scalar& s) {
    r_.Value(s);
    return true;
  }
  bool number(Scalar s) {
    if (next_ < huge_.size() && huge_[next_].ordinal == numbers_) {
      s = {Type::kNumber, 0, input_.substr(huge_[next_].offset, huge_[next_].len)};
      ++next_;
    }
    ++numbers_;
    return scalar(s);
  }

  Reader& r_;
  std::string_view input_;
  const std::vector<HugeNumber>& huge_;
  size_t numbers_ = 0;
  size_t next_ = 0;
  size_t position_ = 0;
  std::string what_;
};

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
    std::vector<HugeNumber> huge;
    const std::optional<Coerced> coerced = coerce(input, huge);
    std::string_view text = coerced ? std::string_view(coerced->text) : input;
    Events events(r, input, huge);
    if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &events,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false)) {
      size_t offset = coerced ? originalOffset(*coerced, events.position()) : events.position();
      return syntaxError(input, offset, events.what());
    }
  } catch (const std::bad_alloc&) {
    return errors::New("json: out of memory");
  } catch (const std::exception& e) {
    return errors::New(std::string("json: ") + e.what());
  }
  return errors::Ok();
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
