#ifndef VELORA_PLATFORM_CONFIG_H
#define VELORA_PLATFORM_CONFIG_H

#include <string>

namespace VLR {
namespace config {

// The library's configuration: the file home + "config/velora_config.xml", root "VELORA_CONFIG",
// one <PARAM key="..." value="..."/> per key, the first occurrence of a key winning.
// Home: the value given to setVeloraHome, else the environment variable "VELORA_HOME" (the empty
// text counts as unset), else the current directory ("./"). Directory texts end with "/".
// Keys of its own: "velora::data" (data directory, default the home) and "velora::drive" (drive
// prefix, default empty). The server's base URL ("com::server::url", default "https://" +
// "com::server::name" + "/") is checked at load.
class Config {
 public:
  Config() = delete;

  // Resolves the home. Always OK.
  static long init();
  // Reads the configuration file of the home. OK, ERROR_FILE_OPENING (missing or unreadable),
  // ERROR_XML_PARSE (not well-formed) or ERROR_CONFIG (wrong root). A failed load keeps no key.
  // A base URL that is http to a host other than the loopback is logged as a WARNING.
  static long loadConfigFile();
  // The file that loadConfigFile reads: the home's "config/velora_config.xml".
  static std::string getConfigFilePath();
  // OK with the value of a loaded key; NOT_FOUND, leaving value untouched, otherwise.
  static long getConfigParameter(const std::string& key, std::string& value);

  // The home; before init only a value given to setVeloraHome (NOT_FOUND and "" otherwise).
  static long getVeloraHome(std::string& dir);
  // The data directory: a value given to setVeloraData, else "velora::data", else the home.
  static long getVeloraData(std::string& dir);
  // Empty texts are refused with FAILED and change nothing.
  static long setVeloraHome(const std::string& dir);
  static long setVeloraData(const std::string& dir);
  // The drive prefix put before configured relative paths ("velora::drive", default empty).
  static long getDriveLeter(std::string& drive);

  // Forgets the home, data directory and every key, as at load. For tests.
  static void resetForTesting();
};

// Code and version texts of the configuration library.
std::string getDllCode();
std::string getDllMajorVersion();
std::string getDllMinorVersion();

}  // namespace config
}  // namespace VLR

#endif
