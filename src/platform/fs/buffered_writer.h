// BufferedWriter: small writes gathered into large ones, for output produced piece by piece.
#ifndef VORLA_PLATFORM_FS_BUFFERED_WRITER_H_
#define VORLA_PLATFORM_FS_BUFFERED_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/fs/file.h"

namespace vorla::fs {

// BufferedWriter writes to a File it does not own, `capacity` bytes at a time. The first write
// error sticks: later writes are dropped and every later call, Flush included, returns it, so
// a producer that only checks at the end still sees it. With `writeback` above 0, every
// `writeback` bytes written are sent on to the disk at once (File::StartWriteback), for a file
// that is to be synced: the disk then works while the rest is produced.
class BufferedWriter {
 public:
  static constexpr size_t kDefaultCapacity = 64 * 1024;

  explicit BufferedWriter(File& file, size_t capacity = kDefaultCapacity, size_t writeback = 0);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Write appends `data`, writing to the file whenever the buffer fills.
  Status Write(std::string_view data);
  // Flush writes what is buffered.
  Status Flush();
  // status is the sticky error, or success.
  const Status& status() const { return status_; }

 private:
  // writeOut writes `data` to the file, and starts the writeback that is due.
  Status writeOut(std::string_view data);

  File& file_;
  size_t capacity_;
  size_t writeback_;
  uint64_t written_ = 0;  // bytes written to the file
  uint64_t sent_ = 0;     // bytes of those whose writeback has been started
  std::string buf_;
  Status status_;
};

}  // namespace vorla::fs

#endif  // VORLA_PLATFORM_FS_BUFFERED_WRITER_H_
