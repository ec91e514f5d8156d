#ifndef VELORA_PLATFORM_FILEKIT_H
#define VELORA_PLATFORM_FILEKIT_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Env.h"

namespace VLR {
namespace tools {

// File and directory helpers of the tools library, all through Env. Results are IDef codes;
// failures are logged with the system's text.

// YES when something other than a directory exists at path, NO otherwise.
long doesFileExist(const std::string& path);
// YES when anything exists at path, NO otherwise.
long doesPathExist(const std::string& path);

// Moves from to to. overwrite YES replaces an existing destination atomically (across file
// systems through a copy beside the destination); otherwise an existing destination is refused
// with ERROR_FILE_WRITING and nothing moves. A missing source answers NOT_FOUND.
long renameFile(const std::string& from, const std::string& to, long overwrite);
// The same, with the system's reason for a failure in error.
long renameFile(const std::string& from, const std::string& to, long overwrite, std::error_code& error);
// Copies a regular file; overwrite as for renameFile. OK, NOT_FOUND or ERROR_FILE_WRITING.
long copyFile(const std::string& from, const std::string& to, long overwrite);
// Removes one file; a missing file is OK. ERROR_FILE_WRITING on failure.
long deleteFile(const std::string& path);
// Removes a directory with its contents; a missing directory is OK. ERROR_FILE_WRITING on failure.
long deleteDirectory(const std::string& path);
// Removes, bottom up, every sub-directory of path whose tree holds no file; path itself stays.
long deleteEmptySubdirectories(const std::string& path);
// Creates a directory and its missing parents; an existing one is OK. ERROR_FILE_WRITING on failure.
long createDirectory(const std::string& path);
// Entry names of a directory (no "." or ".."), sorted bytewise. ERROR_FILE_OPENING on failure.
long listDirectory(const std::string& path, std::vector<std::string>& names);
// The same, with the system's reason for a failure in error.
long listDirectory(const std::string& path, std::vector<std::string>& names, std::error_code& error);

// Bytes of the regular files of the tree (a directory counts 0; links are not followed),
// saturated at 4294967295. 0 for a missing path.
unsigned long getDirSize(const std::string& path);
// Bytes of one regular file, saturated at 4294967295; 0 when it cannot be measured.
unsigned long getFileSize(const std::string& path);

// Whether a pass holding lock (none: nothing to check) may commit now: empty while the lock still
// counts; resource_unavailable_try_again once it had to be taken again (another program deleted
// its file, and another process may have changed the pass's files meanwhile: the pass redoes its
// work over them as they are now); the error of a lock that could not be taken again.
std::error_code lockStillCounts(Env::FileLock* lock);
// Reads a whole file. OK or ERROR_FILE_OPENING.
long readFile(const std::string& path, std::string& content);
// Replaces a file so that a crash leaves either the old or the new content whole: the content
// goes to a temporary file beside it, reaches the disk, is checked for its size, then is renamed
// over it. OK or ERROR_FILE_WRITING (the original is then untouched).
long writeFileAtomic(const std::string& path, const std::string& content);
// The same, with the system's reason for a failure in error.
long writeFileAtomic(const std::string& path, const std::string& content, std::error_code& error);
// The same with the file's own bytes beyond offset as the new content, copied a bounded piece at
// a time; error holds the system's reason for a failure. lock, when given, is the lock the caller
// holds over the file: when it no longer counts right before the rename (another program deleted
// its file, and another process may have changed the file meanwhile), it is taken again and
// nothing is replaced: error is resource_unavailable_try_again, for the caller to redo its pass
// over the file as it is now.
long cutFileHead(const std::string& path, std::uint64_t offset, std::error_code& error, Env::FileLock* lock = nullptr);
// The same with the given pieces of the file's own bytes (offset, length), in order, as the new
// content; a length beyond the file's end takes what is there.
long keepPieces(const std::string& path, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pieces,
                std::error_code& error, Env::FileLock* lock = nullptr);

// dir and name joined by one separator.
std::string joinPath(const std::string& dir, const std::string& name);
// The text after the last separator (the whole text when there is none).
std::string baseName(const std::string& path);
// The text up to and including the last separator (empty when there is none).
std::string dirName(const std::string& path);
// True when an outside name can stand as one path component: not empty, no "/" or "\\", not
// "." or "..", no control character, no "|".
bool isPlainComponent(std::string_view name);
// A name for a temporary file beside path: path + "|tmp-" + the process id + "-" + a new
// identifier. No plain component can hold it, so it never meets a name from outside.
std::string temporaryNameBeside(const std::string& path);
// True when the name (no directory) is one that temporaryNameBeside makes.
bool isTemporaryName(const std::string& name);
// Removes, in dir and its sub-directories, the temporary files that a process which is no longer
// running left behind (a crash between writing and renaming); those of running processes stay.
// A missing directory is OK; ERROR_FILE_OPENING when dir cannot be listed.
long removeLeftoverTemporaryFiles(const std::string& dir);
// The same over a listing of dir already made: the files removed leave entries.
void removeLeftoverTemporaryFiles(const std::string& dir, std::vector<Env::DirEntry>& entries);

}  // namespace tools
}  // namespace VLR

#endif
