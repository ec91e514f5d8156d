#include "basket/RecordFile.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"

namespace VLR {

namespace {
// Beside the server directories, under a name no server name can take.
const char* const kLockFileName = "|BASKET.lock";
}  // namespace

std::string RecordFile::lockPath(const std::string& rootDir) { return rootDir + kLockFileName; }

bool RecordFile::lockBasket(const std::string& rootDir, std::unique_ptr<Env::FileLock>& lock,
                            const std::string& location) {
  const std::string path = lockPath(rootDir);
  if (const std::error_code ec = Env::get()->lockFile(path, lock)) {
    logTrace(WARNING, "Error locking <" + path + ">: " + ec.message(), location);
    return false;
  }
  return true;
}

long RecordFile::readLines(const std::string& path, unsigned long budget, Taken& taken) {
  taken = Taken();
  Env* env = Env::get();
  if (!env->fileExists(path)) return NOT_FOUND;
  std::string pending;
  const std::error_code ec = env->readChunks(path, [&](const char* data, std::size_t size) {
    std::size_t from = 0;
    while (from < size) {
      const char* end = static_cast<const char*>(std::char_traits<char>::find(data + from, size - from, '\n'));
      if (end == nullptr) {
        pending.append(data + from, size - from);
        // A line that already exceeds what is left (and a "\r") can never fit: stop reading.
        if (pending.size() > budget - taken.bytes + 1) {
          taken.cut = true;
          return false;
        }
        return true;
      }
      pending.append(data + from, static_cast<std::size_t>(end - (data + from)));
      from = static_cast<std::size_t>(end - data) + 1;
      std::string line = pending;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > budget - taken.bytes) {
        taken.cut = true;
        return false;
      }
      taken.bytes += static_cast<unsigned long>(line.size());
      taken.prefix += pending;
      taken.prefix += '\n';
      taken.lines.push_back(std::move(line));
      pending.clear();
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

long RecordFile::removePrefix(const std::string& path, const std::string& prefix, bool& deleted) {
  deleted = false;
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
  if (ec) return ec.value() == ENOENT && prefix.empty() ? OK : (ec.value() == ENOENT ? NOT_FOUND : ERROR_FILE_OPENING);
  if (differs || matched < prefix.size()) return NOT_FOUND;
  if (!more) {
    if (Env::get()->deleteFile(path)) return ERROR_FILE_WRITING;
    deleted = true;
    return OK;
  }
  if (prefix.empty()) return OK;
  return tools::cutFileHead(path, prefix.size()) == OK ? OK : ERROR_FILE_WRITING;
}

long RecordFile::merge(const std::string& older, const std::string& newer) {
  Env* env = Env::get();
  std::string merged;
  std::string recent;
  if (env->readFile(older, merged) || env->readFile(newer, recent)) return ERROR_FILE_OPENING;
  if (!merged.empty() && merged.back() != '\n') merged += '\n';
  merged += recent;
  if (tools::writeFileAtomic(newer, merged) != OK) return ERROR_FILE_WRITING;
  return env->deleteFile(older) ? ERROR_FILE_WRITING : OK;
}

}  // namespace VLR
