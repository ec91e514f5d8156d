#ifndef VELORA_TESTS_SUPPORT_FAULTINJECTIONENV_H
#define VELORA_TESTS_SUPPORT_FAULTINJECTIONENV_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Env.h"

namespace VLR {
namespace testing {

// An Env over the real one that fails chosen calls and can hold the clock still. Installs itself
// on construction and restores the previous Env when it goes.
class FaultInjectionEnv : public Env {
 public:
  // Copy fails before anything is written; CopyWrite and CopyClose fail a copy as the system
  // does when its write or its close fails: the destination is left with part of the source
  // (CopyWrite) or all of it (CopyClose).
  // Stat: every question about a path's kind, size or time. LockContent: reads and writes of a
  // lock file's content. Open: the opening of a file kept open for appending (the log's); the
  // writes into it pass unchecked, so that faults set for other files leave the log alone.
  enum class Op {
    Write,
    Append,
    Rename,
    Delete,
    RemoveAll,
    CreateDir,
    RemoveDir,
    Copy,
    Read,
    List,
    Lock,
    CopyWrite,
    CopyClose,
    Stat,
    LockContent,
    Open
  };

  FaultInjectionEnv();
  ~FaultInjectionEnv() override;

  // The nth call (from 1) of op whose path contains pathPart fails with error; later calls pass.
  void failNth(Op op, int nth, std::errc error = std::errc::io_error, const std::string& pathPart = "");
  // Every call of op whose path contains pathPart fails from now on.
  void failAlways(Op op, std::errc error = std::errc::io_error, const std::string& pathPart = "");
  void clearFaults();
  // Number of calls of op seen so far (whatever their path).
  int calls(Op op) const;
  // Number of calls of op seen so far on paths that contain pathPart.
  int calls(Op op, const std::string& pathPart) const;

  // Holds the clock at the given time; advance moves it on.
  void setNowMillis(std::uint64_t millis);
  void advanceMillis(std::uint64_t millis);
  void setEnv(const std::string& name, const std::string& value);
  void unsetEnv(const std::string& name);
  // Answers bytes as the space left on every file system from now on.
  void setAvailableSpace(std::uint64_t bytes);
  // Bytes handed to writeFile and appendFile so far for paths that contain pathPart.
  std::uint64_t bytesWritten(const std::string& pathPart = "") const;
  // Calls of writeFile with sync so far for paths that contain pathPart.
  int syncedWrites(const std::string& pathPart = "") const;
  // Runs action once, at the next lockFile, before the lock is taken: what another process may
  // do just then.
  void beforeNextLock(std::function<void()> action);
  // The next append (appendFile or appendRange) to a path that contains pathPart writes only its
  // first keep bytes and fails, as a process killed during its write leaves the file: what went
  // in stays.
  void tearNextAppend(std::size_t keep, const std::string& pathPart = "");
  // Runs action once, right after the next call of op (Write, Append, Rename, Delete, RemoveAll,
  // Read by readChunks, or LockContent by a read) on a path that contains pathPart has succeeded:
  // e.g. a kill of the process there.
  void afterNext(Op op, std::function<void()> action, const std::string& pathPart = "");

  std::uint64_t nowMillis() override;
  std::int64_t nowSeconds() override;
  bool fileExists(const std::string& path) override;
  bool pathExists(const std::string& path) override;
  bool isDirectory(const std::string& path) override;
  bool isRegularFile(const std::string& path) override;
  bool isSymlink(const std::string& path) override;
  std::error_code createDir(const std::string& path) override;
  std::error_code removeDir(const std::string& path) override;
  std::error_code removeAll(const std::string& path) override;
  std::error_code deleteFile(const std::string& path) override;
  std::error_code rename(const std::string& from, const std::string& to, bool replace) override;
  std::error_code listDir(const std::string& path, std::vector<std::string>& names) override;
  std::error_code fileSize(const std::string& path, std::uint64_t& size) override;
  std::error_code fileStamp(const std::string& path, FileStamp& stamp) override;
  std::error_code availableSpace(const std::string& path, std::uint64_t& bytes) override;
  std::error_code readFile(const std::string& path, std::string& data) override;
  std::error_code readAndHold(const std::string& path, std::string& data, std::unique_ptr<HeldFile>& held) override;
  std::error_code holdFile(const std::string& path, std::unique_ptr<HeldFile>& held) override;
  std::error_code readChunks(const std::string& path,
                             const std::function<bool(const char*, std::size_t)>& consume) override;
  std::error_code readRange(const std::string& path, std::uint64_t offset, std::size_t length,
                            std::string& data) override;
  std::error_code writeFile(const std::string& path, const std::string& data, bool sync) override;
  std::error_code appendFile(const std::string& path, const std::string& data) override;
  std::error_code copyTail(const std::string& from, std::uint64_t offset, const std::string& to, bool sync) override;
  std::error_code openAppend(const std::string& path, std::unique_ptr<AppendFile>& file) override;
  std::error_code appendRange(const std::string& from, std::uint64_t offset, std::uint64_t length,
                              const std::string& to, bool sync) override;
  std::error_code copyFile(const std::string& from, const std::string& to, bool replace) override;
  std::error_code lockFile(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  std::string currentDir() override;
  bool getEnv(const std::string& name, std::string& value) override;
  std::error_code tryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock) override;

 private:
  struct Fault {
    int nth = 0;  // 0: always
    std::errc error = std::errc::io_error;
    std::string pathPart;
    int seen = 0;
  };

  class Lock;

  // Counts the call and answers the error it must fail with, if any.
  std::error_code check(Op op, const std::string& path);
  // Runs the action set by afterNext for op and path, once.
  void ran(Op op, const std::string& path);
  // How many bytes an append to path may write before it stops, when tearNextAppend asked for it
  // (once).
  bool torn(const std::string& path, std::size_t& keep);

  Env* base_;
  Env* previous_;
  mutable std::mutex mutex_;
  std::multimap<Op, Fault> faults_;
  std::map<Op, int> calls_;
  std::map<Op, std::map<std::string, int>> pathCalls_;
  bool clockHeld_ = false;
  std::uint64_t nowMillis_ = 0;
  std::map<std::string, std::string> envSet_;
  std::map<std::string, bool> envUnset_;
  bool spaceFaked_ = false;
  std::uint64_t availableSpace_ = 0;
  std::map<std::string, std::uint64_t> bytesWritten_;
  std::map<std::string, int> syncedWrites_;
  std::function<void()> beforeLock_;
  struct After {
    Op op;
    std::string pathPart;
    std::function<void()> action;
  };
  std::vector<After> after_;
  struct Tear {
    std::size_t keep;
    std::string pathPart;
  };
  std::vector<Tear> tears_;
};

}  // namespace testing
}  // namespace VLR

#endif
