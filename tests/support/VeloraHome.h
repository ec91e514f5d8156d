#ifndef VELORA_TESTS_SUPPORT_VELORAHOME_H
#define VELORA_TESTS_SUPPORT_VELORAHOME_H

#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace VLR {
namespace testing {

using ConfigEntries = std::vector<std::pair<std::string, std::string>>;

// A library home in a temporary directory, with every process-wide state of the library reset
// to what it is at load when the object is made and when it goes.
class VeloraHome {
 public:
  VeloraHome();
  ~VeloraHome();
  VeloraHome(const VeloraHome&) = delete;
  VeloraHome& operator=(const VeloraHome&) = delete;

  // The home directory, ending with "/".
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& relative) const { return dir_.file(relative); }

  // Writes config/velora_config.xml with the entries in order.
  void writeConfig(const ConfigEntries& entries) const;
  // Points the configuration at this home and loads it (without VLR::init).
  void loadConfig(const ConfigEntries& entries) const;
  // The log file's content ("" when there is none).
  std::string logText() const;
  // Resets the library's state and removes the log file, for one more start-up in the same home.
  void restart() const;

  static void resetLibrary();

 private:
  TempDir dir_;
};

// XML text with the characters that need it escaped.
std::string xmlEscape(const std::string& text);

}  // namespace testing
}  // namespace VLR

#endif
