// How the fuzz targets state their properties: a violation names the property on standard
// error and aborts, which libFuzzer and the replay driver both report as a failure.
#ifndef VORLA_FUZZ_PROPERTY_H_
#define VORLA_FUZZ_PROPERTY_H_

#include <cstdio>
#include <cstdlib>

namespace vorla::fuzz {

// Require aborts unless `ok`, naming `what` (the property) when given.
inline void Require(bool ok, const char* what = nullptr) {
  if (!ok) {
    std::fprintf(stderr, "property violated%s%s\n", what ? ": " : "", what ? what : "");
    std::abort();
  }
}

}  // namespace vorla::fuzz

#endif  // VORLA_FUZZ_PROPERTY_H_
