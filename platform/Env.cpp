#include "platform/Env.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <utility>

namespace fs = std::filesystem;

namespace VLR {
namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Opens path (created 0644 where flags say so) and reads what the descriptor names; on failure
// nothing stays open.
std::error_code openWithStat(const std::string& path, int flags, int& fd, struct stat& st) {
  fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return lastError();
  if (::fstat(fd, &st) == 0) return {};
  const std::error_code ec = lastError();
  ::close(fd);
  fd = -1;
  return ec;
}

std::error_code writeAll(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code writeAll(int fd, const std::string& data) { return writeAll(fd, data.data(), data.size()); }

std::error_code closeChecked(int fd, std::error_code ec) {
  if (::close(fd) != 0 && !ec) ec = lastError();
  return ec;
}

// Locks path with flock's operation, creating the file when missing; fd and the file's identity
// are set once the path still names the locked file.
std::error_code lockNamedFile(const std::string& path, int operation, int& lockedFd, struct stat& held) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return lastError();
    while (::flock(fd, operation) != 0) {
      if (errno == EINTR) continue;
      const std::error_code ec = lastError();
      ::close(fd);
      return ec;
    }
    // The lock counts only while the path names the locked file: one deleted or replaced
    // meanwhile (by another program, while its holder had it) is what the next comer no
    // longer sees, so the file the path names now is locked instead.
    struct stat named;
    if (::fstat(fd, &held) != 0) {
      const std::error_code ec = lastError();
      ::close(fd);
      return ec;
    }
    const bool found = ::stat(path.c_str(), &named) == 0;
    if (found && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      lockedFd = fd;
      return {};
    }
    // Another file there, or none: the next opening locks it, or makes it.
    const std::error_code ec = found || errno == ENOENT ? std::error_code() : lastError();
    ::close(fd);
    if (ec) return ec;
  }
}

class PosixFileLock final : public Env::FileLock {
 public:
  PosixFileLock(std::string path, int fd, const struct stat& st)
      : path_(std::move(path)), fd_(fd), device_(st.st_dev), inode_(st.st_ino) {}
  ~PosixFileLock() override { release(); }

  bool stillHeld() override {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
  }

  std::error_code readContent(std::string& data) override {
    data.clear();
    char buffer[512];
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(data.size()));
      if (n < 0) {
        if (errno == EINTR) continue;
        data.clear();
        return lastError();
      }
      data.append(buffer, static_cast<std::size_t>(n));
      // A regular file reads short only at its end.
      if (static_cast<std::size_t>(n) < sizeof buffer) break;
      // Any program can write the file: what no holder writes is not read whole.
      if (data.size() > kMaxContentBytes) {
        data.clear();
        return std::make_error_code(std::errc::file_too_large);
      }
    }
    size_ = static_cast<off_t>(data.size());
    return {};
  }

  std::error_code writeContent(const std::string& data) override {
    std::size_t written = 0;
    while (written < data.size()) {
      const ssize_t n = ::pwrite(fd_, data.data() + written, data.size() - written, static_cast<off_t>(written));
      if (n < 0) {
        if (errno == EINTR) continue;
        size_ = -1;
        return lastError();
      }
      written += static_cast<std::size_t>(n);
    }
    // Content of the same length, the usual case, needs no truncation.
    const off_t length = static_cast<off_t>(data.size());
    if (size_ != length && ::ftruncate(fd_, length) != 0) {
      size_ = -1;
      return lastError();
    }
    size_ = length;
    return {};
  }

 protected:
  std::error_code relock() override {
    int fd = -1;
    struct stat st;
    if (const std::error_code ec = lockNamedFile(path_, LOCK_EX, fd, st)) return ec;
    // The old file is no longer found by anyone: only those already waiting on it, who move on.
    release();
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    size_ = -1;
    return {};
  }

 private:
  void release() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

  std::string path_;
  int fd_;
  dev_t device_;
  ino_t inode_;
  off_t size_ = -1;  // the content's length when known
};

std::error_code takeFileLock(const std::string& path, int operation, std::unique_ptr<Env::FileLock>& lock) {
  lock.reset();
  int fd = -1;
  struct stat st;
  if (const std::error_code ec = lockNamedFile(path, operation, fd, st)) return ec;
  lock.reset(new PosixFileLock(path, fd, st));
  return {};
}

