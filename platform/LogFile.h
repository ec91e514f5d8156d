#ifndef VELORA_PLATFORM_LOGFILE_H
#define VELORA_PLATFORM_LOGFILE_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace VLR {
namespace log {

// The trace file as the processes that log into one directory share it. Each line is one write
// at the end of the file. The file is rotated by its size on disk, to path + ".1" ... ".5", under
// an advisory lock on path + ".lock", by one process for all: the others learn of it at their
// next line from a counter in the lock file (one read of 8 bytes per millisecond of lines; read, never mapped, so
// that a lock file emptied by another program cannot fault the process), and go on in the new file. Not thread-safe:
// the logger calls it under its own lock.
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens path for appending, creating it when missing. The system's error when it cannot be opened.
  std::error_code open(const std::string& path, unsigned long maxSize);
  void close();
  void setMaxSize(unsigned long bytes);

  // Makes the file ready for the next line: moves to the new file when another process has
  // rotated it, and rotates it when it has reached the maximum size.
  void prepare();
  // Writes the line at the end of the file in one write. False when it is not written whole.
  bool append(const std::string& line);

 private:
  std::error_code reopen();
  // The file's size on disk was just seen: when to look again.
  void sizeSeen(std::uint64_t size);
  void rotate();
  void openCounter();
  void closeCounter();
  std::uint64_t counter() const;
  // Under the lock: tells the others that the file was rotated.
  void bumpCounter();

  std::string path_;
  unsigned long maxSize_ = 0;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // This process's bytes since the size was last seen, and how many may come before it is seen again.
  std::uint64_t written_ = 0;
  std::uint64_t lookAfter_ = 0;
  // The lock file that holds the rotation counter (-1 where it cannot be opened), the value that
  // the open file belongs to, and which file it is.
  int counterFd_ = -1;
  std::uint64_t seen_ = 0;
  // The clock's millisecond at which the counter was last read.
  std::uint64_t checkedAt_ = ~std::uint64_t{0};
  dev_t lockDevice_ = 0;
  ino_t lockInode_ = 0;
};

}  // namespace log
}  // namespace VLR

#endif
