// Percent-decoding of a URL query component, as HTTP services send texts in headers.
#ifndef VORLA_PLATFORM_ENCODING_URL_H_
#define VORLA_PLATFORM_ENCODING_URL_H_

#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace vorla::encoding {

// QueryUnescape decodes `text` as a query component: "%XX" (two hexadecimal digits of either
// case) becomes that byte and "+" a space; every other byte stands as it is. A "%" without two
// digits after it fails with `invalid URL escape "%zz"` (the "%" and up to two characters
// after it, quoted).
Result<std::string> QueryUnescape(std::string_view text);

}  // namespace vorla::encoding

#endif  // VORLA_PLATFORM_ENCODING_URL_H_
