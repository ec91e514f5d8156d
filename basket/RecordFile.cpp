#include "basket/RecordFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"

namespace VLR {

namespace {

// Beside the server directories, under names no server name can take.
const char* const kLockFileName = "|BASKET.lock";
const char* const kSendLockFileName = "|SEND.lock";

bool takeLock(const std::string& path, std::unique_ptr<Env::FileLock>& lock, const std::string& location) {
  if (const std::error_code ec = Env::get()->lockFile(path, lock)) {
    logTrace(WARNING, "Error locking <" + path + ">: " + ec.message(), location);
    return false;
  }
  return true;
}

}  // namespace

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

long RecordFile::removePrefix(const std::string& path, const std::string& prefix, bool& deleted,
                              std::error_code& error) {
  deleted = false;
  error.clear();
  // Compared a chunk at a time: the read stops at a difference or once it shows what follows.
  std::size_t matched = 0;
  bool differs = false;
  bool more = false;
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
  if (ec) {
    if (ec.value() != ENOENT) error = ec;
    return ec.value() == ENOENT && prefix.empty() ? OK : (ec.value() == ENOENT ? NOT_FOUND : ERROR_FILE_OPENING);
  }
  if (differs || matched < prefix.size()) return NOT_FOUND;
  if (!more) {
    if ((error = Env::get()->deleteFile(path))) return ERROR_FILE_WRITING;
    deleted = true;
    return OK;
  }
  if (prefix.empty()) return OK;
  return tools::cutFileHead(path, prefix.size(), error) == OK ? OK : ERROR_FILE_WRITING;
}

long RecordFile::setAside(const std::string& path, const std::string& aside, unsigned long& moved, Failure& failure) {
  moved = 0;
  failure = Failure();
  Env* env = Env::get();
  std::string content;
  if ((failure.error = env->readFile(path, content))) {
    failure.path = path;
    return ERROR_FILE_OPENING;
  }
  std::string kept;
  std::string away;
  std::string::size_type from = 0;
  for (std::string::size_type end; (end = content.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string::size_type length = end - from;
    if (length > 0 && content[end - 1] == '\r') --length;
    if (length > kMaxLineBytes) {
      away.append(content, from, end + 1 - from);
      ++moved;
    } else {
      kept.append(content, from, end + 1 - from);
    }
  }
  // An unended last line is no record yet: it stays where its writer left it.
  kept.append(content, from, std::string::npos);
  if (moved == 0) return OK;
  // The copy goes first: a failure after it leaves the line in both places, never in neither.
  env->createDir(tools::dirName(aside));
  if ((failure.error = env->appendFile(aside, away))) {
    failure.path = aside;
    moved = 0;
    return ERROR_FILE_WRITING;
  }
  failure.path = path;
  if (kept.empty()) {
    failure.error = env->deleteFile(path);
  } else {
    tools::writeFileAtomic(path, kept, failure.error);
  }
  if (failure.error) return ERROR_FILE_WRITING;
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