class PosixHeldFile final : public Env::HeldFile {
 public:
  PosixHeldFile(int fd, const struct stat& st) : fd_(fd), device_(st.st_dev), inode_(st.st_ino), opened_(st) {}
  ~PosixHeldFile() override { ::close(fd_); }
  bool stillAt(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
  }
  bool changed() override {
    struct stat now;
    if (changed_ || ::fstat(fd_, &now) != 0) return changed_ = true;
    const auto same = [](const struct timespec& a, const struct timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The change time also catches a write whose modification time was set back (cp -p), but it
    // moves too when the file loses its last name (replaced by a rename, deleted), which leaves
    // its bytes as they were: it counts only while the file is still named. A change once seen
    // stays seen, whatever the file's name does afterwards.
    changed_ = now.st_size != opened_.st_size || !same(now.st_mtim, opened_.st_mtim) ||
               (now.st_nlink > 0 && !same(now.st_ctim, opened_.st_ctim));
    return changed_;
  }

 private:
  bool changed_ = false;
  int fd_;
  dev_t device_;
  ino_t inode_;
  struct stat opened_;
};

class PosixAppendFile final : public Env::AppendFile {
 public:
  PosixAppendFile(int fd, const struct stat& st) : fd_(fd), device_(st.st_dev), inode_(st.st_ino) {}
  ~PosixAppendFile() override { ::close(fd_); }

  std::error_code append(const std::string& data, std::size_t& written) override {
    written = 0;
    while (written < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return lastError();
      if (n == 0) return std::make_error_code(std::errc::io_error);
      written += static_cast<std::size_t>(n);
    }
    return {};
  }

  std::error_code size(std::uint64_t& bytes, std::uint64_t& links) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return lastError();
    bytes = static_cast<std::uint64_t>(st.st_size);
    links = static_cast<std::uint64_t>(st.st_nlink);
    return {};
  }

  bool stillAt(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
  }

 private:
  int fd_;
  dev_t device_;
  ino_t inode_;
};

