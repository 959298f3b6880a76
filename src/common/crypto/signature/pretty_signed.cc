/*
 * Puts the prefix before the first line of rendered JSON, whose later lines already carry it, or
 * before an error line.
 */
#include "common/crypto/signature/pretty_signed.h"

#include <ostream>

namespace vorla::signature::internal {

void writePretty(std::ostream& w, std::string_view prefix, const Result<std::string>& rendered) {
  if (!rendered.ok()) {
    w << prefix << "<error: " << rendered.error().Message() << ">\n";
    return;
  }
  w << prefix << *rendered << '\n';
}

}  // namespace vorla::signature::internal
