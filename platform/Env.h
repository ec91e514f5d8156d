#ifndef VELORA_PLATFORM_ENV_H
#define VELORA_PLATFORM_ENV_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace VLR {

// The one door to the operating system for files, directories and time. Library code never
// calls the OS for these directly, so a test can install an Env that fails a chosen call.
// Paths are plain POSIX paths. Every call reports failure as a std::error_code (empty: success)
// and never throws.
class Env {
 public:
  // An advisory lock held on a lock file; destroying it releases the lock.
  class FileLock {
   public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    virtual ~FileLock();
    // The lock file's few bytes, which the processes sharing the lock read and replace while they
    // hold it; more than kMaxContentBytes are not read (file_too_large). This default keeps none
    // (operation_not_supported).
    static constexpr std::size_t kMaxContentBytes = 1 << 20;
    virtual std::error_code readContent(std::string& data);
    virtual std::error_code writeContent(const std::string& data);

    // Whether the lock's path still names the file it locked: another program may delete the lock
    // file at any time, and whoever locks the path then gets in at once, through a new file. One
    // stat. This default cannot tell: true.
    virtual bool stillHeld();
    // Right before a pass commits: when the lock no longer counts, locks what the path names now
    // (waiting for whoever got in) in its place and sets lockedAgain, so that the pass redoes its
    // commit over what that one changed. An error: it could not be taken again, and the pass must
    // not commit.
    std::error_code recheck(bool& lockedAgain);
    // How many times recheck locked again: content read before then was another file's.
    unsigned long timesLockedAgain() const { return lockedAgain_; }

   protected:
    // Locks what the path names now in place of the file held. This default cannot:
    // operation_not_supported.
    virtual std::error_code relock();

   private:
    unsigned long lockedAgain_ = 0;
  };

  // A file read whole and kept open: whether a path still names that very file can be asked
  // later, and the answer is sure, since the identity of an open file is never given to another.
  class HeldFile {
   public:
    HeldFile() = default;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    virtual ~HeldFile();
    virtual bool stillAt(const std::string& path) = 0;
    // True when the open file may have been written since it was opened (its size or modification
    // time moved, or its change time while it still has a name), wherever its path points now;
    // once true, it stays true. This default cannot tell: true.
    virtual bool changed();
  };

  // A file kept open for appending, as the log keeps its own: each append lands at the end of
  // the file as it is then, whatever other processes wrote meanwhile.
  class AppendFile {
   public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    virtual ~AppendFile();
    // Writes the text at the end in one write where the system allows; written tells how many
    // bytes went in (all of them on success).
    virtual std::error_code append(const std::string& data, std::size_t& written) = 0;
    // The file's size now, and how many directory entries name it (0 once it was deleted).
    virtual std::error_code size(std::uint64_t& bytes, std::uint64_t& links) = 0;
    // Whether path names this very file.
    virtual bool stillAt(const std::string& path) = 0;
  };

  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env();

  // The POSIX implementation; lives as long as the process.
  static Env* Default();
  // The implementation in use: Default() unless a test installed another one.
  static Env* get();
  // Installs env (not owned; must outlive its use); nullptr restores Default().
  static void set(Env* env);

  // Current time in milliseconds since the epoch.
  virtual std::uint64_t nowMillis() = 0;
  // Current calendar time in seconds.
  virtual std::int64_t nowSeconds() = 0;

  // True for anything but a directory (regular file, link, device).
  virtual bool fileExists(const std::string& path) = 0;
  // True for anything that exists.
  virtual bool pathExists(const std::string& path) = 0;
  virtual bool isDirectory(const std::string& path) = 0;
  virtual bool isRegularFile(const std::string& path) = 0;
  // True for a symbolic link, whatever it points to.
  virtual bool isSymlink(const std::string& path) = 0;

