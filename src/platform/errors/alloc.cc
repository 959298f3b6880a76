#include "platform/errors/alloc.h"

#include <cstdlib>
#include <new>

#include "platform/errors/errors.h"

namespace vorla::errors {
namespace {

// noMemory gives the new handler its chance to make memory available, or to end the process.
void noMemory() {
  std::new_handler handler = std::get_new_handler();
  if (handler == nullptr) {
    Abort("out of memory");
  }
  handler();
}

}  // namespace

void* Malloc(size_t n) {
  // malloc(0) may be null on success.
  const size_t size = n == 0 ? 1 : n;
  for (;;) {
    if (void* p = std::malloc(size); p != nullptr) {
      return p;
    }
    noMemory();
  }
}

void* Realloc(void* p, size_t n) {
  // realloc(p, 0) would free `p`.
  const size_t size = n == 0 ? 1 : n;
  for (;;) {
    if (void* q = std::realloc(p, size); q != nullptr) {
      return q;
    }
    noMemory();
  }
}

}  // namespace vorla::errors
