/*
 * Stands in front of the real Env, counts the calls made through it, and fails, cuts short or
 * follows with an action those a test has picked. A typical operation first goes through check,
 * which counts it and answers the error of a matching fault; without one the call goes on to
 * base_, and for some operations a success then reaches ran, which starts a waiting action. The
 * counters and settings are shared under mutex_, which is released before an action runs. Locks
 * are wrapped so that their content takes the same route.
 */
#include "support/FaultInjectionEnv.h"

#include <algorithm>

namespace VLR {
namespace testing {

// Calls go to the default Env and not to the one found installed, so a nested instance does not
// pass through the outer one's faults.
FaultInjectionEnv::FaultInjectionEnv() : base_(Env::Default()), previous_(Env::get()) { Env::set(this); }

// Each instance puts back the one it found, so nested instances must end in reverse order of
// construction.
FaultInjectionEnv::~FaultInjectionEnv() { Env::set(previous_ == Env::Default() ? nullptr : previous_); }

// The fault is added beside those already set, and its own count starts at 0: after three writes,
// failNth(Op::Write, 1) fails the fourth.
void FaultInjectionEnv::failNth(Op op, int nth, std::errc error, const std::string& pathPart) {
  std::lock_guard<std::mutex> lock(mutex_);
  Fault fault;
  fault.nth = nth;
  fault.error = error;
  fault.pathPart = pathPart;
  faults_.emplace(op, fault);
}

void FaultInjectionEnv::failAlways(Op op, std::errc error, const std::string& pathPart) {
  // The count of a fault is at least 1 when it is compared, so 0 is free to mean every call.
  failNth(op, 0, error, pathPart);
}

// Drops the faults only; call counts, the held clock, tears and waiting actions stay.
void FaultInjectionEnv::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

int FaultInjectionEnv::calls(Op op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = calls_.find(op);
  return found == calls_.end() ? 0 : found->second;
}

int FaultInjectionEnv::calls(Op op, const std::string& pathPart) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = pathCalls_.find(op);
  if (found == pathCalls_.end()) return 0;
  int total = 0;
  for (const auto& path : found->second) {
    // Renames and copies are kept under "from -> to", so a part of either name matches. An empty
    // pathPart matches every path.
    if (path.first.find(pathPart) != std::string::npos) total += path.second;
  }
  return total;
}

void FaultInjectionEnv::setNowMillis(std::uint64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  clockHeld_ = true;
  nowMillis_ = millis;
}

void FaultInjectionEnv::advanceMillis(std::uint64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A clock that still runs is first held at the real time T, so advancing by 500 leaves it at T +
  // 500.
  if (!clockHeld_) {
    clockHeld_ = true;
    nowMillis_ = base_->nowMillis();
  }
  nowMillis_ += millis;
}

void FaultInjectionEnv::setEnv(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  envUnset_.erase(name);
  envSet_[name] = value;
}

void FaultInjectionEnv::unsetEnv(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A name is in one of the two maps at most. getEnv looks in envSet_ first, so an entry left
  // there would hide the unset.
  envSet_.erase(name);
  envUnset_[name] = true;
}

// Counts the call whether or not it fails, then goes through the faults of op in the order they
// were added. Each fault counts only the calls whose path matches it, and the first one due ends
// the search, so the faults after it do not count that call. Two faults with nth 1 on the same
// path therefore fail the first call and then the second.
std::error_code FaultInjectionEnv::check(Op op, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[op];
  ++pathCalls_[op][path];
  auto range = faults_.equal_range(op);
  for (auto it = range.first; it != range.second; ++it) {
    Fault& fault = it->second;
    if (path.find(fault.pathPart) == std::string::npos) continue;
    ++fault.seen;
    if (fault.nth == 0 || fault.seen == fault.nth) return std::make_error_code(fault.error);
  }
  return {};
}

std::uint64_t FaultInjectionEnv::nowMillis() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clockHeld_) return nowMillis_;
  }
  return base_->nowMillis();
}

std::int64_t FaultInjectionEnv::nowSeconds() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Whole seconds, rounded down: 1999 held milliseconds give 1.
    if (clockHeld_) return static_cast<std::int64_t>(nowMillis_ / 1000);
  }
  return base_->nowSeconds();
}