// One read, at offset when one is given, tried again when a signal interrupts it.
ssize_t readOnce(int fd, char* into, std::size_t size, const off_t* offset) {
  for (;;) {
    const ssize_t n = offset != nullptr ? ::pread(fd, into, size, *offset) : ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads the open file whole into data; its size from fstat in st.
std::error_code readOpenFile(int fd, struct stat& st, std::string& data) {
  if (::fstat(fd, &st) != 0) return lastError();
  if (S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  // One byte more than the size tells the end without another call; a file that grows is read on.
  std::size_t got = 0;
  data.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::error_code ec;
  for (;;) {
    if (got == data.size()) data.resize(data.size() * 2);
    const std::size_t wanted = data.size() - got;
    const ssize_t n = readOnce(fd, &data[got], wanted, nullptr);
    if (n <= 0) {
      if (n < 0) ec = lastError();
      break;
    }
    got += static_cast<std::size_t>(n);
    // A regular file of a known size reads short only at its end (those of /proc tell no size).
    if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::size_t>(n) < wanted &&
        got >= static_cast<std::size_t>(st.st_size)) {
      break;
    }
  }
  data.resize(ec ? 0 : got);
  return ec;
}

// Copies up to length bytes from offset in in to out's position: in the kernel where the file
// systems allow it, else through one buffer of a bounded size. It stops at in's end.
std::error_code copyFrom(int in, off_t offset, int out, std::uint64_t length = UINT64_MAX) {
  const std::uint64_t piece = 1 << 20;
  while (length > 0) {
    const ssize_t n =
        ::copy_file_range(in, &offset, out, nullptr, static_cast<std::size_t>(std::min(length, piece)), 0);
    if (n == 0) return {};
    if (n > 0) length -= static_cast<std::uint64_t>(n);
    if (n > 0 || errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return lastError();
    break;  // not offered between these files: by hand from where it stopped
  }
  std::vector<char> buffer(64 * 1024);
  while (length > 0) {
    const ssize_t n =
        readOnce(in, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size())), &offset);
    if (n <= 0) return n < 0 ? lastError() : std::error_code();
    offset += n;
    length -= static_cast<std::uint64_t>(n);
    if (const std::error_code ec = writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return ec;
  }
  return {};
}

// Appends data to the open file (O_APPEND puts each write at the end in one step) and closes
// it. The offset after the write tells where this call's bytes began, so that a failure takes
// them off again: only this call's, a file that has grown since is left alone.
std::error_code appendOpen(int fd, const std::string& path, const std::string& data) {
  std::size_t written = 0;
  std::error_code ec;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = lastError();
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  const off_t start = end - static_cast<off_t>(written);
  struct stat st;
  if (ec) {
    if (written > 0 && end >= 0 && ::fstat(fd, &st) == 0 && st.st_size == end && ::ftruncate(fd, start) != 0) {
      ec = lastError();
    }
    ::close(fd);
    return ec;
  }
  if (::close(fd) != 0) {
    ec = lastError();
    if (end >= 0 && ::stat(path.c_str(), &st) == 0 && st.st_size == end && ::truncate(path.c_str(), start) != 0) {
      ec = lastError();
    }
  }
  return ec;
}

class PosixEnv final : public Env {
 public:
  std::uint64_t nowMillis() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  }

  std::int64_t nowSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  // The kind of what the path names itself, links not followed; false when nothing is there.
  static bool kindOf(const std::string& path, mode_t& mode) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    mode = st.st_mode;
    return true;
  }

  bool fileExists(const std::string& path) override {
    mode_t mode = 0;
    return kindOf(path, mode) && !S_ISDIR(mode);
  }

  bool pathExists(const std::string& path) override {
    mode_t mode = 0;
    return kindOf(path, mode);
  }

  bool isDirectory(const std::string& path) override {
    mode_t mode = 0;
    return kindOf(path, mode) && S_ISDIR(mode);
  }

  bool isRegularFile(const std::string& path) override {
    mode_t mode = 0;
    return kindOf(path, mode) && S_ISREG(mode);
  }

  bool isSymlink(const std::string& path) override {
    mode_t mode = 0;
    return kindOf(path, mode) && S_ISLNK(mode);
  }

  std::error_code createDir(const std::string& path) override {
    std::error_code ec;
    if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
    fs::create_directories(path, ec);
    if (ec && isDirectory(path)) ec.clear();
    return ec;
  }

  std::error_code removeDir(const std::string& path) override {
    if (::rmdir(path.c_str()) != 0) return lastError();
    return {};
  }

  std::error_code removeAll(const std::string& path) override {
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec;
  }

  std::error_code deleteFile(const std::string& path) override {
    if (isDirectory(path)) return std::make_error_code(std::errc::is_a_directory);
    if (::unlink(path.c_str()) != 0) return lastError();
    return {};
  }

  std::error_code rename(const std::string& from, const std::string& to, bool replace) override {
    if (replace) {
      if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
      return {};
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return lastError();
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name atomically.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return {};
    }
    if (errno == EEXIST) return lastError();
    if (pathExists(to)) return std::make_error_code(std::errc::file_exists);
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
  }

  std::error_code listDir(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return ec;
      names.push_back(it->path().filename().string());
    }
    return ec;
  }

  std::error_code listEntries(const std::string& path, std::vector<DirEntry>& entries) override {
    entries.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return lastError();
    const int fd = ::dirfd(dir);
    std::error_code ec;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (e == nullptr) {
        if (errno != 0) ec = lastError();
        break;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      DirEntry entry;
      entry.name = e->d_name;
      unsigned char type = e->d_type;
      struct stat st;
      if (type == DT_REG || type == DT_UNKNOWN) {
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
        if (type == DT_REG) entry.size = static_cast<std::uint64_t>(st.st_size);
      }
      entry.kind = type == DT_REG ? DirEntry::REGULAR : type == DT_DIR ? DirEntry::DIRECTORY : DirEntry::OTHER;
      entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return ec;
  }

  std::error_code fileSize(const std::string& path, std::uint64_t& size) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return lastError();
    if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    size = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  std::error_code fileStamp(const std::string& path, FileStamp& stamp) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return lastError();
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // Any program may set a time beyond what 64 bits of nanoseconds hold (before 1678, after
    // 2262): it reads as the nearest they hold.
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000000000 - 1;
    const std::int64_t seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.modifiedNanos = seconds > limit    ? std::numeric_limits<std::int64_t>::max()
                          : seconds < -limit ? std::numeric_limits<std::int64_t>::min()
                                             : seconds * 1000000000 + st.st_mtim.tv_nsec;
    return {};
  }

  std::error_code availableSpace(const std::string& path, std::uint64_t& bytes) override {
    // The path itself is asked first: it is usually there (or its directory is, one step up).
    fs::path probe = path.empty() ? fs::path(".") : fs::path(path);
    std::error_code ec;
    fs::space_info info = fs::space(probe, ec);
    while ((ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) &&
           probe.has_relative_path()) {
      probe = probe.has_filename() ? probe.parent_path() : probe.parent_path().parent_path();
      if (probe.empty()) probe = ".";
      info = fs::space(probe, ec);
    }
    if (ec) return ec;
    bytes = static_cast<std::uint64_t>(info.available);
    return {};
  }

  // Straight into the string, sized by fstat: a file of a megabyte is read in one go.
  std::error_code readFile(const std::string& path, std::string& data) override {
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    struct stat st;
    const std::error_code ec = readOpenFile(fd, st, data);
    ::close(fd);
    return ec;
  }

  std::error_code readAndHold(const std::string& path, std::string& data, std::unique_ptr<HeldFile>& held) override {
    held.reset();
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    struct stat st;
    const std::error_code ec = readOpenFile(fd, st, data);
    if (ec) {
      ::close(fd);
      return ec;
    }
    held.reset(new PosixHeldFile(fd, st));
    return {};
  }

  std::error_code holdFile(const std::string& path, std::unique_ptr<HeldFile>& held) override {
    held.reset();
    int fd = -1;
    struct stat st;
    if (const std::error_code ec = openWithStat(path, O_RDONLY | O_CLOEXEC, fd, st)) return ec;
    held.reset(new PosixHeldFile(fd, st));
    return {};
  }

  std::error_code readChunks(const std::string& path,
                             const std::function<bool(const char*, std::size_t)>& consume) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      const std::error_code ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory) : lastError();
      ::close(fd);
      return ec;
    }
    std::vector<char> buffer(64 * 1024);
    std::error_code ec;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ec = lastError();
        break;
      }
      if (n == 0) break;
      if (!consume(buffer.data(), static_cast<std::size_t>(n))) break;
    }
    ::close(fd);
    return ec;
  }

  std::error_code writeFile(const std::string& path, const std::string& data, bool sync) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return lastError();
    std::error_code ec = writeAll(fd, data);
    if (!ec && sync && ::fsync(fd) != 0) ec = lastError();
    return closeChecked(fd, ec);
  }

  std::error_code readRange(const std::string& path, std::uint64_t offset, std::size_t length,
                            std::string& data) override {
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    data.resize(length);
    std::size_t got = 0;
    std::error_code ec;
    while (got < length) {
      const off_t at = static_cast<off_t>(offset + got);
      const ssize_t n = readOnce(fd, &data[got], length - got, &at);
      if (n <= 0) {
        if (n < 0) ec = lastError();
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(ec ? 0 : got);
    return ec;
  }

  std::error_code appendFile(const std::string& path, const std::string& data) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return lastError();
    return appendOpen(fd, path, data);
  }

  std::error_code appendRange(const std::string& from, std::uint64_t offset, std::uint64_t length,
                              const std::string& to, bool sync) override {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    // Not O_APPEND: the kernel's copy refuses such a file. The caller holds the lock that keeps
    // other writers away meanwhile.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0) {
      const std::error_code ec = lastError();
      ::close(in);
      return ec;
    }
    const off_t start = ::lseek(out, 0, SEEK_END);
    std::error_code ec = start < 0 ? lastError() : copyFrom(in, static_cast<off_t>(offset), out, length);
    if (!ec && sync && ::fsync(out) != 0) ec = lastError();
    if (ec && start >= 0) ::ftruncate(out, start);
    ::close(in);
    ec = closeChecked(out, ec);
    return ec;
  }

  std::error_code appendLine(const std::string& path, const std::string& line, bool& created, bool& unended,
                             std::uint64_t& appended) override {
    created = false;
    unended = false;
    appended = 0;
    // One opening serves the question about the last byte and the append.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      created = fd >= 0;
    }
    if (fd < 0) return lastError();
    struct stat st;
    char last = '\n';
    if (::fstat(fd, &st) != 0) {
      const std::error_code ec = lastError();
      ::close(fd);
      return ec;
    }
    const off_t at = st.st_size - 1;
    // No byte there: the file shrank since the fstat (a purge's rename, a truncation), and what
    // is left of it ends where a line ends as far as this append can tell.
    if (st.st_size > 0 && readOnce(fd, &last, 1, &at) < 0) {
      const std::error_code ec = lastError();
      ::close(fd);
      return ec;
    }
    if (last != '\n') {
      unended = true;
      ::close(fd);
      return {};
    }
    const std::error_code ec = appendOpen(fd, path, line);
    if (!ec) appended = line.size();
    return ec;
  }
  std::error_code copyTail(const std::string& from, std::uint64_t offset, const std::string& to, bool sync) override {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
      const std::error_code ec = lastError();
      ::close(in);
      return ec;
    }
    std::error_code ec = copyFrom(in, static_cast<off_t>(offset), out);
    if (!ec && sync && ::fsync(out) != 0) ec = lastError();
    ::close(in);
    return closeChecked(out, ec);
  }

  std::error_code openAppend(const std::string& path, std::unique_ptr<AppendFile>& file) override {
    file.reset();
    int fd = -1;
    struct stat st;
    if (const std::error_code ec = openWithStat(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, fd, st)) return ec;
    file.reset(new PosixAppendFile(fd, st));
    return {};
  }

  std::error_code copyFile(const std::string& from, const std::string& to, bool replace) override {
    std::error_code ec;
    const fs::copy_options options = replace ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    if (!fs::copy_file(from, to, options, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
    return ec;
  }

  std::error_code lockFile(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return takeFileLock(path, LOCK_EX, lock);
  }

  std::error_code tryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock) override {
    return takeFileLock(path, LOCK_EX | LOCK_NB, lock);
  }

  std::string currentDir() override {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string(".") : cwd.string();
  }

  bool getEnv(const std::string& name, std::string& value) override {
    const char* found = std::getenv(name.c_str());
    if (found == nullptr) return false;
    value = found;
    return true;
  }
};

