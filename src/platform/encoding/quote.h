// Quote: a text as a double-quoted literal with backslash escapes, for error messages that
// must show any input on one line.
#ifndef VORLA_PLATFORM_ENCODING_QUOTE_H_
#define VORLA_PLATFORM_ENCODING_QUOTE_H_

#include <string>
#include <string_view>

namespace vorla::encoding {

// Quote writes `text` double-quoted: backslash, double quote and control characters are
// escaped (\a \b \f \n \r \t \v, else \xNN), bytes that are not UTF-8 become \xNN, C1
// control characters \u00NN; other characters stand as they are.
std::string Quote(std::string_view text);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_QUOTE_H_
