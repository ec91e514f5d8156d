#ifndef VELORA_PLATFORM_LOGFILE_H
#define VELORA_PLATFORM_LOGFILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "platform/Env.h"

namespace VLR {
namespace log {

// The trace file as the processes that log into one directory share it, through Env. Each line
// is one write at the end of the file. The file is rotated by its size on disk, to path + ".1"
// ... ".5", under an advisory lock on path + ".lock", by one process for all. Once per
// millisecond of lines each process asks whether the path still names its open file, and opens
// what it names when not: so it follows another's rotation, and a file that another program
// deleted or moved away. Not thread-safe: the logger calls it under its own lock.
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens path for appending, creating it when missing. The system's error when it cannot be opened.
  std::error_code open(const std::string& path, unsigned long maxSize);
  void close();
  void setMaxSize(unsigned long bytes);

  // Makes the file ready for the next line: moves to the file the path names when it no longer
  // names the open one, and rotates the file when it has reached the maximum size.
  void prepare();
  // Writes the line at the end of the file in one write. False when it is not written whole.
  bool append(const std::string& line);

 private:
  // Opens the file the path names, keeping the open one until that succeeded. The system's error
  // when the opening failed; it is tried again a second later at the earliest.
  std::error_code reopen();
  bool reopenDue(std::uint64_t now) const;
  // The file's size on disk was just seen: when to look again.
  void sizeSeen(std::uint64_t size);
  void rotate();

  std::string path_;
  unsigned long maxSize_ = 0;
  std::unique_ptr<Env::AppendFile> file_;
  // This process's bytes since the size was last seen, and how many may come before it is seen again.
  std::uint64_t written_ = 0;
  std::uint64_t lookAfter_ = 0;
  // The clock's millisecond at which the path was last compared with the open file.
  std::uint64_t checkedAt_ = ~std::uint64_t{0};
  // When an opening last failed; 0 when the last one succeeded.
  std::uint64_t failedAt_ = 0;
};

}  // namespace log
}  // namespace VLR

#endif
