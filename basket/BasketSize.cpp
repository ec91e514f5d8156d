#include "basket/BasketSize.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/RecordFile.h"
#include "platform/FileKit.h"
#include "platform/Log.h"

namespace VLR {

namespace {

// "BASKET-SIZE", the state ('T' trusted, 'C' changing), then in fixed width the bytes, the part
// of them set aside, the moment from which the figure accounts for every change (milliseconds:
// when the walk or the directories' times behind it were taken) and the number of directories;
// then for each directory, the root first, its time (nanoseconds), the bytes of its own files and
// its path below the root ("." for the root, bytes other than letters, digits, ".", "_", "-" and
// "/" as "%XX"). Fixed
// widths: a rewrite after a change of the library's own keeps the length, so it needs no
// truncation; one that is shorter and dies before the truncation leaves a tail that no line reads.
const char kTag[] = "BASKET-SIZE ";
const std::size_t kTagLength = sizeof kTag - 1;
const int kFieldWidth = 20;
// A directory's time moves in steps of the kernel's clock, a few milliseconds, on top of the
// file system's own step: a change within the step of the last one leaves the time as it was.
const std::int64_t kTickNanos = 50LL * 1000 * 1000;
const std::int64_t kSecondNanos = 1000LL * 1000 * 1000;
// A stamp beyond this many milliseconds has no time in nanoseconds: no clock reads it.
const std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max() / 1000000;
// Deep trees are not expected under the basket; the bound keeps a hostile one from exhausting the stack.
const int kMaxDepth = 64;

// A directory of the tree as the line holds it.
struct Listed {
  std::string path;
  std::int64_t nanos = 0;
  std::uint64_t bytes = 0;
};

struct Kept {
  char state = 0;
  std::uint64_t bytes = 0;
  std::uint64_t aside = 0;
  std::uint64_t since = 0;
  std::vector<Listed> directories;
};

// The fixed-width unsigned number at text[at], no larger than max.
bool parseUnsigned(const std::string& text, std::size_t& at, std::uint64_t max, std::uint64_t& value) {
  if (at >= text.size() || text[at] != ' ' || text.size() - at - 1 < kFieldWidth) return false;
  value = 0;
  for (std::size_t i = at + 1; i <= at + kFieldWidth; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (digit > max || value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  at += 1 + kFieldWidth;
  return true;
}

// The fixed-width signed number at text[at]: 20 digits, or "-" and 19.
bool parseSigned(const std::string& text, std::size_t& at, std::int64_t& value) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  if (at + 1 < text.size() && text[at] == ' ' && text[at + 1] == '-') {
    std::string positive = text.substr(at, 1 + kFieldWidth);
    positive[1] = '0';
    std::size_t from = 0;
    std::uint64_t magnitude = 0;
    // The lowest time, -2^63, is the one that has no positive counterpart.
    if (!parseUnsigned(positive, from, static_cast<std::uint64_t>(max) + 1, magnitude)) return false;
    value = magnitude == static_cast<std::uint64_t>(max) + 1 ? std::numeric_limits<std::int64_t>::min()
                                                             : -static_cast<std::int64_t>(magnitude);
    at += 1 + kFieldWidth;
    return true;
  }
  std::uint64_t magnitude = 0;
  if (!parseUnsigned(text, at, static_cast<std::uint64_t>(max), magnitude)) return false;
  value = static_cast<std::int64_t>(magnitude);
  return true;
}

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A directory's path below the root ("corvex.test/"), as the line writes it ("corvex.test").
std::string encodePath(const std::string& path) {
  if (path.empty()) return ".";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (isPlain(path[i]) || c == '/') {
      out += path[i];
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The path at text[at], up to the next space or the line end: components that are plain names
// (no ".", "..", empty name or NUL), or "." for the root.
bool parsePath(const std::string& text, std::size_t& at, std::string& path) {
  if (at >= text.size() || text[at] != ' ') return false;
  const std::size_t end = text.find_first_of(" \n", at + 1);
  if (end == std::string::npos) return false;
  const std::string written = text.substr(at + 1, end - at - 1);
  at = end;
  path.clear();
  if (written == ".") return true;
  std::string component;
  for (std::size_t i = 0; i <= written.size(); ++i) {
    if (i == written.size() || written[i] == '/') {
      if (component.empty() || component == "." || component == "..") return false;
      path += component + "/";
      component.clear();
    } else if (written[i] == '%') {
      const int high = i + 2 < written.size() ? hexValue(written[i + 1]) : -1;
      const int low = i + 2 < written.size() ? hexValue(written[i + 2]) : -1;
      const char c = static_cast<char>(high < 0 || low < 0 ? 0 : high * 16 + low);
      if (c == '\0' || c == '/') return false;
      component += c;
      i += 2;
    } else if (isPlain(written[i])) {
      component += written[i];
    } else {
      return false;
    }
  }
  return true;
}

bool parse(const std::string& text, Kept& kept) {
  if (text.size() < kTagLength + 1 || text.compare(0, kTagLength, kTag) != 0 || text.back() != '\n') return false;
  kept.state = text[kTagLength];
  if (kept.state != 'T' && kept.state != 'C') return false;
  std::size_t at = kTagLength + 1;
  const std::uint64_t any = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t count = 0;
  if (!parseUnsigned(text, at, any, kept.bytes) || !parseUnsigned(text, at, kept.bytes, kept.aside) ||
      !parseUnsigned(text, at, any, kept.since) || !parseUnsigned(text, at, text.size(), count)) {
    return false;
  }
  kept.directories.clear();
  std::set<std::string> seen;
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    Listed directory;
    if (!parseSigned(text, at, directory.nanos) || !parseUnsigned(text, at, kept.bytes - sum, directory.bytes) ||
        !parsePath(text, at, directory.path)) {
      return false;
    }
    // The root comes first, and only there; no directory twice.
    if (directory.path.empty() != (i == 0) || !seen.insert(directory.path).second) return false;
    sum += directory.bytes;
    kept.directories.push_back(std::move(directory));
  }
  // The directories' bytes make up the figure.
  if (sum != kept.bytes) return false;
  return count > 0 && at + 1 == text.size();
}

// The step in which the file system moved a directory's time, read from the time itself: one
// with no sub-second part comes from a file system that keeps whole seconds (two where the time
// is even, as FAT's always are); otherwise the largest power of ten that divides the sub-second
// part (hundreds of nanoseconds on some network file systems, ten milliseconds on exFAT).
std::int64_t stepOf(std::int64_t nanos) {
  const std::int64_t sub = (nanos % kSecondNanos + kSecondNanos) % kSecondNanos;
  if (sub == 0) return nanos / kSecondNanos % 2 == 0 ? 2 * kSecondNanos : kSecondNanos;
  std::int64_t step = 1;
  while (sub % (step * 10) == 0) step *= 10;
  return step;
}

// True when a change made after sinceMillis could not leave the directory's time at nanos.
bool settled(std::int64_t nanos, std::uint64_t sinceMillis) {
  if (sinceMillis > static_cast<std::uint64_t>(kMaxMillis)) return false;
  const std::int64_t since = static_cast<std::int64_t>(sinceMillis) * 1000000;
  return nanos <= since - kTickNanos - stepOf(nanos);
}

bool timeOf(const std::string& dir, std::int64_t& nanos) {
  Env::FileStamp stamp;
  if (Env::get()->fileStamp(dir, stamp)) return false;
  nanos = stamp.modifiedNanos;
  return true;
}

std::string setAsidePath() {
  const std::string root = Basket::getRootBasketDir();
  return Basket::getSetAsideDir().substr(root.size());
}

bool isUnder(const std::string& path, const std::string& dir) { return path.compare(0, dir.size(), dir) == 0; }

// The entries of one directory of the tree: the bytes of its regular files (the lock file left
// out) and the names of its sub-directories. false when it cannot be listed.
bool listDirectory(const std::string& root, const std::string& path, std::uint64_t& bytes,
                   std::vector<std::string>& subdirectories) {
  bytes = 0;
  subdirectories.clear();
  std::vector<Env::DirEntry> entries;
  if (Env::get()->listEntries(root + path, entries)) return false;
  const std::string lock = RecordFile::lockPath(root).substr(root.size());
  for (const Env::DirEntry& entry : entries) {
    if (entry.kind == Env::DirEntry::REGULAR && !(path.empty() && entry.name == lock)) bytes += entry.size;
    if (entry.kind == Env::DirEntry::DIRECTORY) subdirectories.push_back(path + entry.name + "/");
  }
  std::sort(subdirectories.begin(), subdirectories.end());
  return true;
}

struct Tree {
  std::uint64_t bytes = 0;
  std::uint64_t aside = 0;
  std::vector<Listed> directories;
};

// Each directory's time is taken before it is listed: a change made during the walk shows at the
// next pass. A directory that cannot be listed counts nothing; one gone meanwhile is left out (its
// parent's time shows its going), but the root is always watched.
void walkDirectory(const std::string& root, const std::string& path, const std::string& aside, int depth, Tree& tree) {
  std::int64_t nanos = 0;
  if (!timeOf(root + path, nanos) && !path.empty()) return;
  tree.directories.push_back({path, nanos, 0});
  std::uint64_t bytes = 0;
  std::vector<std::string> subdirectories;
  if (!listDirectory(root, path, bytes, subdirectories)) return;
  tree.directories.back().bytes = bytes;
  tree.bytes += bytes;
  if (isUnder(path, aside)) tree.aside += bytes;
  if (depth >= kMaxDepth) return;
  for (const std::string& subdirectory : subdirectories) walkDirectory(root, subdirectory, aside, depth + 1, tree);
}

Tree walk() {
  Tree tree;
  const std::string root = Basket::getRootBasketDir();
  if (!root.empty()) walkDirectory(root, "", setAsidePath(), 0, tree);
  return tree;
}

}  // namespace

BasketSize::BasketSize(Env::FileLock& lock) : lock_(lock) {}

std::uint64_t BasketSize::walkTree() { return walk().bytes; }

std::uint64_t BasketSize::bytes() {
  if (read_) return bytes_;
  read_ = true;
  lockedAgain_ = lock_.timesLockedAgain();
  std::string content;
  Kept kept;
  if (!lock_.readContent(content) && parse(content, kept) && kept.state == 'T') {
    bytes_ = kept.bytes;
    aside_ = kept.aside;
    since_ = kept.since;
    directories_.clear();
    for (auto& directory : kept.directories) {
      directories_.push_back({std::move(directory.path), directory.nanos, directory.bytes});
    }
    if (asideOfDirectories() == kept.aside && confirmDirectories()) return bytes_;
  }
  measureNow();
  return bytes_;
}

std::uint64_t BasketSize::setAsideBytes() {
  bytes();
  return aside_;
}

void BasketSize::measureNow() {
  // A change after a directory was listed is seen only when its time differs from the one kept:
  // the figure is as old as the start of the walk, not its end.
  since_ = Env::get()->nowMillis();
  Tree tree = walk();
  bytes_ = tree.bytes;
  aside_ = tree.aside;
  directories_.clear();
  for (auto& directory : tree.directories) {
    directories_.push_back({std::move(directory.path), directory.nanos, directory.bytes});
  }
  write('T');
}

void BasketSize::begin() {
  bytes();
  write('C');
}

std::uint64_t BasketSize::asideOfDirectories() const {
  const std::string aside = setAsidePath();
  std::uint64_t bytes = 0;
  for (const Directory& directory : directories_) {
    if (isUnder(directory.path, aside)) bytes += directory.bytes;
  }
  return bytes;
}

bool BasketSize::confirmDirectories() {
  const std::string root = Basket::getRootBasketDir();
  const std::uint64_t since = Env::get()->nowMillis();
  bool listed = false;
  for (const Directory& directory : directories_) {
    std::int64_t now = 0;
    if (!timeOf(root + directory.path, now) || now != directory.modifiedNanos) return false;
    if (settled(now, since_)) continue;
    // Changed so shortly before the figure was written that a later change could bear the same
    // time: the directory alone is listed, and must hold what the figure says.
    std::uint64_t bytes = 0;
    std::vector<std::string> subdirectories;
    if (!listDirectory(root, directory.path, bytes, subdirectories) || bytes != directory.bytes) return false;
    for (const std::string& subdirectory : subdirectories) {
      const bool known = std::any_of(directories_.begin(), directories_.end(),
                                     [&subdirectory](const Directory& d) { return d.path == subdirectory; });
      if (!known) return false;
    }
    listed = true;
  }
  // Every directory was settled or has been listed since then: the figure accounts from it.
  if (listed) {
    since_ = since;
    write('T');
  }
  return true;
}

bool BasketSize::followDirectories(std::uint64_t since) {
  const std::string root = Basket::getRootBasketDir();
  const std::string aside = setAsidePath();
  std::vector<std::string> known;
  for (const Directory& directory : directories_) known.push_back(directory.path);
  std::sort(known.begin(), known.end());
  for (Directory& directory : directories_) {
    std::int64_t now = 0;
    if (!timeOf(root + directory.path, now)) return false;
    // What a set-aside moved into an existing file of that directory leaves its time as it was.
    if (now == directory.modifiedNanos && settled(now, since) && !isUnder(directory.path, aside)) continue;
    std::uint64_t bytes = 0;
    std::vector<std::string> subdirectories;
    if (!listDirectory(root, directory.path, bytes, subdirectories) || bytes_ < directory.bytes) return false;
    for (const std::string& subdirectory : subdirectories) {
      if (!std::binary_search(known.begin(), known.end(), subdirectory)) return false;
    }
    for (const std::string& path : known) {
      const bool child = path.size() > directory.path.size() && isUnder(path, directory.path) &&
                         path.find('/', directory.path.size()) == path.size() - 1;
      if (child && !std::binary_search(subdirectories.begin(), subdirectories.end(), path)) return false;
    }
    bytes_ = bytes_ - directory.bytes + bytes;
    directory.bytes = bytes;
    directory.modifiedNanos = now;
  }
  aside_ = asideOfDirectories();
  since_ = since;
  return true;
}

BasketSize::Directory* BasketSize::directoryOf(const std::string& path) {
  const std::string& root = Basket::getRootBasketDir();
  const std::size_t slash = path.rfind('/');
  if (root.empty() || slash == std::string::npos || slash + 1 < root.size() || !isUnder(path, root)) return nullptr;
  const std::string dir = path.substr(root.size(), slash + 1 - root.size());
  Directory* found = nullptr;
  for (Directory& directory : directories_) {
    if (directory.path == dir) {
      found = &directory;
    } else if (path.back() == '/' && directory.path.size() > dir.size() && isUnder(directory.path, dir)) {
      return nullptr;  // a directory's bytes that go deeper than its own files
    }
  }
  return found;
}

void BasketSize::add(std::uint64_t n, const std::string& path) {
  added_ += n;
  if (n > 0) moves_.push_back({path, n, true});
}

void BasketSize::remove(std::uint64_t n, const std::string& path) {
  removed_ += n;
  if (n > 0) moves_.push_back({path, n, false});
}

bool BasketSize::applyMoves() {
  bool attributed = true;
  for (const Move& move : moves_) {
    Directory* directory = directoryOf(move.path);
    if (directory == nullptr || (!move.added && directory->bytes < move.bytes)) {
      attributed = false;
    } else if (move.added) {
      directory->bytes += move.bytes;
    } else {
      directory->bytes -= move.bytes;
    }
  }
  moves_.clear();
  return attributed;
}

void BasketSize::commit(bool directoriesChanged) {
  bytes();
  // Locked again since the read: whoever got in meanwhile moved the figure in a file this pass never
  // read.
  if (lock_.timesLockedAgain() != lockedAgain_) {
    added_ = removed_ = 0;
    moves_.clear();
    measureNow();
    return;
  }
  const bool attributed = applyMoves() && bytes_ + added_ >= removed_;
  bytes_ = bytes_ + added_ - std::min(bytes_ + added_, removed_);
  added_ = removed_ = 0;
  // Each directory that changed, or may still change unseen within the step of its time, is
  // listed after the moment the figure then accounts from.
  if (!attributed || (directoriesChanged && !followDirectories(Env::get()->nowMillis()))) {
    measureNow();
    return;
  }
  aside_ = asideOfDirectories();
  write('T');
}

void BasketSize::write(char state) {
  char head[kTagLength + 2 + 4 * (1 + kFieldWidth) + 1];
  std::snprintf(head, sizeof head, "%s%c %020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64, kTag, state, bytes_,
                aside_, since_, static_cast<std::uint64_t>(directories_.size()));
  std::string record = head;
  for (const Directory& directory : directories_) {
    char time[2 * (1 + kFieldWidth) + 1];
    std::snprintf(time, sizeof time, " %020" PRId64 " %020" PRIu64, directory.modifiedNanos, directory.bytes);
    record += time;
    record += ' ';
    record += encodePath(directory.path);
  }
  record += '\n';
  if (const std::error_code ec = lock_.writeContent(record)) {
    logTrace(WARNING, "Error keeping the basket size: " + ec.message(), "Basket::size");
  }
}

std::uint64_t BasketSize::measure(const std::string& location) {
  std::unique_ptr<Env::FileLock> lock;
  if (!RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location)) return walkTree();
  BasketSize size(*lock);
  return size.bytes();
}

std::uint64_t BasketSize::measureWaiting(const std::string& location) {
  std::unique_ptr<Env::FileLock> lock;
  if (!RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location)) {
    const Tree tree = walk();
    return tree.bytes - tree.aside;
  }
  BasketSize size(*lock);
  return size.bytes() - size.setAsideBytes();
}

void BasketSize::remeasure(const std::string& location) {
  std::unique_ptr<Env::FileLock> lock;
  if (!RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location)) return;
  BasketSize size(*lock);
  size.read_ = true;
  size.measureNow();
}

long BasketSize::follow(const std::string& dir, const std::function<long(Env::FileLock*)>& change,
                        const std::string& location) {
  std::unique_ptr<Env::FileLock> lock;
  if (Basket::getRootBasketDir().empty() || !RecordFile::lockBasket(Basket::getRootBasketDir(), lock, location)) {
    return change(nullptr);
  }
  BasketSize size(*lock);
  size.begin();
  const std::uint64_t before = tools::getDirSize(dir);
  const long rc = change(lock.get());
  size.add(tools::getDirSize(dir), dir);
  size.remove(before, dir);
  size.commit(true);
  return rc;
}

}  // namespace VLR