std::atomic<Env*> installed{nullptr};

}  // namespace

Env::~Env() = default;

std::error_code Env::listEntries(const std::string& path, std::vector<DirEntry>& entries) {
  entries.clear();
  std::vector<std::string> names;
  const std::error_code ec = listDir(path, names);
  if (ec) return ec;
  const std::string dir = path.empty() || path.back() == '/' ? path : path + "/";
  for (std::string& name : names) {
    DirEntry entry;
    const std::string child = dir + name;
    if (isRegularFile(child)) {
      entry.kind = DirEntry::REGULAR;
      if (fileSize(child, entry.size)) entry.size = 0;
    } else if (isDirectory(child)) {
      entry.kind = DirEntry::DIRECTORY;
    }
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  return {};
}

std::error_code Env::appendLine(const std::string& path, const std::string& line, bool& created, bool& unended,
                                std::uint64_t& appended) {
  appended = 0;
  unended = false;
  std::uint64_t size = 0;
  created = fileSize(path, size) != std::error_code();
  if (!created && size > 0) {
    std::string last;
    if (const std::error_code ec = readRange(path, size - 1, 1, last)) return ec;
    // An empty read: the file shrank meanwhile, and ends as far as this append can tell.
    if (!last.empty() && last != "\n") {
      unended = true;
      return {};
    }
  }
  const std::error_code ec = appendFile(path, line);
  if (!ec) appended = line.size();
  return ec;
}

Env::FileLock::~FileLock() = default;

std::error_code Env::FileLock::readContent(std::string& data) {
  data.clear();
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code Env::FileLock::writeContent(const std::string&) {
  return std::make_error_code(std::errc::operation_not_supported);
}

bool Env::FileLock::stillHeld() { return true; }

std::error_code Env::FileLock::relock() { return std::make_error_code(std::errc::operation_not_supported); }

std::error_code Env::FileLock::recheck(bool& lockedAgain) {
  lockedAgain = false;
  // Locked again, the new file may be deleted in turn before the answer.
  while (!stillHeld()) {
    if (const std::error_code ec = relock()) return ec;
    lockedAgain = true;
    ++lockedAgain_;
  }
  return {};
}
Env::HeldFile::~HeldFile() = default;
Env::AppendFile::~AppendFile() = default;

bool Env::HeldFile::changed() { return true; }

std::error_code Env::holdFile(const std::string&, std::unique_ptr<HeldFile>& held) {
  held.reset();
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code Env::readAndHold(const std::string& path, std::string& data, std::unique_ptr<HeldFile>& held) {
  held.reset();
  return readFile(path, data);
}

Env* Env::Default() {
  static PosixEnv* const env = new PosixEnv();
  return env;
}

Env* Env::get() {
  Env* env = installed.load();
  return env != nullptr ? env : Default();
}

void Env::set(Env* env) { installed.store(env); }

}  // namespace VLR
