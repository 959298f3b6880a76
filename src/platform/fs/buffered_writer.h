// BufferedWriter: small writes gathered into large ones, for output produced piece by piece.
#ifndef VORLA_PLATFORM_FS_BUFFERED_WRITER_H_
#define VORLA_PLATFORM_FS_BUFFERED_WRITER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/fs/file.h"

namespace vorla::fs {

// BufferedWriter writes to a File it does not own, `capacity` bytes at a time. The first write
// error sticks: later writes are dropped and every later call, Flush included, returns it, so
// a producer that only checks at the end still sees it.
class BufferedWriter {
 public:
  static constexpr size_t kDefaultCapacity = 64 * 1024;

  explicit BufferedWriter(File& file, size_t capacity = kDefaultCapacity);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Write appends `data`, writing to the file whenever the buffer fills.
  Status Write(std::string_view data);
  // Flush writes what is buffered.
  Status Flush();
  // status is the sticky error, or success.
  const Status& status() const { return status_; }

 private:
  File& file_;
  size_t capacity_;
  std::string buf_;
  Status status_;
};

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_BUFFERED_WRITER_H_
