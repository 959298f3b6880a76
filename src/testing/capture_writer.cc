/*
 * Keeps log records in a vector guarded by one mutex. Joined takes no lock itself: it works on the
 * copy from Records, and locking the mutex twice would be an error.
 */
#include "testing/capture_writer.h"

namespace vorla::testing {

Status CaptureWriter::Write(std::string_view record) {
  std::lock_guard<std::mutex> lock(mu_);
  records_.emplace_back(record);
  return errors::Ok();
}

std::vector<std::string> CaptureWriter::Records() {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

std::string CaptureWriter::Joined() {
  std::string all;
  for (const std::string& r : Records()) {
    all += r;
  }
  return all;
}

std::vector<std::string> CaptureWriter::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (std::string r : records_) {
    if (size_t at = r.find(" caller="); at != std::string::npos) {
      // Steps over " caller=", 8 characters, so "caller=x.cc:7 msg=a" becomes "caller=* msg=a".
      at += 8;
      r.replace(at, r.find(' ', at) - at, "*");
    }
    out.push_back(std::move(r));
  }
  records_.clear();
  return out;
}

}  // namespace vorla::testing
