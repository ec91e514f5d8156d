#ifndef VELORA_TESTS_SUPPORT_TEMPDIR_H
#define VELORA_TESTS_SUPPORT_TEMPDIR_H

#include <string>
#include <vector>

namespace VLR {
namespace testing {

// A fresh directory under the system's temporary directory, removed with its contents when the
// object goes. path() ends with "/".
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + relative.
  std::string file(const std::string& relative) const { return path_ + relative; }

  // Test helpers: write or read a whole file (parents created); read answers "" when missing.
  static void write(const std::string& path, const std::string& content);
  static std::string read(const std::string& path);
  // Every path under dir, sorted, with its content (" = " content for a file, "/" after a
  // directory, " -> link" for a link), so that any write shows; empty for a missing dir.
  static std::vector<std::string> snapshot(const std::string& dir);
  // How many of this process's descriptors are open on the file that path names now: e.g. a
  // thread that opened a lock file and waits for its lock.
  static int descriptorsNaming(const std::string& path);

 private:
  std::string path_;
};

}  // namespace testing
}  // namespace VLR

#endif
