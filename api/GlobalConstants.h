#ifndef VELORA_API_GLOBALCONSTANTS_H
#define VELORA_API_GLOBALCONSTANTS_H

#include <string>

#include "platform/ToolsConstants.h"

namespace VLR {

using tools::PATH_SEPARATOR;

// Environment variable naming the home when the configuration gives none.
constexpr char VELORA_HOME_VARIABLE[] = "VELORA_HOME";
constexpr char VELORA_DATA_NAME[] = "VELORA_DATA";

// Working directories: under the home "log/" and "temp/", under the data directory "info/",
// "basket/" and "cache/". Each ends with the separator. Not to be read by static initialisers.
inline const std::string LOG_DIR = std::string("log") + PATH_SEPARATOR;
inline const std::string TEMP_DIR = std::string("temp") + PATH_SEPARATOR;
inline const std::string INFO_DIR = std::string("info") + PATH_SEPARATOR;
inline const std::string BASKET_DIR = std::string("basket") + PATH_SEPARATOR;
inline const std::string CACHE_DIR = std::string("cache") + PATH_SEPARATOR;
inline const std::string CONFIG_DIR = std::string("config") + PATH_SEPARATOR;

}  // namespace VLR

#endif
