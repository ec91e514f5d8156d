#include "basket/RecordFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ToolsConstants.h"

namespace VLR {

namespace {

// Beside the server directories, under names no server name can take.
const char* const kLockFileName = "|BASKET.lock";
const char* const kSendLockFileName = "|SEND.lock";
// Records no frame may carry, kept for a person to read; a name no server name can take.
const char* const kSetAsideDirName = "|set-aside";

bool takeLock(const std::string& path, std::unique_ptr<Env::FileLock>& lock, const std::string& location) {
  if (const std::error_code ec = Env::get()->lockFile(path, lock)) {
    logTrace(WARNING, "Error locking <" + path + ">: " + ec.message(), location);
    return false;
  }
  return true;
}

// Whether the file begins with prefix, and whether more follows it. Compared a chunk at a time:
// the read stops at a difference or once it shows what follows.
std::error_code readHead(const std::string& path, const std::string& prefix, bool& begins, bool& more) {
  std::size_t matched = 0;
  bool differs = false;
  more = false;
  const std::error_code ec = Env::get()->readChunks(path, [&](const char* data, std::size_t size) {
    const std::size_t part = std::min(size, prefix.size() - matched);
    if (prefix.compare(matched, part, data, part) != 0) {
      differs = true;
      return false;
    }
    matched += part;
    more = size > part;
    return !more;
  });
  begins = !ec && !differs && matched == prefix.size();
  return ec;
}

}  // namespace

bool RecordFile::beginsWith(const std::string& path, const std::string& prefix) {
  bool begins = false;
  bool more = false;
  return !readHead(path, prefix, begins, more) && begins;
}

std::string RecordFile::lockPath(const std::string& rootDir) { return rootDir + kLockFileName; }

bool RecordFile::lockBasket(const std::string& rootDir, std::unique_ptr<Env::FileLock>& lock,
                            const std::string& location) {
  return takeLock(lockPath(rootDir), lock, location);
}

bool RecordFile::lockSending(const std::string& rootDir, std::unique_ptr<Env::FileLock>& lock,
                             const std::string& location) {
  return takeLock(rootDir + kSendLockFileName, lock, location);
}

void RecordFile::pruneEmptyDirectories(const std::string& rootDir, const std::string& location) {
  // Under the writers' lock: a writer that finds its directory gone makes it again and appends
  // while holding the lock, so no directory goes between its making and the append.
  std::unique_ptr<Env::FileLock> lock;
  lockBasket(rootDir, lock, location);
  tools::deleteEmptySubdirectories(rootDir);
}

long RecordFile::readLines(const std::string& path, unsigned long budget, Taken& taken) {
  taken = Taken();
  Env* env = Env::get();
  if (!env->fileExists(path)) return NOT_FOUND;
  std::string pending;       // the current line's bytes while it may still fit
  std::uint64_t length = 0;  // the current line's length so far
  char last = 0;             // its last byte so far: a "\r" before the "\n" is not part of the record
  bool tooLong = false;      // it no longer fits: only its length is followed, to its end
  const std::error_code ec = env->readChunks(path, [&](const char* data, std::size_t size) {
    std::size_t from = 0;
    while (from < size) {
      const char* start = data + from;
      const char* end = static_cast<const char*>(std::char_traits<char>::find(start, size - from, '\n'));
      const std::size_t piece = end == nullptr ? size - from : static_cast<std::size_t>(end - start);
      if (piece > 0) {
        length += piece;
        last = start[piece - 1];
      }
      if (!tooLong && length > budget - taken.bytes + 1) {
        tooLong = true;
        std::string().swap(pending);
      } else if (!tooLong) {
        pending.append(start, piece);
      }
      if (end == nullptr) return true;
      from += piece + 1;
      const std::uint64_t record = length - (last == '\r' ? 1 : 0);
      if (tooLong || record > budget - taken.bytes) {
        if (record > kMaxLineBytes) {
          taken.oversized = true;
        } else {
          taken.cut = true;
        }
        return false;
      }
      std::string line = pending;
      if (last == '\r') line.pop_back();
      taken.bytes += static_cast<unsigned long>(line.size());
      taken.prefix += pending;
      taken.prefix += '\n';
      taken.lines.push_back(std::move(line));
      pending.clear();
      length = 0;
      last = 0;
    }
    return true;
  });
  if (ec) {
    taken = Taken();
    return ERROR_FILE_OPENING;
  }
  return OK;
}

unsigned long RecordFile::countLines(const std::string& path) {
  unsigned long count = 0;
  const std::error_code ec = Env::get()->readChunks(path, [&count](const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') ++count;
    }
    return true;
  });
  return ec ? 0 : count;
}

long RecordFile::removePrefix(const std::string& path, const std::string& prefix, bool& deleted, std::error_code& error,
                              Env::FileLock* lock) {
  deleted = false;
  error.clear();
  for (;;) {
    bool begins = false;
    bool more = false;
    const std::error_code ec = readHead(path, prefix, begins, more);
    if (ec) {
      if (ec.value() != ENOENT) error = ec;
      return ec.value() == ENOENT && prefix.empty() ? OK : (ec.value() == ENOENT ? NOT_FOUND : ERROR_FILE_OPENING);
    }
    if (!begins) return NOT_FOUND;
    if (!more) {
      // A writer let in through a new lock file may have appended since the read: compared anew.
      error = tools::lockStillCounts(lock);
      if (error == std::errc::resource_unavailable_try_again) {
        error.clear();
        continue;
      }
      if (error || (error = Env::get()->deleteFile(path))) return ERROR_FILE_WRITING;
      deleted = true;
      return OK;
    }
    if (prefix.empty()) return OK;
    if (tools::cutFileHead(path, prefix.size(), error, lock) == OK) return OK;
    // Locked again: a writer may have appended, another purge cut the head. Compared anew.
    if (error != std::errc::resource_unavailable_try_again) return ERROR_FILE_WRITING;
    error.clear();
  }
}

