#include "common/pem/pem.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/encoding/base64.h"

namespace vorla::pem {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kLineEnd = "\n-----END ";  // the closing armour after its line feed
constexpr std::string_view kEnd = kLineEnd.substr(1);
constexpr std::string_view kDashes = "-----";
constexpr size_t kBytesPerLine = 48;  // 64 Base64 characters

std::string_view trimRight(std::string_view s, std::string_view chars) {
  const size_t i = s.find_last_not_of(chars);
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t i = s.find_first_not_of(kSpace);
  return i == std::string_view::npos ? std::string_view() : trimRight(s.substr(i), kSpace);
}

// Line is one line without its line feed and trailing blanks or carriage returns, and the
// text after the line feed (empty, at the end of the text, when the line ends the text).
struct Line {
  std::string_view text;
  std::string_view rest;
};

Line getLine(std::string_view s) {
  const size_t i = s.find('\n');
  if (i == std::string_view::npos) {
    return {trimRight(s, " \t\r"), s.substr(s.size())};
  }
  return {trimRight(s.substr(0, i), " \t\r"), s.substr(i + 1)};
}

Result<std::vector<uint8_t>> decodeData(std::string_view data) {
  if (data.find_first_of(" \t") == std::string_view::npos) {
    return encoding::Base64Decode(data);
  }
  std::string clean;
  clean.reserve(data.size());
  std::copy_if(data.begin(), data.end(), std::back_inserter(clean),
               [](char c) { return c != ' ' && c != '\t'; });
  return encoding::Base64Decode(clean);
}

// headers are the header lines in `text`, each split at its first colon and trimmed.
std::vector<std::pair<std::string, std::string>> headers(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    const Line l = getLine(text);
    const size_t colon = l.text.find(':');
    out.emplace_back(trimSpace(l.text.substr(0, colon)), trimSpace(l.text.substr(colon + 1)));
    text = l.rest;
  }
  return out;
}

// Scan answers the questions each candidate block asks about the text after its opening line,
// and remembers its last answer to each. Candidates come in text order and later ones ask
// about the same lines again, so that with the memory a Decode reads each part of the text a
// bounded number of times; without it, text made of many malformed candidates would take time
// quadratic in its size.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  // BodyAt is the start of the first line at or after the line start `pos` that has no colon
  // (the lines before it are headers), or npos when every line to the end has one.
  size_t BodyAt(size_t pos) {
    if (bodyFrom_ != kNone && pos >= bodyFrom_ && pos <= body_) {
      return body_;
    }
    size_t p = pos;
    for (;;) {
      if (p == text_.size()) {
        p = kNone;
        break;
      }
      const size_t lf = text_.find('\n', p);
      const size_t end = lf == kNone ? text_.size() : lf;
      if (text_.substr(p, end - p).find(':') == kNone) {
        break;
      }
      p = lf == kNone ? text_.size() : lf + 1;
    }
    bodyFrom_ = pos;
    body_ = p;
    return body_;
  }

  // ClosingAt is the position of the first line feed and closing armour at or after `pos`, or
  // npos.
  size_t ClosingAt(size_t pos) {
    if (closingFrom_ != kNone && pos >= closingFrom_ && pos <= closing_) {
      return closing_;
    }
    closingFrom_ = pos;
    closing_ = text_.find(kLineEnd, pos);
    return closing_;
  }

  // BlankToLineEnd is the start of the next line (the end of the text after the last one) if
  // the text from `pos` to the end of its line is blanks and carriage returns only, where
  // `pos` lies in the line that `lineFrom` starts after a closing armour.
  std::optional<size_t> BlankToLineEnd(size_t lineFrom, size_t pos) {
    if (lineFrom != lineFrom_) {
      lineFrom_ = lineFrom;
      const size_t lf = text_.find('\n', lineFrom);
      lineEnd_ = lf == kNone ? text_.size() : lf;
      const size_t last = text_.substr(lineFrom, lineEnd_ - lineFrom).find_last_not_of(" \t\r");
      lastText_ = last == kNone ? kNone : lineFrom + last;
    }
    if (lastText_ != kNone && lastText_ >= pos) {
      return std::nullopt;
    }
    return lineEnd_ == text_.size() ? lineEnd_ : lineEnd_ + 1;
  }

  // Payload decodes the data in [from, to), or fails.
  std::optional<std::vector<uint8_t>> Payload(size_t from, size_t to) {
    if (from == failedFrom_ && to == failedTo_) {
      return std::nullopt;
    }
    const std::string_view data = text_.substr(from, to - from);
    // A dash is never Base64, and the armour of every later candidate has dashes: finding
    // one fails without reading the rest of a long range.
    if (data.find('-') == kNone) {
      auto bytes = decodeData(data);
      if (bytes.ok()) {
        return std::move(bytes).value();
      }
    }
    failedFrom_ = from;
    failedTo_ = to;
    return std::nullopt;
  }

 private:
  static constexpr size_t kNone = std::string_view::npos;

  std::string_view text_;
  size_t bodyFrom_ = kNone;
  size_t body_ = kNone;
  size_t closingFrom_ = kNone;
  size_t closing_ = kNone;
  size_t lineFrom_ = kNone;
  size_t lineEnd_ = kNone;
  size_t lastText_ = kNone;
  size_t failedFrom_ = kNone;
  size_t failedTo_ = kNone;
};

}  // namespace

