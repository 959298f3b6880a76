#include "platform/fs/buffered_writer.h"

namespace vorla::fs {

BufferedWriter::BufferedWriter(File& file, size_t capacity)
    : file_(file), capacity_(capacity > 0 ? capacity : 1) {
  buf_.reserve(capacity_);
}

Status BufferedWriter::Write(std::string_view data) {
  if (!status_.ok()) {
    return status_;
  }
  if (buf_.size() + data.size() <= capacity_) {
    buf_.append(data);
    return errors::Ok();
  }
  VORLA_TRY(Flush());
  // A piece at least as large as the buffer gains nothing from a copy.
  if (data.size() >= capacity_) {
    status_ = file_.WriteAll(data);
    return status_;
  }
  buf_.append(data);
  return errors::Ok();
}

Status BufferedWriter::Flush() {
  if (status_.ok() && !buf_.empty()) {
    status_ = file_.WriteAll(buf_);
    buf_.clear();
  }
  return status_;
}

}  // namespace vorla::fs
