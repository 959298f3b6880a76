#include "platform/json/internal/dom.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding/hex.h"
#include "platform/encoding/utf8.h"

namespace vorla::json::internal {

// Builder receives nlohmann's parse events and appends nodes. The parser itself keeps an
// explicit stack, and so does the builder, so deep nesting costs heap, never call stack.
class Builder {
 public:
  explicit Builder(Dom& dom) : dom_(dom) {}

  bool null() { return add(Type::kNull, 0, 0); }
  bool boolean(bool b) { return add(b ? Type::kTrue : Type::kFalse, 0, 0); }
  // The lexer reports an integer with a minus sign here and one without below; integers
  // beyond 64 bits arrive as floats, with their text.
  bool number_integer(int64_t v) { return add(Type::kNegative, 0, static_cast<uint64_t>(v)); }
  bool number_unsigned(uint64_t v) { return add(Type::kUnsigned, 0, v); }
  bool number_float(double, const std::string& raw) { return addText(Type::kNumber, raw); }
  bool string(std::string& s) { return addText(Type::kString, s); }
  bool binary(nlohmann::json::binary_t&) { return false; }  // not produced by the text parser

  bool start_object(std::size_t) { return open(Type::kObject); }
  bool key(std::string& s) {
    ++dom_.nodes_[open_.back()].len;
    return text(Type::kString, s);
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Type::kArray); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    position_ = position;
    what_ = ex.what();
    return false;
  }

  size_t position() const { return position_; }
  const std::string& what() const { return what_; }

 private:
  void countElement() {
    if (!open_.empty()) {
      Node& parent = dom_.nodes_[open_.back()];
      if (parent.type == Type::kArray) {
        ++parent.len;
      }
    }
  }
  bool add(Type t, uint32_t len, uint64_t v) {
    countElement();
    dom_.nodes_.push_back(Node{t, len, v});
    return true;
  }
  bool text(Type t, const std::string& s) {
    dom_.nodes_.push_back(Node{t, static_cast<uint32_t>(s.size()), dom_.text_.size()});
    dom_.text_.append(s);
    return true;
  }
  bool addText(Type t, const std::string& s) {
    countElement();
    return text(t, s);
  }
  bool open(Type t) {
    countElement();
    open_.push_back(static_cast<uint32_t>(dom_.nodes_.size()));
    dom_.nodes_.push_back(Node{t, 0, 0});
    return true;
  }
  bool close() {
    dom_.nodes_[open_.back()].v = dom_.nodes_.size();
    open_.pop_back();
    return true;
  }

  Dom& dom_;
  std::vector<uint32_t> open_;
  size_t position_ = 0;
  std::string what_;
};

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

// Coerced is an input with its texts made acceptable to the parser: each byte that does not
// belong to well-formed UTF-8 replaced by U+FFFD (three bytes), and each escaped surrogate
// that is not part of a pair by the escape of U+FFFD (the same length). That is how JSON
// readers commonly take such texts; the parser would refuse them.
struct Coerced {
  std::string text;
  std::vector<size_t> grown;  // where each three-byte replacement starts in `text`
};

std::optional<Coerced> coerce(std::string_view in) {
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
    // Only a number too large for a double gets here (out_of_range.406). The input is valid
    // JSON, but the parser cannot go on past it.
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

}  // namespace

Status Parse(std::string_view input, Dom& dom) {
  dom.nodes_.clear();
  dom.text_.clear();
  if (input.size() >= std::numeric_limits<uint32_t>::max() / 3) {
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
    const std::optional<Coerced> coerced = coerce(input);
    std::string_view text = coerced ? std::string_view(coerced->text) : input;
    Builder b(dom);
    dom.nodes_.reserve(text.size() / 8 + 1);
    if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &b,
                                   nlohmann::json::input_format_t::json, /*strict=*/true,
                                   /*ignore_comments=*/false)) {
      size_t offset = coerced ? originalOffset(*coerced, b.position()) : b.position();
      return syntaxError(input, offset, b.what());
    }
  } catch (const std::bad_alloc&) {
    return errors::New("json: out of memory");
  } catch (const std::exception& e) {
    return errors::New(std::string("json: ") + e.what());
  }
  return errors::Ok();
}

std::string Dom::pathTo(uint32_t target, bool withKey) const {
  std::string path;
  auto member = [&](uint32_t key) {
    if (!path.empty()) {
      path.push_back('.');
    }
    path.append(text(key));
  };
  uint32_t i = 0;
  while (i != target) {
    const Node& n = nodes_[i];
    uint32_t c = i + 1;
    if (n.type == Type::kObject) {
      for (;;) {
        uint32_t after = next(c + 1);
        if (target == c) {
          if (withKey) {
            member(c);
          }
          return path;
        }
        if (target < after) {
          member(c);
          i = c + 1;
          break;
        }
        c = after;
      }
    } else if (n.type == Type::kArray) {
      for (size_t pos = 0;; ++pos) {
        uint32_t after = next(c);
        if (target < after) {
          path.append("[").append(std::to_string(pos)).append("]");
          i = c;
          break;
        }
        c = after;
      }
    } else {
      break;
    }
  }
  return path;
}

std::string Dom::describe(uint32_t i) const {
  const Node& n = nodes_[i];
  switch (n.type) {
    case Type::kNull:
      return "null";
    case Type::kFalse:
    case Type::kTrue:
      return "boolean";
    case Type::kUnsigned:
      return "number " + std::to_string(n.v);
    case Type::kNegative:
      return n.v == 0 ? "number -0" : "number " + std::to_string(static_cast<int64_t>(n.v));
    case Type::kNumber: {
      constexpr size_t kMax = 40;
      std::string_view t = text(i);
      return "number " + std::string(t.substr(0, kMax)) + (t.size() > kMax ? "..." : "");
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