std::string Marshal(std::string_view type, std::span<const uint8_t> payload) {
  const size_t lines = (payload.size() + kBytesPerLine - 1) / kBytesPerLine;
  std::string out;
  out.reserve(2 * (kBegin.size() + type.size() + kDashes.size() + 1) +
              encoding::Base64EncodedLen(payload.size()) + lines);
  out.append(kBegin).append(type).append(kDashes).push_back('\n');
  for (size_t i = 0; i < payload.size(); i += kBytesPerLine) {
    const auto chunk = payload.subspan(i, std::min(kBytesPerLine, payload.size() - i));
    const size_t at = out.size();
    out.resize(at + encoding::Base64EncodedLen(chunk.size()));
    encoding::Base64EncodeTo(chunk, std::span<char>(out).subspan(at));
    out.push_back('\n');
  }
  out.append(kEnd).append(type).append(kDashes).push_back('\n');
  return out;
}

std::optional<Decoded> Decode(std::string_view text) {
  Scan scan(text);
  size_t at = 0;  // where the search for the next opening armour starts
  // Each pass tries one opening armour; a malformed block is skipped by going on just after
  // its opening line.
  for (;;) {
    size_t open = at + kBegin.size();
    if (!text.substr(at).starts_with(kBegin)) {
      const size_t i = text.find("\n-----BEGIN ", at);
      if (i == std::string_view::npos) {
        return std::nullopt;
      }
      open = i + 1 + kBegin.size();
    }
    const Line opening = getLine(text.substr(open));
    at = text.size() - opening.rest.size();
    if (!opening.text.ends_with(kDashes)) {
      continue;
    }
    const std::string_view type = opening.text.substr(0, opening.text.size() - kDashes.size());

    const size_t body = scan.BodyAt(at);
    if (body == std::string_view::npos) {
      continue;
    }
    size_t dataEnd = body;
    size_t trailer = body + kEnd.size();
    if (body != at || !text.substr(body).starts_with(kEnd)) {
      dataEnd = scan.ClosingAt(body);
      if (dataEnd == std::string_view::npos) {
        continue;
      }
      trailer = dataEnd + kLineEnd.size();
    }
    const std::string_view closing = text.substr(trailer);
    if (!closing.starts_with(type) || !closing.substr(type.size()).starts_with(kDashes)) {
      continue;
    }
    const std::optional<size_t> after =
        scan.BlankToLineEnd(trailer, trailer + type.size() + kDashes.size());
    if (!after) {
      continue;
    }

    std::optional<std::vector<uint8_t>> bytes = scan.Payload(body, dataEnd);
    if (!bytes) {
      continue;
    }
    Block block;
    block.Type = type;
    block.Headers = headers(text.substr(at, body - at));
    block.Bytes = std::move(*bytes);
    return Decoded{std::move(block), text.substr(*after)};
  }
}

Result<std::vector<uint8_t>> Unmarshal(std::string_view type, std::string_view text) {
  auto d = Decode(text);
  if (!d) {
    return internal::errNilPEM;
  }
  if (!d->rest.empty()) {
    return internal::errTrailingGarbage;
  }
  if (d->block.Type != type) {
    return internal::errMalformedPEM;
  }
  return std::move(d->block.Bytes);
}

}  // namespace vorla::pem
