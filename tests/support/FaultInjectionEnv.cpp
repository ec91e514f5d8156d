#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace testing {

FaultInjectionEnv::FaultInjectionEnv() : base_(Env::Default()), previous_(Env::get()) { Env::set(this); }

FaultInjectionEnv::~FaultInjectionEnv() { Env::set(previous_ == Env::Default() ? nullptr : previous_); }

void FaultInjectionEnv::failNth(Op op, int nth, std::errc error, const std::string& pathPart) {
  std::lock_guard<std::mutex> lock(mutex_);
  Fault fault;
  fault.nth = nth;
  fault.error = error;
  fault.pathPart = pathPart;
  faults_.emplace(op, fault);
}

void FaultInjectionEnv::failAlways(Op op, std::errc error, const std::string& pathPart) {
  failNth(op, 0, error, pathPart);
}

void FaultInjectionEnv::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

int FaultInjectionEnv::calls(Op op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = calls_.find(op);
  return found == calls_.end() ? 0 : found->second;
}

void FaultInjectionEnv::setNowMillis(std::uint64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  clockHeld_ = true;
  nowMillis_ = millis;
}

void FaultInjectionEnv::advanceMillis(std::uint64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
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
  envSet_.erase(name);
  envUnset_[name] = true;
}

std::error_code FaultInjectionEnv::check(Op op, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[op];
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
    if (clockHeld_) return static_cast<std::int64_t>(nowMillis_ / 1000);
  }
  return base_->nowSeconds();
}

bool FaultInjectionEnv::fileExists(const std::string& path) { return base_->fileExists(path); }
bool FaultInjectionEnv::pathExists(const std::string& path) { return base_->pathExists(path); }
bool FaultInjectionEnv::isDirectory(const std::string& path) { return base_->isDirectory(path); }
bool FaultInjectionEnv::isRegularFile(const std::string& path) { return base_->isRegularFile(path); }
bool FaultInjectionEnv::isSymlink(const std::string& path) { return base_->isSymlink(path); }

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
  return base_->removeAll(path);
}

std::error_code FaultInjectionEnv::deleteFile(const std::string& path) {
  if (std::error_code ec = check(Op::Delete, path)) return ec;
  return base_->deleteFile(path);
}

std::error_code FaultInjectionEnv::rename(const std::string& from, const std::string& to, bool replace) {
  if (std::error_code ec = check(Op::Rename, from + " -> " + to)) return ec;
  return base_->rename(from, to, replace);
}

std::error_code FaultInjectionEnv::listDir(const std::string& path, std::vector<std::string>& names) {
  if (std::error_code ec = check(Op::List, path)) return ec;
  return base_->listDir(path, names);
}

std::error_code FaultInjectionEnv::fileSize(const std::string& path, std::uint64_t& size) {
  return base_->fileSize(path, size);
}

void FaultInjectionEnv::setAvailableSpace(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  spaceFaked_ = true;
  availableSpace_ = bytes;
}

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
  held.reset();
  if (std::error_code ec = check(Op::Read, path)) return ec;
  return base_->readAndHold(path, data, held);
}

std::error_code FaultInjectionEnv::readChunks(const std::string& path,
                                              const std::function<bool(const char*, std::size_t)>& consume) {
  if (std::error_code ec = check(Op::Read, path)) return ec;
  return base_->readChunks(path, consume);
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
    bytesWritten_[path] += data.size();
    if (sync) ++syncedWrites_[path];
  }
  return base_->writeFile(path, data, sync);
}

std::error_code FaultInjectionEnv::appendFile(const std::string& path, const std::string& data) {
  if (std::error_code ec = check(Op::Append, path)) return ec;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesWritten_[path] += data.size();
  }
  return base_->appendFile(path, data);
}

std::error_code FaultInjectionEnv::copyFile(const std::string& from, const std::string& to, bool replace) {
  const std::string paths = from + " -> " + to;
  if (std::error_code ec = check(Op::Copy, paths)) return ec;
  if (std::error_code ec = check(Op::CopyWrite, paths)) {
    std::string data;
    if (std::error_code read = base_->readFile(from, data)) return read;
    if (!replace && base_->pathExists(to)) return std::make_error_code(std::errc::file_exists);
    base_->writeFile(to, data.substr(0, data.size() / 2), false);
    return ec;
  }
  if (std::error_code ec = check(Op::CopyClose, paths)) {
    if (std::error_code copied = base_->copyFile(from, to, replace)) return copied;
    return ec;
  }
  return base_->copyFile(from, to, replace);
}

void FaultInjectionEnv::beforeNextLock(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex_);
  beforeLock_ = std::move(action);
}

std::error_code FaultInjectionEnv::lockFile(const std::string& path, std::unique_ptr<FileLock>& lock) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    action.swap(beforeLock_);
  }
  if (action) action();
  if (std::error_code ec = check(Op::Lock, path)) return ec;
  return base_->lockFile(path, lock);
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
    if (envUnset_.count(name) != 0) return false;
  }
  return base_->getEnv(name, value);
}

}  // namespace testing
}  // namespace VLR