// A yes-or-no question has no error to hand back, so here and in the four below a Stat fault shows
// as the answer false.
bool FaultInjectionEnv::fileExists(const std::string& path) {
  return !check(Op::Stat, path) && base_->fileExists(path);
}
bool FaultInjectionEnv::pathExists(const std::string& path) {
  return !check(Op::Stat, path) && base_->pathExists(path);
}
bool FaultInjectionEnv::isDirectory(const std::string& path) {
  return !check(Op::Stat, path) && base_->isDirectory(path);
}
bool FaultInjectionEnv::isRegularFile(const std::string& path) {
  return !check(Op::Stat, path) && base_->isRegularFile(path);
}
bool FaultInjectionEnv::isSymlink(const std::string& path) { return !check(Op::Stat, path) && base_->isSymlink(path); }

std::error_code FaultInjectionEnv::createDir(const std::string& path) {
  if (std::error_code ec = check(Op::CreateDir, path)) return ec;
  return base_->createDir(path);
}

std::error_code FaultInjectionEnv::removeDir(const std::string& path) {
  if (std::error_code ec = check(Op::RemoveDir, path)) return ec;
  return base_->removeDir(path);
}

std::error_code FaultInjectionEnv::removeAll(const std::string& path) {
  if (std::error_code ec = check(Op::RemoveAll, path)) return ec;
  const std::error_code ec = base_->removeAll(path);
  // A removal that fails leaves the action waiting for the next one that succeeds.
  if (!ec) ran(Op::RemoveAll, path);
  return ec;
}

std::error_code FaultInjectionEnv::deleteFile(const std::string& path) {
  if (std::error_code ec = check(Op::Delete, path)) return ec;
  const std::error_code ec = base_->deleteFile(path);
  if (!ec) ran(Op::Delete, path);
  return ec;
}

std::error_code FaultInjectionEnv::rename(const std::string& from, const std::string& to, bool replace) {
  // Both names form one text, so a fault can aim at the source, the target or the pair, as in
  // "a.tmp -> a".
  if (std::error_code ec = check(Op::Rename, from + " -> " + to)) return ec;
  const std::error_code ec = base_->rename(from, to, replace);
  if (!ec) ran(Op::Rename, from + " -> " + to);
  return ec;
}

std::error_code FaultInjectionEnv::listDir(const std::string& path, std::vector<std::string>& names) {
  if (std::error_code ec = check(Op::List, path)) return ec;
  return base_->listDir(path, names);
}

std::error_code FaultInjectionEnv::fileSize(const std::string& path, std::uint64_t& size) {
  if (std::error_code ec = check(Op::Stat, path)) return ec;
  return base_->fileSize(path, size);
}

std::error_code FaultInjectionEnv::fileStamp(const std::string& path, FileStamp& stamp) {
  if (std::error_code ec = check(Op::Stat, path)) return ec;
  return base_->fileStamp(path, stamp);
}

void FaultInjectionEnv::setAvailableSpace(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  spaceFaked_ = true;
  availableSpace_ = bytes;
}

// No Op stands for this question: it is not counted and takes no fault, and a faked figure is
// answered whatever the path.
std::error_code FaultInjectionEnv::availableSpace(const std::string& path, std::uint64_t& bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spaceFaked_) {
      bytes = availableSpace_;
      return {};
    }
  }
  return base_->availableSpace(path, bytes);
}

std::uint64_t FaultInjectionEnv::bytesWritten(const std::string& pathPart) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t total = 0;
  for (const auto& written : bytesWritten_) {
    if (written.first.find(pathPart) != std::string::npos) total += written.second;
  }
  return total;
}

int FaultInjectionEnv::syncedWrites(const std::string& pathPart) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int total = 0;
  for (const auto& written : syncedWrites_) {
    if (written.first.find(pathPart) != std::string::npos) total += written.second;
  }
  return total;
}

std::error_code FaultInjectionEnv::readFile(const std::string& path, std::string& data) {
  if (std::error_code ec = check(Op::Read, path)) return ec;
  return base_->readFile(path, data);
}

std::error_code FaultInjectionEnv::readAndHold(const std::string& path, std::string& data,
                                               std::unique_ptr<HeldFile>& held) {
  // Cleared before the check, so that a failing call does not leave the caller with an earlier
  // hold.
  held.reset();
  if (std::error_code ec = check(Op::Read, path)) return ec;
  return base_->readAndHold(path, data, held);
}

std::error_code FaultInjectionEnv::holdFile(const std::string& path, std::unique_ptr<HeldFile>& held) {
  held.reset();
  if (std::error_code ec = check(Op::Read, path)) return ec;
  return base_->holdFile(path, held);
}

std::error_code FaultInjectionEnv::readChunks(const std::string& path,
                                              const std::function<bool(const char*, std::size_t)>& consume) {
  if (std::error_code ec = check(Op::Read, path)) return ec;
  const std::error_code ec = base_->readChunks(path, consume);
  if (!ec) ran(Op::Read, path);
  return ec;
}

