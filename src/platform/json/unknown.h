// A member of a document that the reader ignores because no field of its record takes it.
#ifndef VORLA_PLATFORM_JSON_UNKNOWN_H_
#define VORLA_PLATFORM_JSON_UNKNOWN_H_

#include <string>

namespace vorla::json {

// UnknownMember is where an ignored member stands (member names joined by ".", array
// positions as "[n]": "ledgr", "params.debonding_intervl") and, when one is close, the name
// that its record knows at that place and it was probably meant to be.
struct UnknownMember {
  std::string Path;
  std::string DidYouMean;  // empty when no known name is close
};

}  // namespace vorla::json

#endif  // VORLA_PLATFORM_JSON_UNKNOWN_H_
