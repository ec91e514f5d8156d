#include "support/TempDir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace VLR {
namespace testing {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "velora-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& path, const std::string& content) {
  const fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string TempDir::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> TempDir::snapshot(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    const std::string relative = fs::relative(item.path(), dir).string();
    if (item.is_symlink()) {
      out.push_back(relative + " -> link");
    } else if (item.is_directory()) {
      out.push_back(relative + "/");
    } else {
      out.push_back(relative + " = " + read(item.path().string()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

int TempDir::descriptorsNaming(const std::string& path) {
  int count = 0;
  std::error_code ec;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link;
    if (fs::read_symlink(fd.path(), link) == path) ++count;
  }
  return count;
}

}  // namespace testing
}  // namespace VLR