std::error_code FaultInjectionEnv::readRange(const std::string& path, std::uint64_t offset, std::size_t length,
                                             std::string& data) {
  if (std::error_code ec = check(Op::Read, path)) return ec;
  return base_->readRange(path, offset, length, data);
}

std::error_code FaultInjectionEnv::writeFile(const std::string& path, const std::string& data, bool sync) {
  if (std::error_code ec = check(Op::Write, path)) return ec;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the base runs, so a write the system refuses still counts, while one failed
    // by check does not.
    bytesWritten_[path] += data.size();
    if (sync) ++syncedWrites_[path];
  }
  const std::error_code ec = base_->writeFile(path, data, sync);
  if (!ec) ran(Op::Write, path);
  return ec;
}

void FaultInjectionEnv::tearNextAppend(std::size_t keep, const std::string& pathPart) {
  std::lock_guard<std::mutex> lock(mutex_);
  tears_.push_back({keep, pathPart});
}

// Each tear serves one append. The earliest that matches is used up, those for other paths stay
// queued, and keep is set only when the answer is true.
bool FaultInjectionEnv::torn(const std::string& path, std::size_t& keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = tears_.begin(); it != tears_.end(); ++it) {
    if (path.find(it->pathPart) == std::string::npos) continue;
    keep = it->keep;
    tears_.erase(it);
    return true;
  }
  return false;
}

std::error_code FaultInjectionEnv::appendFile(const std::string& path, const std::string& data) {
  if (std::error_code ec = check(Op::Append, path)) return ec;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The full size counts even when a tear follows: 100 bytes torn at 10 add 100.
    bytesWritten_[path] += data.size();
  }
  std::size_t keep = 0;
  if (torn(path, keep)) {
    // The kept bytes really go into the file. A keep beyond the end of data writes all of it, and
    // the call fails all the same.
    base_->appendFile(path, data.substr(0, keep));
    return std::make_error_code(std::errc::interrupted);
  }
  const std::error_code ec = base_->appendFile(path, data);
  if (!ec) ran(Op::Append, path);
  return ec;
}

std::error_code FaultInjectionEnv::appendRange(const std::string& from, std::uint64_t offset, std::uint64_t length,
                                               const std::string& to, bool sync) {
  // The source is checked as a Read and then the target as an Append; a fault on the first returns
  // before the second is counted.
  if (std::error_code ec = check(Op::Read, from)) return ec;
  if (std::error_code ec = check(Op::Append, to)) return ec;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t size = 0;
    // Only what the source holds past offset counts: 100 bytes read from 80 with length 50 add
    // min(20, 50) = 20. The size is asked of base_, because this object's own fileSize would count
    // a Stat call and lock mutex_ a second time.
    if (!base_->fileSize(from, size) && size > offset) bytesWritten_[to] += std::min(size - offset, length);
    if (sync) ++syncedWrites_[to];
  }
  std::size_t keep = 0;
  if (torn(to, keep)) {
    // The shorter of length and keep is appended, without sync.
    base_->appendRange(from, offset, std::min<std::uint64_t>(length, keep), to, false);
    return std::make_error_code(std::errc::interrupted);
  }
  const std::error_code ec = base_->appendRange(from, offset, length, to, sync);
  if (!ec) ran(Op::Append, to);
  return ec;
}

// Checked as a Write of the target, so Append faults and tears do not touch it. From offset 30, a
// source of 100 bytes adds 70 to the count.
std::error_code FaultInjectionEnv::copyTail(const std::string& from, std::uint64_t offset, const std::string& to,
                                            bool sync) {
  if (std::error_code ec = check(Op::Read, from)) return ec;
  if (std::error_code ec = check(Op::Write, to)) return ec;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t size = 0;
    if (!base_->fileSize(from, size) && size > offset) bytesWritten_[to] += size - offset;
    if (sync) ++syncedWrites_[to];
  }
  const std::error_code ec = base_->copyTail(from, offset, to, sync);
  if (!ec) ran(Op::Write, to);
  return ec;
}

std::error_code FaultInjectionEnv::openAppend(const std::string& path, std::unique_ptr<AppendFile>& file) {
  file.reset();
  if (std::error_code ec = check(Op::Open, path)) return ec;
  return base_->openAppend(path, file);
}

