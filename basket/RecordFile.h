#ifndef VELORA_BASKET_RECORDFILE_H
#define VELORA_BASKET_RECORDFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Env.h"

namespace VLR {

// Reading and rewriting one basket record file: lines of records, each ended by "\n" (a "\r"
// before it is not part of the record). A last line without its end is a record still being
// written and is never read. Rewrites go through a temporary file renamed over the original, so
// a crash leaves the old or the new file whole. The caller holds the basket's lock for a rewrite.
class RecordFile {
 public:
  RecordFile() = delete;

  // The longest record, in bytes without its line end: one frame's budget.
  static constexpr std::size_t kMaxLineBytes = 65536;

  // What a frame took of a file.
  struct Taken {
    std::vector<std::string> lines;  // without their line ends
    std::string prefix;              // the bytes of those lines, line ends included
    unsigned long bytes = 0;         // the sum of the lines' lengths
    bool cut = false;                // a further ended line did not fit
    bool oversized = false;          // the next ended line is longer than kMaxLineBytes: no frame takes it
  };

  // Takes the advisory lock of the basket under rootDir, shared by every process on that data
  // directory, for one pass (it is not re-entrant). False, logged at location, when it cannot be
  // taken.
  static bool lockBasket(const std::string& rootDir, std::unique_ptr<Env::FileLock>& lock, const std::string& location);
  // Takes the lock that lets one send at a time run on the basket under rootDir, waiting while
  // another process sends. Apart from the basket's lock, so that writers do not wait for a post.
  // False, logged at location, when it cannot be taken.
  static bool lockSending(const std::string& rootDir, std::unique_ptr<Env::FileLock>& lock,
                          const std::string& location);
  // Removes the empty directories below rootDir, under the basket's lock.
  static void pruneEmptyDirectories(const std::string& rootDir, const std::string& location);
  // The lock file of the basket under rootDir.
  static std::string lockPath(const std::string& rootDir);

  // The ended lines from the start of the file while the sum of their lengths stays within
  // budget; the read stops at the first ended line that does not fit (cut, or oversized when no
  // frame can take it). OK, NOT_FOUND (no file), or ERROR_FILE_OPENING when the file cannot be
  // read or the read breaks off (taken is then empty).
  static long readLines(const std::string& path, unsigned long budget, Taken& taken);

  // The number of line ends in the file; 0 when it cannot be read.
  static unsigned long countLines(const std::string& path);

  // Whether the file can be read and begins with prefix.
  static bool beginsWith(const std::string& path, const std::string& prefix);

  // Takes prefix off the start of the file when the file still begins with it; the file goes
  // when nothing stays. What was appended after the prefix stays, in order. OK (removed; deleted
  // tells whether the file went), NOT_FOUND (the file no longer begins with prefix: untouched),
  // ERROR_FILE_OPENING (unreadable: untouched) or ERROR_FILE_WRITING (the original stays whole);
  // error holds the system's reason for those two. The file is read only as far as the prefix;
  // what stays is copied a bounded piece at a time. lock is the basket's lock the caller holds:
  // when it no longer counts right before the cut or the deletion, another process let in through
  // a new lock file may have appended or cut, so it is taken again and the file compared anew.
  static long removePrefix(const std::string& path, const std::string& prefix, bool& deleted, std::error_code& error,
                           Env::FileLock* lock);

  // The file that a pass could not use, and the system's reason.
  struct Failure {
    std::string path;
    std::error_code error;
  };

  // What a set-aside moved: the lines that left the file, the bytes that aside gained and those
  // that the file lost (a failure may leave some copied and none removed).
  struct Moved {
    unsigned long lines = 0;
    std::uint64_t copied = 0;
    std::uint64_t removed = 0;
  };

  // Where the lines that no send takes go, under rootDir: the directory, and the place there of a
  // file of the tree.
  static std::string asideDir(const std::string& rootDir);
  static std::string asidePath(const std::string& rootDir, const std::string& path);

  // Moves every ended line longer than kMaxLineBytes, and with unended an unended last line (a
  // dead writer's fragment, ended by "\n" there), whole and in order, from the file to the end of
  // aside (its directory created when missing); the file keeps its other lines, in order, and
  // goes when none stays. An unended last line of aside (a copy cut short) is ended first, so
  // that the lines after it stay whole. Both files are read and copied a bounded piece at a time.
  // OK; ERROR_FILE_OPENING (the file is unreadable) or ERROR_FILE_WRITING (aside or the file
  // cannot be written), failure naming the file and the reason: a line whose copy reached aside
  // and that the file still holds is in both. The caller holds the basket's lock, lock: when it
  // no longer counts right before the file is rewritten or deleted, it is taken again and the file
  // stays as it is (ERROR_FILE_WRITING, resource_unavailable_try_again): its lines are in both.
  static long setAside(const std::string& path, const std::string& aside, bool unended, Moved& moved, Failure& failure,
                       Env::FileLock* lock);

  // Puts the lines of older before those of newer, in newer's place, and removes older.
  // OK, ERROR_FILE_OPENING (either unreadable: both untouched) or ERROR_FILE_WRITING (both
  // untouched; a failure to remove older after the merge leaves its lines in both); failure
  // names the file and the reason.
  static long merge(const std::string& older, const std::string& newer, Failure& failure);
};

}  // namespace VLR

#endif
