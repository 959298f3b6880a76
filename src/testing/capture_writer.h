// CaptureWriter: a log destination that keeps what is logged, for tests to read back.
#ifndef VORLA_TESTING_CAPTURE_WRITER_H_
#define VORLA_TESTING_CAPTURE_WRITER_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/logging/logging.h"

namespace vorla::testing {

// CaptureWriter keeps every record written to it; it may be written from several threads.
class CaptureWriter final : public logging::Writer {
 public:
  Status Write(std::string_view record) override;
  // Records is every record kept, in the order written.
  std::vector<std::string> Records();
  // Joined is the records kept, one after the other.
  std::string Joined();
  // Take returns the records written since the last Take and forgets them, with the call
  // site masked as "caller=*", since line numbers are not what the tests are about.
  std::vector<std::string> Take();

 private:
  std::mutex mu_;
  std::vector<std::string> records_;
};

}  // namespace vorla::testing

#endif  // VORLA_TESTING_CAPTURE_WRITER_H_