std::error_code FaultInjectionEnv::copyFile(const std::string& from, const std::string& to, bool replace) {
  const std::string paths = from + " -> " + to;
  // Three checks follow in turn, and each is counted only when those before it let the call
  // through.
  if (std::error_code ec = check(Op::Copy, paths)) return ec;
  if (std::error_code ec = check(Op::CopyWrite, paths)) {
    std::string data;
    // An unreadable source, or a target that may not be replaced, is reported ahead of the fault,
    // and the target is then left untouched.
    if (std::error_code read = base_->readFile(from, data)) return read;
    if (!replace && base_->pathExists(to)) return std::make_error_code(std::errc::file_exists);
    // Half of the source, rounded down: 5 bytes leave 2 in the target.
    base_->writeFile(to, data.substr(0, data.size() / 2), false);
    return ec;
  }
  if (std::error_code ec = check(Op::CopyClose, paths)) {
    // The copy is made in full before the error is reported, so the caller sees a failure beside a
    // complete target.
    if (std::error_code copied = base_->copyFile(from, to, replace)) return copied;
    return ec;
  }
  return base_->copyFile(from, to, replace);
}

void FaultInjectionEnv::beforeNextLock(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  // There is a single slot: a second call before the next lockFile replaces the first action.
  beforeLock_ = std::move(action);
}

void FaultInjectionEnv::afterNext(Op op, std::function<void()> action, const std::string& pathPart) {
  std::lock_guard<std::mutex> lock(mutex_);
  after_.push_back(After{op, pathPart, std::move(action)});
}

// The action leaves the list before it runs, so an operation inside it cannot set it off again,
// and it runs with mutex_ released, because a call back into this Env would otherwise block. At
// most one runs for each call: two set for the same spot run on two successive successes.
void FaultInjectionEnv::ran(Op op, const std::string& path) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = after_.begin(); it != after_.end(); ++it) {
      if (it->op != op || path.find(it->pathPart) == std::string::npos) continue;
      action = std::move(it->action);
      after_.erase(it);
      break;
    }
  }
  if (action) action();
}

// The lock of the Env below, its content read and written through the faults.
class FaultInjectionEnv::Lock final : public Env::FileLock {
 public:
  // Keeps a reference to env, so the lock must be gone before the FaultInjectionEnv is.
  Lock(FaultInjectionEnv& env, std::string path, std::unique_ptr<FileLock> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}
  std::error_code readContent(std::string& data) override {
    // Emptied first, so that a fault does not leave older content in data.
    data.clear();
    if (std::error_code ec = env_.check(Op::LockContent, path_)) return ec;
    const std::error_code ec = base_->readContent(data);
    if (!ec) env_.ran(Op::LockContent, path_);
    return ec;
  }
  std::error_code writeContent(const std::string& data) override {
    if (std::error_code ec = env_.check(Op::LockContent, path_)) return ec;
    return base_->writeContent(data);
  }
  bool stillHeld() override { return base_->stillHeld(); }

 protected:
  // Through the lock below, which tells when it no longer counts; a Lock fault fails it.
  std::error_code relock() override {
    if (std::error_code ec = env_.check(Op::Lock, path_)) return ec;
    bool lockedAgain = false;
    // The flag is not passed on; the error alone tells the caller how it went.
    return base_->recheck(lockedAgain);
  }

 private:
  FaultInjectionEnv& env_;
  std::string path_;
  std::unique_ptr<FileLock> base_;
};

std::error_code FaultInjectionEnv::lockFile(const std::string& path, std::unique_ptr<FileLock>& lock) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The swap empties the slot, so the action runs once even if it takes a lock itself. It runs
    // ahead of the check, so a Lock fault does not hold it back.
    action.swap(beforeLock_);
  }
  if (action) action();
  if (std::error_code ec = check(Op::Lock, path)) return ec;
  std::unique_ptr<FileLock> base;
  if (std::error_code ec = base_->lockFile(path, base)) return ec;
  // Set only on success; on failure the caller's lock stays as it was.
  lock.reset(new Lock(*this, path, std::move(base)));
  return {};
}

std::string FaultInjectionEnv::currentDir() { return base_->currentDir(); }

bool FaultInjectionEnv::getEnv(const std::string& name, std::string& value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto set = envSet_.find(name);
    if (set != envSet_.end()) {
      value = set->second;
      return true;
    }
    // An unset name is reported as missing even when the real environment has it, and value is
    // left alone.
    if (envUnset_.count(name) != 0) return false;
  }
  return base_->getEnv(name, value);
}

// Unlike lockFile, this leaves an action set by beforeNextLock waiting.
std::error_code FaultInjectionEnv::tryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (std::error_code ec = check(Op::Lock, path)) return ec;
  std::unique_ptr<FileLock> base;
  if (std::error_code ec = base_->tryLockFile(path, base)) return ec;
  lock.reset(new Lock(*this, path, std::move(base)));
  return {};
}

}  // namespace testing
}  // namespace VLR
