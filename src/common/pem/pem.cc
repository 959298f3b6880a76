#include "common/pem/pem.h"

#include <algorithm>
#include <iterator>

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
  std::string_view data = text;
  // Each pass tries one opening armour; a malformed block is skipped by starting over just
  // after its opening line.
  for (;;) {
    std::string_view rest;
    if (data.starts_with(kBegin)) {
      rest = data.substr(kBegin.size());
    } else {
      const size_t i = data.find("\n-----BEGIN ");
      if (i == std::string_view::npos) {
        return std::nullopt;
      }
      rest = data.substr(i + 1 + kBegin.size());
    }
    const Line opening = getLine(rest);
    data = opening.rest;
    if (!opening.text.ends_with(kDashes)) {
      continue;
    }
    Block block;
    const std::string_view type = opening.text.substr(0, opening.text.size() - kDashes.size());

    rest = opening.rest;
    bool ended = false;
    for (;;) {
      if (rest.empty()) {
        ended = true;
        break;
      }
      const Line l = getLine(rest);
      const size_t colon = l.text.find(':');
      if (colon == std::string_view::npos) {
        break;
      }
      block.Headers.emplace_back(trimSpace(l.text.substr(0, colon)),
                                 trimSpace(l.text.substr(colon + 1)));
      rest = l.rest;
    }
    if (ended) {
      continue;
    }

    size_t endIndex = 0;
    size_t trailerIndex = kEnd.size();
    if (!block.Headers.empty() || !rest.starts_with(kEnd)) {
      endIndex = rest.find(kLineEnd);
      if (endIndex == std::string_view::npos) {
        continue;
      }
      trailerIndex = endIndex + kLineEnd.size();
    }
    const std::string_view trailer = rest.substr(trailerIndex);
    if (!trailer.starts_with(type) || !trailer.substr(type.size()).starts_with(kDashes)) {
      continue;
    }
    const Line closing = getLine(trailer.substr(type.size() + kDashes.size()));
    if (!closing.text.empty()) {
      continue;
    }

    auto bytes = decodeData(rest.substr(0, endIndex));
    if (!bytes.ok()) {
      continue;
    }
    block.Type = type;
    block.Bytes = std::move(bytes).value();
    return Decoded{std::move(block), closing.rest};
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
