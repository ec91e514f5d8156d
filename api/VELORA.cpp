#include "api/VELORA.h"

#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "LibraryVersion.h"
#include "api/ApiConstants.h"
#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "basket/Basket.h"
#include "basket/FailedConnected.h"
#include "basket/RecordFile.h"
#include "cache/Cache.h"
#include "framework/StartUp.h"
#include "identity/Pdv.h"
#include "platform/Config.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/HttpComManager.h"
#include "platform/Log.h"
#include "platform/ServerUrl.h"
#include "platform/UserSign.h"
#include "platform/UtilityKit.h"

namespace VLR {
namespace {

const char* const kLocation = "VLR::init";
const unsigned long kDefaultLogSize = 10485760UL;

// Defaults of the user-signature plug-in keys.
const std::string _defaultCheck = "YES";
const std::string _defaultHmi = "YES";

void trace(long level, const std::string& message) { logTrace(level, message, kLocation); }

std::string homeForLog() {
  std::string home;
  config::Config::getVeloraHome(home);
  if (!home.empty()) return home;
  std::string variable;
  if (Env::get()->getEnv(VELORA_HOME_VARIABLE, variable) && !variable.empty()) {
    if (variable.back() != PATH_SEPARATOR[0]) variable += PATH_SEPARATOR;
    return variable;
  }
  std::cerr << "Environment variable %" << VELORA_HOME_VARIABLE << "% is not set, defaulting to current directory ... ";
  return std::string(".") + PATH_SEPARATOR;
}

unsigned long maxLogSize() {
  unsigned long size = kDefaultLogSize;
  std::string text;
  if (config::Config::getConfigParameter("log::size", text) != OK) {
    trace(WARNING,
          "Error reading configuration parameter <log::size>, the default value is <" + toString(size) + "> Bytes");
    return size;
  }
  unsigned long converted = size;
  if (!fromString(text, converted)) {
    trace(WARNING, "Failed to convert MAX log size, the default value is <" + toString(size) + "> Bytes");
    return size;
  }
  std::string unit = "Mb";
  const bool unitRead = config::Config::getConfigParameter("log::size::unit", unit) == OK;
  const std::uint64_t factor = (unitRead && unit == "Kb") ? 1024U : 1048576U;
  const std::uint64_t bytes = static_cast<std::uint64_t>(converted) * factor;
  // A size that does not fit the 32-bit count keeps the default rather than wrapping.
  if (bytes > std::numeric_limits<std::uint32_t>::max()) {
    trace(WARNING, "Failed to convert MAX log size, the default value is <" + toString(size) + "> Bytes");
    return size;
  }
  return static_cast<unsigned long>(bytes);
}

long traceLevel() {
  std::string text;
  if (config::Config::getConfigParameter("log::level", text) != OK) {
    trace(WARNING, "Failed to load configuration parameter <log::level>, defaulting to <INFORMATION>");
    return INFORMATION;
  }
  if (text == "ERROR") return ERROR;
  if (text == "WARNING") return WARNING;
  if (text == "INFORMATION") return INFORMATION;
  if (text == "DEBUG") return DEBUG;
  trace(WARNING, "Failed to convert log level, defaulting to <INFORMATION>");
  return INFORMATION;
}

// What the start-up settled on, so that a log tells which home and server a session used.
void logWhereItWorks(const std::string& home, const std::string& data) {
  std::string url;
  std::string name;
  config::Config::getConfigParameter("com::server::url", url);
  config::Config::getConfigParameter("com::server::name", name);
  trace(INFORMATION, "Home directory <" + home + ">");
  trace(INFORMATION, "Data directory <" + data + ">");
  trace(INFORMATION, "Server URL <" + com::ServerUrl::withoutUserInfo(com::ServerUrl::base(url, name)) + ">");
}

// Records written under another server name (before the name was corrected) are never sent, yet
// their bytes count toward the basket's size and quota: each such folder of the basket is named with the lines waiting
// in it. The snapshots' folder is the library's own whatever it holds (a stray file there is no record), and so are the
// folders whose names no server name can take: all are passed over.
void warnOfOtherServerFolders() {
  const std::string root = Basket::getRootBasketDir();
  const std::string own = Basket::getBasketDir();
  const std::string snapshots = FailedConnected::getSnapshotDir();
  std::vector<Env::DirEntry> folders;
  if (root.empty() || Env::get()->listEntries(root, folders)) return;
  for (const Env::DirEntry& folder : folders) {
    const std::string dir = root + folder.name + PATH_SEPARATOR;
    if (folder.kind != Env::DirEntry::DIRECTORY || dir == own || dir == snapshots ||
        !tools::isPlainComponent(folder.name)) {
      continue;
    }
    std::vector<Env::DirEntry> files;
    if (Env::get()->listEntries(dir, files)) continue;
    unsigned long count = 0;
    unsigned long lines = 0;
    for (const Env::DirEntry& file : files) {
      if (file.kind != Env::DirEntry::REGULAR) continue;
      ++count;
      lines += RecordFile::countLines(dir + file.name);
    }
    if (count == 0) continue;
    trace(WARNING, "Basket folder <" + dir + "> of another server name holds " + toString(lines) +
                       " record line(s) in " + toString(count) +
                       " file(s), not sent (they count toward the basket's size and quota)");
  }
}

void createWorkingDirectories() {
  std::string home = "NOT DEFINED";
  std::string data = "NOT DEFINED";
  config::Config::getVeloraHome(home);
  config::Config::getVeloraData(data);
  trace(DEBUG, std::string(VELORA_HOME_VARIABLE) + " = <" + home + ">");
  trace(DEBUG, std::string(VELORA_DATA_NAME) + " = <" + data + ">");
  logWhereItWorks(home, data);
  Env* env = Env::get();
  env->createDir(home + LOG_DIR);
  env->createDir(home + TEMP_DIR);
  env->createDir(data);
  env->createDir(data + INFO_DIR);
  env->createDir(data + BASKET_DIR);
  // A process killed between writing a temporary file and renaming it leaves the file behind;
  // the cache cleans its own directory.
  tools::removeLeftoverTemporaryFiles(data + INFO_DIR);
  tools::removeLeftoverTemporaryFiles(home + TEMP_DIR);
  tools::deleteEmptySubdirectories(data + INFO_DIR);
  tools::deleteEmptySubdirectories(data + BASKET_DIR);
}

void passPluginParameters() {
  std::string path;
  if (config::Config::getConfigParameter("plugins::opx_user_sign", path) != OK) {
    trace(WARNING, "Error reading <plugins::opx_user_sign> parameter");
  }
  std::string drive;
  config::Config::getDriveLeter(drive);
  tools::UserSign::setPluginParameter(PATH, drive + path);

  std::string check = _defaultCheck;
  if (config::Config::getConfigParameter("plugins::opx_user_sign::check", check) != OK) {
    trace(WARNING,
          "Error reading <plugins::opx_user_sign::check> parameter, using default value: <" + _defaultCheck + ">");
  }
  tools::UserSign::setPluginParameter(CHECK, check);

  std::string hmi = _defaultHmi;
  if (config::Config::getConfigParameter("plugins::opx_user_sign::hmi", hmi) != OK) {
    trace(WARNING, "Error reading <plugins::opx_user_sign::hmi> parameter, using default value: <" + _defaultHmi + ">");
  }
  tools::UserSign::setPluginParameter(HMI, hmi);
}

}  // namespace

long init() {
  if (StartUp::isComplete()) return OK;

  const std::string logDir = homeForLog() + LOG_DIR;
  log::Log::setLogDir(logDir);
  trace(INFORMATION, "Initializing VELORA interface ...");

  config::Config::init();
  const long configRc = config::Config::loadConfigFile();
  if (configRc != OK) {
    // No log is written yet: the standard error's line alone says where the file was looked for.
    const std::string where = ", file <" + config::Config::getConfigFilePath() + ">";
    trace(ERROR, "Error loading configuration file: " + idefName(configRc) + where);
    std::cerr << "VELORA: Error loading configuration file: " << idefName(configRc) << where << std::endl;
    return ERROR_CONFIG;
  }
  trace(INFORMATION, "Configuration file loaded successfully");

  log::Log::setMaxLogSize(maxLogSize());
  log::Log::setTraceLevel(traceLevel());
  std::string reason;
  const long logRc = log::Log::init(&reason);
  if (logRc == OK) {
    trace(INFORMATION, "Log API initialized successfully");
  } else {
    const std::string where = "directory <" + logDir + ">: " + reason;
    trace(WARNING, "Failed to initialize Log API, " + where);
    std::cerr << "VELORA: Failed to initialize Log API: " << idefName(logRc) << ", " << where << std::endl;
  }

  createWorkingDirectories();

  // Not initialised yet: the next init runs the whole start-up again, with the configuration
  // read anew, so that the basket and the cache are never left unstarted behind an OK.
  const long pdvRc = Pdv::init();
  if (pdvRc != OK) {
    trace(WARNING, "Failed to initialize PDV");
    return pdvRc;
  }
  trace(INFORMATION, "PDV initialized successfully");

  passPluginParameters();

  if (Basket::init() == OK) {
    trace(INFORMATION, "Basket initialized successfully");
    warnOfOtherServerFolders();
  } else {
    trace(WARNING, "Failed to initialize Basket");
  }
  if (Cache::init() == OK) {
    trace(INFORMATION, "Cache initialized successfully");
  } else {
    trace(WARNING, "Failed to initialize Cache");
  }

  StartUp::complete();
  trace(INFORMATION, "VELORA interface initialized successfully");
  return OK;
}

long getVeloraHome(std::string& home) { return config::Config::getVeloraHome(home); }

long getVeloraData(std::string& data) { return config::Config::getVeloraData(data); }

long setVeloraHome(const std::string& home) {
  const long rc = config::Config::setVeloraHome(home);
  std::string value = "NOT DEFINED";
  config::Config::getVeloraHome(value);
  logTrace(INFORMATION, std::string(VELORA_HOME_VARIABLE) + " has been changed to <" + value + ">",
           "VLR::setVeloraHome");
  return rc;
}

long setVeloraData(const std::string& data) {
  const long rc = config::Config::setVeloraData(data);
  std::string value = "NOT DEFINED";
  config::Config::getVeloraData(value);
  logTrace(INFORMATION, std::string(VELORA_DATA_NAME) + " has been changed to <" + value + ">", "VLR::setVeloraData");
  return rc;
}

long setProxy(const std::string& host, const std::string& port, const std::string& user, const std::string& password) {
  return com::HttpComManager::setProxy(host, port, user, password);
}

long setUserSignature(const std::string& user, const std::string& signature) {
  return tools::UserSign::setUserSignature(user, signature);
}

unsigned int getCacheLevel() { return Cache::getFillingLevel(); }

const std::string getDllCode() { return DLL_CODE; }
const std::string getDllMajorVersion() { return DLL_MAJOR_VERSION; }
const std::string getDllMinorVersion() { return DLL_MINOR_VERSION; }

// Built in: reading the version back from the library's own file cost a read of the whole file
// per call.
const std::string getVeloraVersion() { return VELORA_VERSION; }
}  // namespace VLR
