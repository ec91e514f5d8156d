#ifndef VELORA_TESTS_SITEBOOK_STANDINS_H
#define VELORA_TESTS_SITEBOOK_STANDINS_H

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/DynamicLibrary.h"
#include "support/TempDir.h"

namespace VLR {
namespace testing {

// The stand-in site library's data file, named in the process environment for as long as the
// object lives. Lines are "name=value" (see SitebookStandIn.cpp).
class SitebookData {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  SitebookData() { ::setenv("VELORA_SITEBOOK_DATA", path().c_str(), 1); }
  ~SitebookData() { ::unsetenv("VELORA_SITEBOOK_DATA"); }
  SitebookData(const SitebookData&) = delete;
  SitebookData& operator=(const SitebookData&) = delete;

  std::string path() const { return dir_.file("sitebook.txt"); }
  void write(const Entries& entries) const {
    std::string text;
    for (const auto& entry : entries) text += entry.first + "=" + entry.second + "\n";
    TempDir::write(path(), text);
  }

 private:
  TempDir dir_;
};

// Paths of the stand-in libraries without their leading "/", as "pdv::path" holds them (the
// site library is looked for from the root of the file system).
inline std::string sitebookPath() { return std::string(VELORA_SITEBOOK_STANDIN).substr(1); }
inline std::string incompleteSitebookPath() { return std::string(VELORA_SITEBOOK_STANDIN_INCOMPLETE).substr(1); }

// Makes the previous library generation loadable by its bare name while the object lives.
class PreviousGeneration {
 public:
  PreviousGeneration() { loaded_ = library_.open(VELORA_PREVIOUS_GENERATION_STANDIN) == OK; }
  bool loaded() const { return loaded_; }

 private:
  tools::DynamicLibrary library_;
  bool loaded_ = false;
};

}  // namespace testing
}  // namespace VLR

#endif
