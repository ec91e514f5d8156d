/*
 * Carries out file and directory requests through the Env object and turns the error codes it
 * answers into the library's result codes. The operations that replace a file's content meet in
 * replaceThrough: new bytes go to a temporary file beside the target, a lock held by the caller is
 * checked again, and a rename puts the result in place. The temporary name carries the writer's
 * process id, by which the clean-up pass tells a dead process's leftovers from work in progress.
 * temporaryNameBeside builds that name and writerOf parses it, so the two must change together.
 */
#include "platform/FileKit.h"

#include <signal.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/Log.h"
#include "platform/ToolsConstants.h"

namespace VLR {
namespace tools {
namespace {

// 4294967295, the largest value that fits where unsigned long has 32 bits.
const std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
// The "|" is a character isPlainComponent refuses, so a name that passed that check cannot hold
// this mark.
const char kTemporaryMark[] = "|tmp-";
const std::size_t kUuidLength = 36;

void warn(const std::string& location, const std::string& message, const std::error_code& ec) {
  logTrace(WARNING, message + ": " + ec.message(), "tools::" + location);
}

// Sums recursively. A file that cannot be measured, a directory that cannot be listed and anything
// that is neither count 0, so an error lowers the total and does not stop the walk.
std::uint64_t treeSize(Env* env, const std::string& path, int depth) {
  if (env->isRegularFile(path)) {
    std::uint64_t size = 0;
    return env->fileSize(path, size) ? 0 : size;
  }
  // Deep trees are not expected under the library's directories; the bound keeps a hostile
  // one from exhausting the stack.
  if (!env->isDirectory(path) || depth > 64) return 0;
  std::vector<std::string> names;
  if (env->listDir(path, names)) return 0;
  std::uint64_t total = 0;
  for (const std::string& name : names) {
    total += treeSize(env, joinPath(path, name), depth + 1);
    // Stops early once the bound is reached: 3000000000 + 2000000000 gives 5000000000, answered as
    // 4294967295 without visiting the remaining names.
    if (total >= kMaxCount) return kMaxCount;
  }
  return total;
}

// Answers true when the directory's tree holds no file; removes every such sub-directory.
bool pruneEmpty(Env* env, const std::string& dir, bool removeSelf, int depth) {
  // A directory that cannot be listed, or lies too deep, counts as not empty, which keeps its
  // parents in place too.
  std::vector<std::string> names;
  if (depth > 64 || env->listDir(dir, names)) return false;
  bool empty = true;
  for (const std::string& name : names) {
    const std::string child = joinPath(dir, name);
    if (env->isDirectory(child)) {
      // The loop goes on after a non-empty child, so its siblings are still pruned. With a/b empty
      // and a file a/c, b is removed and a stays.
      if (!pruneEmpty(env, child, true, depth + 1)) empty = false;
    } else {
      empty = false;
    }
  }
  if (empty && removeSelf) {
    const std::error_code ec = env->removeDir(dir);
    if (ec) {
      warn("deleteEmptySubdirectories", "Error removing directory <" + dir + ">", ec);
      // The directory still exists, so the parent must not be taken for empty.
      return false;
    }
  }
  return empty;
}

// Called when a rename answered cross_device_link. The copy goes beside the destination, so the
// final rename stays within one directory and readers there never see a half-written file. The
// source is deleted last: a failed copy or rename leaves it as it was, and ec keeps the reason.
long moveAcrossFileSystems(Env* env, const std::string& from, const std::string& to, std::error_code& ec) {
  const std::string temp = temporaryNameBeside(to);
  ec = env->copyFile(from, temp, false);
  if (!ec) ec = env->rename(temp, to, true);
  if (ec) {
    env->deleteFile(temp);
    warn("renameFile", "Error moving <" + from + "> to <" + to + ">", ec);
    return ERROR_FILE_WRITING;
  }
  env->deleteFile(from);
  return OK;
}

// The process id in a temporary name, 0 when the name is none.
long writerOf(const std::string& name) {
  // Takes the last mark, because the part before it is a free file name that may hold the same
  // text. A mark at position 0 has no file name before it and is refused.
  const std::string::size_type mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0) return 0;
  const std::string::size_type start = mark + sizeof(kTemporaryMark) - 1;
  const std::string::size_type dash = name.find('-', start);
  // At most nine digits are taken, so the value stays below 1000000000 and cannot overflow a
  // 32-bit long. For "a.txt|tmp-123-" plus an identifier, mark is 5, start is 10 and dash is 13,
  // which leaves three digits.
  if (dash == std::string::npos || dash == start || dash - start > 9) return 0;
  if (name.size() - dash - 1 != kUuidLength) return 0;
  long pid = 0;
  for (std::string::size_type i = start; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  for (std::string::size_type i = dash + 1; i < name.size(); ++i) {
    const char c = name[i];
    const std::string::size_type at = i - dash - 1;
    // Hyphens of the 8-4-4-4-12 grouping: 8, then 8+1+4 = 13, then 18 and 23. The other places
    // must hold lowercase hex digits, as uuid_unparse_lower writes them.
    const bool hyphen = at == 8 || at == 13 || at == 18 || at == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  return pid;
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. EPERM means it
// exists but belongs to someone else, so it counts as running. The pid must be positive, since
// kill gives 0 and negative values the meaning of process groups.
bool processRunning(long pid) {
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Declared ahead because this function and removeLeftovers call each other, one level deeper each
// time.
void removeListedLeftovers(Env* env, const std::string& dir, std::vector<Env::DirEntry>& entries, int depth);

// Reports only the failure to list dir itself; deletions that fail further down are logged and do
// not change the answer.
std::error_code removeLeftovers(Env* env, const std::string& dir, int depth) {
  std::vector<Env::DirEntry> entries;
  if (depth > 64) return {};
  if (const std::error_code listed = env->listEntries(dir, entries)) return listed;
  removeListedLeftovers(env, dir, entries, depth);
  return {};
}

// Deletes leftovers and compacts entries in the same pass, keeping the order of the rest. With
// entries x, leftover, y, the third moves to index 1, kept ends at 2 and the resize drops the
// tail.
void removeListedLeftovers(Env* env, const std::string& dir, std::vector<Env::DirEntry>& entries, int depth) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Env::DirEntry& entry = entries[i];
    bool removed = false;
    const std::string path = joinPath(dir, entry.name);
    if (entry.kind == Env::DirEntry::DIRECTORY) {
      // The result is dropped on purpose of the loop's progress: an unreadable sub-directory does
      // not stop the clean-up of its siblings.
      removeLeftovers(env, path, depth + 1);
    } else {
      const long pid = writerOf(entry.name);
      // All three conditions are needed: a name that parses, a regular file, and a writer that is
      // gone. A running process may still be about to rename its file.
      if (pid > 0 && entry.kind == Env::DirEntry::REGULAR && !processRunning(pid)) {
        const std::error_code ec = env->deleteFile(path);
        if (ec) {
          warn("removeLeftoverTemporaryFiles", "Error removing leftover <" + path + ">", ec);
        } else {
          removed = true;
          logTrace(INFORMATION, "Leftover temporary file <" + path + "> removed",
                   "tools::removeLeftoverTemporaryFiles");
        }
      }
    }
    if (!removed) {
      // Skips moving an element onto itself. The reference entry is not to be used after this
      // move.
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
  }
  entries.resize(kept);
}

}  // namespace

long doesFileExist(const std::string& path) { return Env::get()->fileExists(path) ? YES : NO; }

long doesPathExist(const std::string& path) { return Env::get()->pathExists(path) ? YES : NO; }

long renameFile(const std::string& from, const std::string& to, long overwrite) {
  std::error_code ec;
  return renameFile(from, to, overwrite, ec);
}

// Tries the rename first and looks for causes only after a failure, so the usual case costs one
// call. A missing source replaces the system's reason in ec with no_such_file_or_directory.
long renameFile(const std::string& from, const std::string& to, long overwrite, std::error_code& ec) {
  Env* env = Env::get();
  ec = env->rename(from, to, overwrite == YES);
  if (!ec) return OK;
  // A rename that failed changed nothing: whether the source was there is asked only now.
  if (!env->pathExists(from)) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    logTrace(WARNING, "File <" + from + "> does not exist", "tools::renameFile");
    return NOT_FOUND;
  }
  // A rename cannot cross file systems. The move by copy receives ec and overwrites it with its
  // own outcome.
  if (ec == std::errc::cross_device_link) return moveAcrossFileSystems(env, from, to, ec);
  warn("renameFile", "Error renaming <" + from + "> to <" + to + ">", ec);
  return ERROR_FILE_WRITING;
}

long copyFile(const std::string& from, const std::string& to, long overwrite) {
  Env* env = Env::get();
  // A directory as source also answers NOT_FOUND, because only regular files pass this test.
  if (!env->isRegularFile(from)) {
    logTrace(WARNING, "File <" + from + "> does not exist", "tools::copyFile");
    return NOT_FOUND;
  }
  const std::error_code ec = env->copyFile(from, to, overwrite == YES);
  if (!ec) return OK;
  warn("copyFile", "Error copying <" + from + "> to <" + to + ">", ec);
  return ERROR_FILE_WRITING;
}

long deleteFile(const std::string& path) {
  Env* env = Env::get();
  if (!env->pathExists(path)) return OK;
  const std::error_code ec = env->deleteFile(path);
  if (!ec) return OK;
  warn("deleteFile", "Error deleting <" + path + ">", ec);
  return ERROR_FILE_WRITING;
}

long deleteDirectory(const std::string& path) {
  const std::error_code ec = Env::get()->removeAll(path);
  if (!ec) return OK;
  warn("deleteDirectory", "Error deleting directory <" + path + ">", ec);
  return ERROR_FILE_WRITING;
}

long deleteEmptySubdirectories(const std::string& path) {
  Env* env = Env::get();
  if (!env->isDirectory(path)) return ERROR_FILE_OPENING;
  // The answer is OK even when a sub-directory could not be removed; such failures are only
  // logged. The false keeps path itself in place.
  pruneEmpty(env, path, false, 0);
  return OK;
}

long createDirectory(const std::string& path) {
  const std::error_code ec = Env::get()->createDir(path);
  if (!ec) return OK;
  warn("createDirectory", "Error creating directory <" + path + ">", ec);
  return ERROR_FILE_WRITING;
}

long listDirectory(const std::string& path, std::vector<std::string>& names) {
  std::error_code ec;
  return listDirectory(path, names, ec);
}

long listDirectory(const std::string& path, std::vector<std::string>& names, std::error_code& ec) {
  ec = Env::get()->listDir(path, names);
  if (ec) {
    // Drops whatever was collected before the failure, so a caller cannot mistake a partial
    // listing for a full one.
    names.clear();
    warn("listDirectory", "Error reading directory <" + path + ">", ec);
    return ERROR_FILE_OPENING;
  }
  std::sort(names.begin(), names.end());
  return OK;
}

unsigned long getDirSize(const std::string& path) { return static_cast<unsigned long>(treeSize(Env::get(), path, 0)); }

unsigned long getFileSize(const std::string& path) {
  std::uint64_t size = 0;
  if (Env::get()->fileSize(path, size)) return 0;
  // The bound is applied before the cast. With a 32-bit unsigned long, 5368709120 bytes would
  // otherwise wrap to 1073741824.
  return static_cast<unsigned long>(std::min(size, kMaxCount));
}

long readFile(const std::string& path, std::string& content) {
  const std::error_code ec = Env::get()->readFile(path, content);
  if (!ec) return OK;
  // A read that broke off half-way must not leave part of the file in the caller's string.
  content.clear();
  return ERROR_FILE_OPENING;
}

// recheck reports through lockedAgain that the lock had to be taken anew. That is treated as an
// error although the lock is held now, because the work done so far rests on a state the lock did
// not protect.
std::error_code lockStillCounts(Env::FileLock* lock) {
  bool lockedAgain = false;
  if (lock == nullptr) return {};
  if (const std::error_code ec = lock->recheck(lockedAgain)) return ec;
  return lockedAgain ? std::make_error_code(std::errc::resource_unavailable_try_again) : std::error_code();
}

namespace {

// Writes the new content to a temporary file beside path with write, then renames it over path;
// error holds the system's reason for a failure. With lock, nothing is renamed once the lock had
// to be taken again.
long replaceThrough(const std::string& path, const std::function<std::error_code(const std::string&)>& write,
                    std::error_code& ec, Env::FileLock* lock) {
  Env* env = Env::get();
  const std::string temp = temporaryNameBeside(path);
  ec = write(temp);
  if (!ec) ec = lockStillCounts(lock);
  if (!ec) ec = env->rename(temp, path, true);
  if (ec) {
    // deleteFile's own result is not stored in ec, so the caller still gets the first failure.
    env->deleteFile(temp);
    // A lock taken again asks the caller to repeat its pass, so it is not logged as a failed
    // write.
    if (ec != std::errc::resource_unavailable_try_again) warn("writeFileAtomic", "Error writing <" + path + ">", ec);
    return ERROR_FILE_WRITING;
  }
  return OK;
}

}  // namespace

long writeFileAtomic(const std::string& path, const std::string& content) {
  std::error_code ec;
  return writeFileAtomic(path, content, ec);
}

long writeFileAtomic(const std::string& path, const std::string& content, std::error_code& ec) {
  // writeFile answers an error for a short write, a failed sync and a failed close alike.
  return replaceThrough(
      path, [&](const std::string& temp) { return Env::get()->writeFile(temp, content, true); }, ec, nullptr);
}

long cutFileHead(const std::string& path, std::uint64_t offset, std::error_code& ec, Env::FileLock* lock) {
  return replaceThrough(
      path, [&](const std::string& temp) { return Env::get()->copyTail(path, offset, temp, true); }, ec, lock);
}

long keepPieces(const std::string& path, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pieces,
                std::error_code& ec, Env::FileLock* lock) {
  return replaceThrough(
      path,
      [&](const std::string& temp) {
        Env* env = Env::get();
        // Without pieces the loop below would not run and there would be no temporary file to
        // rename; the empty write creates it.
        if (pieces.empty()) return env->writeFile(temp, "", true);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
          // Only the final append gets true, the value the single-call writers pass at once. With
          // pieces (0, 10) and (50, 5) of a 100-byte file, the calls pass false, then true, and
          // the result has 15 bytes.
          const bool last = i + 1 == pieces.size();
          if (const std::error_code failed = env->appendRange(path, pieces[i].first, pieces[i].second, temp, last)) {
            return failed;
          }
        }
        return std::error_code();
      },
      ec, lock);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  // An empty dir gives the bare name, not a path from the root. This fits dirName, which answers
  // an empty text for a name without a directory.
  if (dir.empty()) return name;
  if (dir.back() == PATH_SEPARATOR[0]) return dir + name;
  return dir + PATH_SEPARATOR + name;
}

std::string baseName(const std::string& path) {
  const std::string::size_type p = path.find_last_of(PATH_SEPARATOR[0]);
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Keeps the separator, so dirName(path) + baseName(path) gives path back. With "/" as the
// separator, "a/b/c" splits into "a/b/" and "c".
std::string dirName(const std::string& path) {
  const std::string::size_type p = path.find_last_of(PATH_SEPARATOR[0]);
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

bool isPlainComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast keeps such non-ASCII names valid.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == '|' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::string temporaryNameBeside(const std::string& path) {
  // One random identifier per process, told apart by a counter in its last six bytes: a fresh
  // identifier per file costs a dozen system calls, and the process id in the name already keeps
  // processes apart (a forked child has its own).
  static const std::array<unsigned char, 16> base = [] {
    std::array<unsigned char, 16> bytes{};
    uuid_generate(bytes.data());
    return bytes;
  }();
  static std::atomic<std::uint64_t> counter{0};
  // Only distinct values matter here, not the order of other memory, so relaxed ordering is
  // enough.
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  uuid_t id;
  std::copy(base.begin(), base.end(), id);
  // Folds the low 48 bits of the counter into the last six bytes, lowest first: n = 258 changes
  // id[10] by 2 and id[11] by 1. XOR with a fixed base keeps different counters different, until
  // 2^48 names have been made.
  for (int i = 0; i < 6; ++i) id[10 + i] ^= static_cast<unsigned char>(n >> (8 * i));
  // 36 characters and the terminating zero that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(id, text);
  std::string name;
  name.reserve(path.size() + sizeof(kTemporaryMark) + 12 + kUuidLength);
  return name.append(path)
      .append(kTemporaryMark)
      .append(std::to_string(static_cast<long>(::getpid())))
      .append("-")
      .append(text);
}

bool isTemporaryName(const std::string& name) {
  // writerOf accepts free text before the mark, so a name that includes a directory has to be
  // refused here.
  return name.find(PATH_SEPARATOR[0]) == std::string::npos && writerOf(name) > 0;
}

void removeLeftoverTemporaryFiles(const std::string& dir, std::vector<Env::DirEntry>& entries) {
  removeListedLeftovers(Env::get(), dir, entries, 0);
}

long removeLeftoverTemporaryFiles(const std::string& dir) {
  Env* env = Env::get();
  // Checked first so that a directory not yet created is not reported as a listing failure.
  if (!env->pathExists(dir)) return OK;
  const std::error_code ec = removeLeftovers(env, dir, 0);
  if (!ec) return OK;
  warn("removeLeftoverTemporaryFiles", "Error reading directory <" + dir + ">", ec);
  return ERROR_FILE_OPENING;
}

}  // namespace tools
}  // namespace VLR
