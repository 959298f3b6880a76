// Allocation for the C libraries that take allocation functions (GMP, OpenSSL): neither can
// pass a failed allocation back to its caller as an error, so a failure is handled as operator
// new handles it.
#ifndef VORLA_PLATFORM_ERRORS_ALLOC_H_
#define VORLA_PLATFORM_ERRORS_ALLOC_H_

#include <cstddef>

namespace vorla::errors {

// Malloc is malloc(n), never null: while the allocation fails it calls the new handler, as
// operator new does (the programs' handler ends the process with "out of memory"), and with no
// handler set it aborts with "out of memory".
void* Malloc(size_t n);

// Realloc is realloc(p, n), with a failure handled as Malloc handles it; `p` stays valid until
// it succeeds.
void* Realloc(void* p, size_t n);

}  // namespace vorla::errors

#endif  // VORLA_PLATFORM_ERRORS_ALLOC_H_
