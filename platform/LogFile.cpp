#include "platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/Env.h"

namespace VLR {
namespace log {
namespace {

const int kRotatedFiles = 5;
const char* const kLockSuffix = ".lock";
// Bytes of its own that a process writes at most before it looks at the file's size again: the
// other processes' lines make the file grow too.
const std::uint64_t kLookEvery = 4096;

bool sameFile(const struct stat& st, dev_t device, ino_t inode) { return st.st_dev == device && st.st_ino == inode; }

}  // namespace

LogFile::~LogFile() { close(); }

std::error_code LogFile::open(const std::string& path, unsigned long maxSize) {
  close();
  path_ = path;
  maxSize_ = maxSize;
  openCounter();
  return reopen();
}

void LogFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closeCounter();
}

void LogFile::setMaxSize(unsigned long bytes) {
  maxSize_ = bytes;
  lookAfter_ = 0;
}

std::uint64_t LogFile::counter() const {
  std::uint64_t value = 0;
  // A short read (a lock file emptied by another program) reads as 0: a rotation is then seen as
  // one more, and the file reopened once.
  if (counterFd_ >= 0 && ::pread(counterFd_, &value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) {
    value = 0;
  }
  return value;
}

void LogFile::bumpCounter() {
  const std::uint64_t next = counter() + 1;
  if (counterFd_ >= 0 && ::pwrite(counterFd_, &next, sizeof(next), 0) == static_cast<ssize_t>(sizeof(next))) {
    seen_ = next;
  }
}

std::error_code LogFile::reopen() {
  if (fd_ >= 0) ::close(fd_);
  // The counter is read before the file is opened: a rotation after this shows at the next line.
  seen_ = counter();
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return std::error_code(errno, std::generic_category());
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    device_ = 0;
    inode_ = 0;
    sizeSeen(0);
    return {};
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  sizeSeen(static_cast<std::uint64_t>(st.st_size));
  return {};
}

void LogFile::sizeSeen(std::uint64_t size) {
  written_ = 0;
  // Half the room left: with a second process writing as much, the file is at most full when
  // seen again. Near the end that is every line.
  lookAfter_ = size >= maxSize_ ? 0 : std::min(kLookEvery, (maxSize_ - size + 1) / 2);
}

void LogFile::prepare() {
  if (fd_ < 0) return;
  if (counterFd_ >= 0) {
    // The counter is read once per millisecond of the clock that stamps the lines: a line that
    // still goes to a file another process has just rotated carries the same time as the new
    // file's first line, never a later one.
    const std::uint64_t now = Env::get()->nowMillis();
    if (now != checkedAt_) {
      checkedAt_ = now;
      if (counter() != seen_) reopen();
    }
  }
  if (fd_ < 0 || written_ < lookAfter_) return;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    lookAfter_ = kLookEvery;
    return;
  }
  sizeSeen(static_cast<std::uint64_t>(st.st_size));
  if (counterFd_ < 0) {
    // Without the counter, a rotation by another process shows only here.
    struct stat named;
    if (::stat(path_.c_str(), &named) != 0 || !sameFile(named, device_, inode_)) {
      reopen();
      return;
    }
  }
  if (static_cast<std::uint64_t>(st.st_size) >= maxSize_) rotate();
}

void LogFile::rotate() {
  Env* env = Env::get();
  const std::string lockPath = path_ + kLockSuffix;
  std::unique_ptr<Env::FileLock> lock;
  // Without the lock (a directory that refuses it) the file is rotated all the same: a log that
  // grows without bound is worse than a rare second rotation.
  env->lockFile(lockPath, lock);
  struct stat st;
  if (lock != nullptr && (::stat(lockPath.c_str(), &st) != 0 || !sameFile(st, lockDevice_, lockInode_))) {
    // The lock file was replaced: the counter of the others is the new one's.
    openCounter();
  }
  if (::stat(path_.c_str(), &st) != 0 || !sameFile(st, device_, inode_)) {
    // Another process rotated it meanwhile: its successor is the file now.
    reopen();
    return;
  }
  if (static_cast<std::uint64_t>(st.st_size) < maxSize_) {
    sizeSeen(static_cast<std::uint64_t>(st.st_size));
    return;
  }
  const auto rotated = [this](int index) { return path_ + "." + std::to_string(index); };
  env->deleteFile(rotated(kRotatedFiles));
  for (int i = kRotatedFiles - 1; i >= 1; --i) {
    if (env->pathExists(rotated(i))) env->rename(rotated(i), rotated(i + 1), true);
  }
  if (env->rename(path_, rotated(1), true)) {
    // The file stays; it is tried again after a while, not at every line.
    lookAfter_ = kLookEvery;
    return;
  }
  reopen();
  bumpCounter();
}

bool LogFile::append(const std::string& line) {
  if (fd_ < 0) return false;
  // Straight to the file, as stdio's flush of every line would: a crash loses no line written.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  written_ += line.size() - left;
  return left == 0;
}

void LogFile::openCounter() {
  closeCounter();
  const int fd = ::open((path_ + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  counterFd_ = fd;
  lockDevice_ = st.st_dev;
  lockInode_ = st.st_ino;
}

void LogFile::closeCounter() {
  if (counterFd_ >= 0) ::close(counterFd_);
  counterFd_ = -1;
  lockDevice_ = 0;
  lockInode_ = 0;
}

}  // namespace log
}  // namespace VLR
