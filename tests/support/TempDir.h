#ifndef VELORA_TESTS_SUPPORT_TEMPDIR_H
#define VELORA_TESTS_SUPPORT_TEMPDIR_H

#include <string>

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

 private:
  std::string path_;
};

}  // namespace testing
}  // namespace VLR

#endif
