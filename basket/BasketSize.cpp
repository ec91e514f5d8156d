#include "basket/BasketSize.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/FailedConnected.h"
#include "basket/RecordFile.h"
#include "platform/FileKit.h"
#include "platform/Log.h"

namespace VLR {

namespace {

// "BASKET-SIZE", the state ('T' trusted, 'C' changing), then in fixed width the bytes, the times
// of the root, server and snapshot directories (nanoseconds) and when it was written
// (milliseconds): one length, so that rewriting it in place never leaves a tail of an older one.
const char kTag[] = "BASKET-SIZE ";
const std::size_t kTagLength = sizeof kTag - 1;
const std::size_t kFieldWidth = 20;
const std::size_t kFields = 5;
const std::size_t kRecordLength = kTagLength + 1 + kFields * (1 + kFieldWidth) + 1;
// Directory times come from a clock that moves in ticks of a few milliseconds: a change within
// the tick of the last one leaves the time as it was. A figure written this long after its
// directories last changed cannot miss one.
const std::int64_t kSettledNanos = 50LL * 1000 * 1000;
const std::uint64_t kMaxMillis = 1ULL << 53;

struct Kept {
  char state = 0;
  std::uint64_t fields[kFields] = {};
};

bool parse(const std::string& text, Kept& kept) {
  if (text.size() != kRecordLength || text.compare(0, kTagLength, kTag) != 0 || text.back() != '\n') return false;
  kept.state = text[kTagLength];
  std::size_t at = kTagLength + 1;
  for (std::uint64_t& field : kept.fields) {
    if (text[at] != ' ') return false;
    field = 0;
    for (std::size_t i = 1; i <= kFieldWidth; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return false;
      field = field * 10 + static_cast<std::uint64_t>(c - '0');
    }
    at += 1 + kFieldWidth;
  }
  return kept.state == 'T' || kept.state == 'C';
}

// The lock file's bytes when its content cannot be read.
std::uint64_t lockFileBytes() {
  std::uint64_t bytes = 0;
  return Env::get()->fileSize(RecordFile::lockPath(Basket::getRootBasketDir()), bytes) ? 0 : bytes;
}

std::int64_t timeOf(const std::string& dir) {
  Env::FileStamp stamp;
  return Env::get()->fileStamp(dir, stamp) ? 0 : stamp.modifiedNanos;
}

}  // namespace

BasketSize::BasketSize(Env::FileLock& lock) : lock_(lock) {}

BasketSize::Times BasketSize::directoryTimes() {
  Times times;
  times.root = timeOf(Basket::getRootBasketDir());
  times.server = timeOf(Basket::getBasketDir());
  times.snapshots = timeOf(FailedConnected::getSnapshotDir());
  return times;
}

std::uint64_t BasketSize::walk(std::uint64_t lockBytes) {
  const std::uint64_t total = tools::getDirSize(Basket::getRootBasketDir());
  return total > lockBytes ? total - lockBytes : 0;
}

std::uint64_t BasketSize::walkTree() { return walk(lockFileBytes()); }

std::uint64_t BasketSize::bytes() {
  if (read_) return bytes_;
  read_ = true;
  std::string content;
  const bool readable = !lock_.readContent(content);
  times_ = directoryTimes();
  Kept kept;
  if (readable && parse(content, kept) && kept.state == 'T') {
    const Times times = {static_cast<std::int64_t>(kept.fields[1]), static_cast<std::int64_t>(kept.fields[2]),
                         static_cast<std::int64_t>(kept.fields[3])};
    // A stamp beyond any clock's reading is as good as none.
    const std::int64_t written = kept.fields[4] < kMaxMillis ? static_cast<std::int64_t>(kept.fields[4]) * 1000000 : 0;
    const std::int64_t latest = std::max(times.root, std::max(times.server, times.snapshots));
    if (times == times_ && written - latest >= kSettledNanos) {
      bytes_ = kept.fields[0];
      return bytes_;
    }
  }
  measureNow(readable ? content.size() : lockFileBytes());
  return bytes_;
}

void BasketSize::measureNow(std::uint64_t lockBytes) {
  // The times are taken before the walk: a change made during it shows at the next pass.
  times_ = directoryTimes();
  bytes_ = walk(lockBytes);
  write('T');
}

void BasketSize::begin() {
  bytes();
  write('C');
}

void BasketSize::commit(bool directoriesChanged) {
  bytes();
  bytes_ += added_;
  bytes_ -= std::min(bytes_, removed_);
  added_ = removed_ = 0;
  if (directoriesChanged) times_ = directoryTimes();
  write('T');
}

void BasketSize::write(char state) {
  char record[kRecordLength + 1];
  std::snprintf(record, sizeof record, "%s%c %020llu %020llu %020llu %020llu %020llu\n", kTag, state,
                static_cast<unsigned long long>(bytes_), static_cast<unsigned long long>(times_.root),
                static_cast<unsigned long long>(times_.server), static_cast<unsigned long long>(times_.snapshots),
                static_cast<unsigned long long>(Env::get()->nowMillis()));
  if (const std::error_code ec = lock_.writeContent(std::string(record, kRecordLength))) {
    logTrace(WARNING, "Error keeping the basket size: " + ec.message(), "Basket::size");
  }
}

std::uint64_t BasketSize::measure(const std::string& location) {
  std::unique_ptr<Env::FileLock> lock;
  if (!RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location)) return walkTree();
  BasketSize size(*lock);
  return size.bytes();
}

void BasketSize::remeasure(const std::string& location) {
  std::unique_ptr<Env::FileLock> lock;
  if (!RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location)) return;
  BasketSize size(*lock);
  size.read_ = true;
  std::string content;
  size.measureNow(lock->readContent(content) ? lockFileBytes() : content.size());
}

long BasketSize::follow(const std::string& dir, const std::function<long()>& change, const std::string& location) {
  std::unique_ptr<Env::FileLock> lock;
  if (Basket::getRootBasketDir().empty() || !RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location)) {
    return change();
  }
  BasketSize size(*lock);
  size.begin();
  const std::uint64_t before = tools::getDirSize(dir);
  const long rc = change();
  size.add(tools::getDirSize(dir));
  size.remove(before);
  size.commit(true);
  return rc;
}

}  // namespace VLR
