#include "platform/LogFile.h"

#include <algorithm>

namespace VLR {
namespace log {
namespace {

const int kRotatedFiles = 5;
const char* const kLockSuffix = ".lock";
// Bytes of its own that a process writes at most before it looks at the file's size again: the
// other processes' lines make the file grow too.
const std::uint64_t kLookEvery = 4096;
// A failed opening (no inode or space left) is tried again after this long at the earliest.
const std::uint64_t kRetryMillis = 1000;

}  // namespace

std::error_code LogFile::open(const std::string& path, unsigned long maxSize) {
  close();
  path_ = path;
  maxSize_ = maxSize;
  const std::error_code error = reopen();
  if (error) path_.clear();
  return error;
}

void LogFile::close() {
  file_.reset();
  path_.clear();
  failedAt_ = 0;
  checkedAt_ = ~std::uint64_t{0};
}

void LogFile::setMaxSize(unsigned long bytes) {
  maxSize_ = bytes;
  lookAfter_ = 0;
}

bool LogFile::reopenDue(std::uint64_t now) const {
  // A clock set back does not hold the log off for as long.
  return failedAt_ == 0 || now >= failedAt_ + kRetryMillis || now < failedAt_;
}

std::error_code LogFile::reopen() {
  Env* env = Env::get();
  std::unique_ptr<Env::AppendFile> next;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  if (const std::error_code error = env->openAppend(path_, next)) {
    failedAt_ = std::max<std::uint64_t>(env->nowMillis(), 1);
    // A file that no directory names any more would take every line with it, and keep its
    // room on the disk from the successor that needs it: it goes. One still named (rotated
    // away, moved) takes the lines until the successor opens.
    if (file_ != nullptr && (file_->size(size, links) || links == 0)) file_.reset();
    lookAfter_ = kLookEvery;
    written_ = 0;
    return error;
  }
  file_ = std::move(next);
  failedAt_ = 0;
  sizeSeen(file_->size(size, links) ? 0 : size);
  return {};
}

void LogFile::sizeSeen(std::uint64_t size) {
  written_ = 0;
  // Half the room left: with a second process writing as much, the file is at most full when
  // seen again. Near the end that is every line.
  lookAfter_ = size >= maxSize_ ? 0 : std::min(kLookEvery, (maxSize_ - size + 1) / 2);
}

void LogFile::prepare() {
  if (path_.empty()) return;
  // The path is compared with the open file once per millisecond of the clock that stamps the
  // lines: a line that still goes to a file another process has just rotated carries the same
  // time as the new file's first line, never a later one.
  const std::uint64_t now = Env::get()->nowMillis();
  if (now != checkedAt_) {
    checkedAt_ = now;
    if ((file_ == nullptr || !file_->stillAt(path_)) && reopenDue(now)) reopen();
  }
  if (file_ == nullptr || written_ < lookAfter_) return;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  if (file_->size(size, links)) {
    lookAfter_ = kLookEvery;
    return;
  }
  sizeSeen(size);
  if (size >= maxSize_) rotate();
}

void LogFile::rotate() {
  Env* env = Env::get();
  std::unique_ptr<Env::FileLock> lock;
  // Without the lock (a directory that refuses it) the file is rotated all the same: a log that
  // grows without bound is worse than a rare second rotation.
  env->lockFile(path_ + kLockSuffix, lock);
  if (!file_->stillAt(path_)) {
    // Another process rotated it meanwhile: its successor is the file now.
    if (!reopenDue(env->nowMillis()) || reopen()) lookAfter_ = kLookEvery;
    return;
  }
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  if (file_->size(size, links)) {
    lookAfter_ = kLookEvery;
    return;
  }
  if (size < maxSize_) {
    sizeSeen(size);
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
}

bool LogFile::append(const std::string& line) {
  if (file_ == nullptr) return false;
  // Straight to the file, as stdio's flush of every line would: a crash loses no line written.
  std::size_t written = 0;
  const bool whole = !file_->append(line, written);
  written_ += written;
  return whole;
}

}  // namespace log
}  // namespace VLR
