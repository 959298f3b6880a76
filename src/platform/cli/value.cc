/*
 * Parses command-line text into the built-in flag values and prints the map value. Scalars hand
 * the text to the parsers of text.h, and the map splits its own pairs. Each Set stores its result
 * only once the whole text has parsed.
 */
#include "platform/cli/value.h"

#include <limits>

#include "platform/cli/text.h"
#include "platform/encoding/quote.h"

namespace vorla::cli {

Status StringValue::Set(std::string_view text) {
  v_.assign(text);
  return errors::Ok();
}

Status BoolValue::Set(std::string_view text) {
  VORLA_ASSIGN_OR_RETURN(v_, ParseBool(text));
  return errors::Ok();
}

template <class T>
Status IntValue<T>::Set(std::string_view text) {
  // `digits` leaves out the sign bit, so it is added back for signed types: 63 + 1 = 64 for
  // int64_t, 32 + 0 for uint32_t. The parser then rejects what T cannot hold, and the casts below
  // lose nothing.
  constexpr int bits = std::numeric_limits<T>::digits + (std::numeric_limits<T>::is_signed ? 1 : 0);
  if constexpr (std::numeric_limits<T>::is_signed) {
    VORLA_ASSIGN_OR_RETURN(int64_t v, ParseInt(text, 0, bits));
    v_ = static_cast<T>(v);
  } else {
    VORLA_ASSIGN_OR_RETURN(uint64_t v, ParseUint(text, 0, bits));
    v_ = static_cast<T>(v);
  }
  return errors::Ok();
}

// Set is defined in this file, so a type used with IntValue needs an instantiation here as well as
// its extern declaration in the header.
template class IntValue<int>;
template class IntValue<int64_t>;
template class IntValue<uint32_t>;
template class IntValue<uint64_t>;

std::string StringToStringValue::String() const {
  std::string out = "[";
  for (const auto& [k, v] : v_) {
    // More than the opening bracket means that a pair has already been written.
    if (out.size() > 1) {
      out += ',';
    }
    out += k;
    out += '=';
    out += v;
  }
  out += ']';
  return out;
}

Status StringToStringValue::Set(std::string_view text) {
  // Pairs gather here first, so a malformed one returns with `v_` and `changed_` untouched.
  std::map<std::string, std::string> parsed;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view pair = text.substr(0, comma);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      return errors::New(encoding::Quote(pair) + " must be formatted as key=value");
    }
    // Only the first '=' splits, so "a=b=c" maps a to "b=c"; a repeated key keeps its last value.
    parsed.insert_or_assign(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
    if (comma == std::string_view::npos) {
      break;
    }
    text.remove_prefix(comma + 1);
  }
  // An empty text gets here too, so a first Set of "" empties the default.
  if (!changed_) {
    v_.clear();
    changed_ = true;
  }
  for (auto& [k, v] : parsed) {
    v_.insert_or_assign(k, std::move(v));
  }
  return errors::Ok();
}

}  // namespace vorla::cli
