/*
 * Pieces gather in buf_ until one no longer fits, and status_ is checked before any output so that
 * nothing is written after a failed write.
 */
#include "platform/fs/buffered_writer.h"

namespace vorla::fs {

BufferedWriter::BufferedWriter(File& file, size_t capacity, size_t writeback)
    : file_(file), capacity_(capacity > 0 ? capacity : 1), writeback_(writeback) {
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
  // The buffered bytes go out first, or a large piece written directly would overtake them in the
  // file.
  VORLA_TRY(Flush());
  // A piece at least as large as the buffer gains nothing from a copy.
  if (data.size() >= capacity_) {
    status_ = writeOut(data);
    return status_;
  }
  buf_.append(data);
  return errors::Ok();
}

Status BufferedWriter::Flush() {
  if (status_.ok() && !buf_.empty()) {
    status_ = writeOut(buf_);
    buf_.clear();
  }
  return status_;
}

Status BufferedWriter::writeOut(std::string_view data) {
  VORLA_TRY(file_.WriteAll(data));
  written_ += data.size();
  // With a writeback of 100 and 7-byte writes, the fifteenth write reaches 105 and sends all 105.
  if (writeback_ > 0 && written_ - sent_ >= writeback_) {
    file_.StartWriteback(sent_, written_ - sent_);
    sent_ = written_;
  }
  return errors::Ok();
}

}  // namespace vorla::fs
