#ifndef VELORA_PLATFORM_LOGFILE_H
#define VELORA_PLATFORM_LOGFILE_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace VLR {
namespace log {

// The trace file as the processes that log into one directory share it. Each line is one write
// at the end of the file. The file is rotated by its size on disk, to path + ".1" ... ".5", under
// an advisory lock on path + ".lock", by one process for all: the others learn of it at their
// next line from a counter in the lock file that each of them maps, without a system call per
// line, and go on in the new file. Not thread-safe: the logger calls it under its own lock.
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens path for appending, creating it when missing. False when it cannot be opened.
  bool open(const std::string& path, unsigned long maxSize);
  void close();
  void setMaxSize(unsigned long bytes);

  // Makes the file ready for the next line: moves to the new file when another process has
  // rotated it, and rotates it when it has reached the maximum size.
  void prepare();
  // Writes the line at the end of the file in one write. False when it is not written whole.
  bool append(const std::string& line);

 private:
  bool reopen();
  // The file's size on disk was just seen: when to look again.
  void sizeSeen(std::uint64_t size);
  void rotate();
  void mapCounter();
  void unmapCounter();
  std::uint64_t counter() const;

  std::string path_;
  unsigned long maxSize_ = 0;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // This process's bytes since the size was last seen, and how many may come before it is seen again.
  std::uint64_t written_ = 0;
  std::uint64_t lookAfter_ = 0;
  // The rotation counter shared through the lock file (null where it cannot be mapped), the value
  // that the open file belongs to, and the lock file that holds it.
  std::uint64_t* counter_ = nullptr;
  std::uint64_t seen_ = 0;
  dev_t lockDevice_ = 0;
  ino_t lockInode_ = 0;
};

}  // namespace log
}  // namespace VLR

#endif