  // Creates one directory and its missing parents; an existing directory is no failure.
  virtual std::error_code createDir(const std::string& path) = 0;
  // Removes a directory only when it is empty.
  virtual std::error_code removeDir(const std::string& path) = 0;
  // Removes a file or a whole tree; a missing path is no failure.
  virtual std::error_code removeAll(const std::string& path) = 0;
  // Removes one non-directory entry.
  virtual std::error_code deleteFile(const std::string& path) = 0;
  // Moves from to to. With replace, an existing destination file is replaced atomically;
  // without, an existing destination makes it fail with file_exists and nothing changes.
  virtual std::error_code rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Names of the entries of a directory, without "." and "..", in no particular order.
  virtual std::error_code listDir(const std::string& path, std::vector<std::string>& names) = 0;
  virtual std::error_code fileSize(const std::string& path, std::uint64_t& size) = 0;
  // What tells whether a file changed since it was read: its size and modification time.
  struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNanos = 0;
    bool operator==(const FileStamp& other) const { return size == other.size && modifiedNanos == other.modifiedNanos; }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
  };
  // The stamp of what path names (a link is followed); modifiedNanos is nanoseconds since the
  // epoch, and a directory's moves when an entry is added, removed or renamed.
  virtual std::error_code fileStamp(const std::string& path, FileStamp& stamp) = 0;
  // An entry of a directory as the entry itself is (a link is not followed).
  struct DirEntry {
    enum Kind { REGULAR, DIRECTORY, OTHER };
    std::string name;
    Kind kind = OTHER;
    std::uint64_t size = 0;  // of a regular file
  };
  // The entries of a directory with their kind and size, in no particular order, from one
  // listing: what listDir, isRegularFile, isDirectory and fileSize tell of each name. This
  // default asks them; the POSIX one reads the entries' types and stats them beside the open
  // directory, without a path lookup per entry.
  virtual std::error_code listEntries(const std::string& path, std::vector<DirEntry>& entries);
  // Bytes that an unprivileged writer can still put on the file system that holds path; a
  // missing path is measured at its nearest existing parent.
  virtual std::error_code availableSpace(const std::string& path, std::uint64_t& bytes) = 0;

  // Whole-file reading; data is cleared first.
  virtual std::error_code readFile(const std::string& path, std::string& data) = 0;
  // readFile, the file kept open in held where the Env can; held is null where it cannot (the
  // default, which reads through readFile).
  virtual std::error_code readAndHold(const std::string& path, std::string& data, std::unique_ptr<HeldFile>& held);
  // Opens the file and keeps it open in held without reading it. This default keeps none
  // (operation_not_supported).
  virtual std::error_code holdFile(const std::string& path, std::unique_ptr<HeldFile>& held);
  // Reads the file in chunks, handing each to consume; consume answering false stops the read.
  virtual std::error_code readChunks(const std::string& path,
                                     const std::function<bool(const char* data, std::size_t size)>& consume) = 0;
  // Up to length bytes from offset (fewer at the end of the file); data is cleared first.
  virtual std::error_code readRange(const std::string& path, std::uint64_t offset, std::size_t length,
                                    std::string& data) = 0;
  // Creates or truncates the file and writes data; with sync the data reaches the disk first.
  virtual std::error_code writeFile(const std::string& path, const std::string& data, bool sync) = 0;
  // Appends data to the file with one write of the whole text, creating the file when missing,
  // so that appends of whole lines from several processes never interleave. A failed write or
  // close takes the bytes written back off, leaving the file as it was.
  virtual std::error_code appendFile(const std::string& path, const std::string& data) = 0;
  // Creates or truncates to and writes into it the bytes of from that lie beyond offset, a
  // bounded piece at a time (never the whole file in memory); with sync they reach the disk first.
  virtual std::error_code copyTail(const std::string& from, std::uint64_t offset, const std::string& to, bool sync) = 0;
  // Appends to the end of to (created when missing) the length bytes of from that start at
  // offset, fewer when from ends sooner, a bounded piece at a time (never the whole range in
  // memory). A failed copy takes the bytes it wrote back off, leaving to as it was; with sync they
  // reach the disk first.
  virtual std::error_code appendRange(const std::string& from, std::uint64_t offset, std::uint64_t length,
                                      const std::string& to, bool sync) = 0;
  // appendFile of one record line that must start a line of its own. When the file's last byte is
  // not "\n" (a line left unended), nothing is written and unended says so: what to do with that
  // line is the caller's. created tells whether the call made the file, appended how many bytes
  // went in. This default asks fileSize, readRange and appendFile; the POSIX one opens the file
  // once.
  virtual std::error_code appendLine(const std::string& path, const std::string& line, bool& created, bool& unended,
                                     std::uint64_t& appended);
  // Opens path for appending, creating it when missing.
  virtual std::error_code openAppend(const std::string& path, std::unique_ptr<AppendFile>& file) = 0;
  // Copies a regular file; without replace an existing destination fails with file_exists.
  virtual std::error_code copyFile(const std::string& from, const std::string& to, bool replace) = 0;

  // Takes an exclusive advisory lock (flock) on path, creating the file when missing, and waits
  // while another holder has it. The lock belongs to this call's own open file, so a second call
  // for the same path waits even in the same thread: take it once per pass. It is answered only
  // once the path still names the locked file (else that file is locked in turn): a lock file
  // that another program deleted or replaced while a waiter waited leaves no two holders. One
  // deleted while held lets another in at once: a pass asks FileLock::recheck before it commits.
  virtual std::error_code lockFile(const std::string& path, std::unique_ptr<FileLock>& lock) = 0;
  // lockFile without waiting: resource_unavailable_try_again while another holder has it.
  virtual std::error_code tryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock) = 0;

  // The process's current directory.
  virtual std::string currentDir() = 0;
  // An environment variable; false when it is not set.
  virtual bool getEnv(const std::string& name, std::string& value) = 0;
};

}  // namespace VLR

#endif
