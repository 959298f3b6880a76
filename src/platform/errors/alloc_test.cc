#include "platform/errors/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator would end the test at an allocation it cannot make rather than
// fail it as malloc does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace vorla::errors {
namespace {

// No allocator can give this much.
constexpr size_t kTooMuch = SIZE_MAX / 2;

struct GaveUp {};

int handlerCalls = 0;

// The first call stands for a handler that frees something, so that the allocation is tried
// again; the second gives up.
void freeOnceThenGiveUp() {
  if (++handlerCalls == 2) {
    throw GaveUp{};
  }
}

class HandlerScope {
 public:
  explicit HandlerScope(std::new_handler h) : old_(std::set_new_handler(h)) { handlerCalls = 0; }
  ~HandlerScope() { std::set_new_handler(old_); }

 private:
  std::new_handler old_;
};

TEST(AllocTest, AllocatesAsMallocDoes) {
  for (size_t n : {0, 1, 4096}) {
    void* p = Malloc(n);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xa5, n);
    p = Realloc(p, n + 100);
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < n; i++) {
      ASSERT_EQ(static_cast<unsigned char*>(p)[i], 0xa5);
    }
    p = Realloc(p, 0);
    ASSERT_NE(p, nullptr);
    std::free(p);
  }
}

// A failure calls the new handler and tries again for as long as the handler returns.
TEST(AllocTest, AFailureCallsTheNewHandlerUntilItGivesUp) {
  HandlerScope scope(freeOnceThenGiveUp);
  EXPECT_THROW(Malloc(kTooMuch), GaveUp);
  EXPECT_EQ(handlerCalls, 2);

  void* p = Malloc(16);
  std::memcpy(p, "kept", 5);
  handlerCalls = 0;
  EXPECT_THROW(Realloc(p, kTooMuch), GaveUp);
  EXPECT_EQ(handlerCalls, 2);
  EXPECT_STREQ(static_cast<char*>(p), "kept");
  std::free(p);
}

TEST(AllocDeathTest, AFailureWithoutAHandlerAborts) {
  HandlerScope scope(nullptr);
  EXPECT_DEATH(Malloc(kTooMuch), "out of memory\n$");
}

}  // namespace
}  // namespace vorla::errors
