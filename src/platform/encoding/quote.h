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

// Printable tells whether `text` shows on a terminal as it is, on one line: well-formed UTF-8
// without C0 or C1 control characters or DEL.
bool Printable(std::string_view text);

// QuoteUnprintable is `text` itself when it is Printable, else Quote(text): how a name from
// outside (a file name, a path) is written into a message, so that it can neither drive the
// terminal nor break the line, while an ordinary name stays as it is.
std::string QuoteUnprintable(std::string_view text);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_QUOTE_H_