std::string RecordFile::asideDir(const std::string& rootDir) {
  return rootDir + kSetAsideDirName + tools::PATH_SEPARATOR;
}

std::string RecordFile::asidePath(const std::string& rootDir, const std::string& path) {
  return asideDir(rootDir) + path.substr(rootDir.size());
}

long RecordFile::setAside(const std::string& path, const std::string& aside, bool unended, Moved& moved,
                          Failure& failure, Env::FileLock* lock) {
  moved = Moved();
  failure = Failure();
  Env* env = Env::get();
  // One pass finds the lines that go (offset, length with the line end); the copies then read the
  // file again a piece at a time, so that no line, however long, is held whole.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> away;
  std::uint64_t at = 0;         // the offset of the next chunk
  std::uint64_t lineStart = 0;  // where the current line starts
  char last = 0;                // the byte before the current position
  failure.error = env->readChunks(path, [&](const char* data, std::size_t size) {
    for (std::size_t from = 0; from < size;) {
      const char* found = static_cast<const char*>(std::char_traits<char>::find(data + from, size - from, '\n'));
      if (found == nullptr) break;
      const std::size_t i = static_cast<std::size_t>(found - data);
      const char before = i > 0 ? data[i - 1] : last;
      const std::uint64_t end = at + i;
      const std::uint64_t length = end - lineStart - (end > lineStart && before == '\r' ? 1 : 0);
      if (length > kMaxLineBytes) away.emplace_back(lineStart, end + 1 - lineStart);
      lineStart = end + 1;
      from = i + 1;
    }
    if (size > 0) last = data[size - 1];
    at += size;
    return true;
  });
  if (failure.error) {
    failure.path = path;
    return ERROR_FILE_OPENING;
  }
  // An unended last line is no record: without unended it stays where its writer left it.
  const bool fragment = unended && lineStart < at;
  if (away.empty() && !fragment) return OK;

  // The copy goes first: a failure after it leaves the line in both places, never in neither.
  failure.path = aside;
  env->createDir(tools::dirName(aside));
  std::uint64_t asideSize = 0;
  if (!env->fileSize(aside, asideSize) && asideSize > 0) {
    std::string end;
    if ((failure.error = env->readRange(aside, asideSize - 1, 1, end))) return ERROR_FILE_WRITING;
    if (end != "\n") {
      if ((failure.error = env->appendFile(aside, "\n"))) return ERROR_FILE_WRITING;
      moved.copied += 1;
    }
  }
  for (const auto& line : away) {
    if ((failure.error = env->appendRange(path, line.first, line.second, aside, false))) return ERROR_FILE_WRITING;
    moved.copied += line.second;
  }
  if (fragment) {
    if ((failure.error = env->appendRange(path, lineStart, at - lineStart, aside, false))) return ERROR_FILE_WRITING;
    moved.copied += at - lineStart;
    if ((failure.error = env->appendFile(aside, "\n"))) return ERROR_FILE_WRITING;
    moved.copied += 1;
    away.emplace_back(lineStart, at - lineStart);
  }

  // What stays: the pieces between those that went; the last runs to the file's end as it is then.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
  std::uint64_t from = 0;
  std::uint64_t removed = 0;
  for (const auto& line : away) {
    if (line.first > from) kept.emplace_back(from, line.first - from);
    from = line.first + line.second;
    removed += line.second;
  }
  if (!fragment) kept.emplace_back(from, UINT64_MAX);
  failure.path = path;
  std::uint64_t now = 0;
  const bool nothingLeft = !env->fileSize(path, now) && now == removed;
  // Another process let in through a new lock file may have appended to the file or rewritten it:
  // once locked again the file stays as it is, and the lines copied are in both places until the
  // next set-aside.
  if (nothingLeft) failure.error = tools::lockStillCounts(lock);
  if (failure.error) return ERROR_FILE_WRITING;
  if (nothingLeft) {
    failure.error = env->deleteFile(path);
  } else {
    tools::keepPieces(path, kept, failure.error, lock);
  }
  if (failure.error) return ERROR_FILE_WRITING;
  moved.lines = static_cast<unsigned long>(away.size());
  moved.removed = removed;
  failure.path.clear();
  return OK;
}

long RecordFile::merge(const std::string& older, const std::string& newer, Failure& failure) {
  Env* env = Env::get();
  std::string merged;
  std::string recent;
  failure = Failure();
  if ((failure.error = env->readFile(older, merged))) {
    failure.path = older;
    return ERROR_FILE_OPENING;
  }
  if ((failure.error = env->readFile(newer, recent))) {
    failure.path = newer;
    return ERROR_FILE_OPENING;
  }
  if (!merged.empty() && merged.back() != '\n') merged += '\n';
  merged += recent;
  if (tools::writeFileAtomic(newer, merged, failure.error) != OK) {
    failure.path = newer;
    return ERROR_FILE_WRITING;
  }
  if ((failure.error = env->deleteFile(older))) {
    failure.path = older;
    return ERROR_FILE_WRITING;
  }
  return OK;
}

}  // namespace VLR
