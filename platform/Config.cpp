#include "platform/Config.h"

#include <map>
#include <memory>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ServerUrl.h"
#include "platform/ToolsConstants.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {
namespace config {
namespace {

const char* const kConfigFile = "config/velora_config.xml";
const char* const kRoot = "VELORA_CONFIG";
const char* const kParam = "PARAM";
const char* const kHomeVariable = "VELORA_HOME";
const char* const kDataKey = "velora::data";
const char* const kDriveKey = "velora::drive";
const char* const kServerUrlKey = "com::server::url";
const char* const kServerNameKey = "com::server::name";

struct ConfigState {
  std::string givenHome;
  std::string givenData;
  std::string home;
  bool initialized = false;
  std::map<std::string, std::string> params;
};

ConfigState& state() {
  static ConfigState* const s = new ConfigState();
  return *s;
}

std::string asDirectory(const std::string& dir) {
  if (dir.empty() || dir.back() == tools::PATH_SEPARATOR[0]) return dir;
  return dir + tools::PATH_SEPARATOR;
}

std::string resolveHome(const ConfigState& s) {
  if (!s.givenHome.empty()) return s.givenHome;
  std::string fromEnvironment;
  if (Env::get()->getEnv(kHomeVariable, fromEnvironment) && !fromEnvironment.empty())
    return asDirectory(fromEnvironment);
  return std::string(".") + tools::PATH_SEPARATOR;
}

bool knownHome(const ConfigState& s, std::string& home) {
  if (s.initialized) {
    home = s.home;
    return true;
  }
  if (!s.givenHome.empty()) {
    home = s.givenHome;
    return true;
  }
  return false;
}

long readParams(const std::string& path, std::map<std::string, std::string>& params) {
  const std::string location = "Config::loadConfigFile";
  std::string text;
  if (tools::readFile(path, text) != OK) {
    logTrace(ERROR, "Configuration file <" + path + "> cannot be read", location);
    return ERROR_FILE_OPENING;
  }
  std::unique_ptr<tools::XmlParser> parser(new tools::XmlParser());
  if (parser->parse(text) != OK) {
    logTrace(ERROR, "Configuration file <" + path + "> is not well-formed XML", location);
    return ERROR_XML_PARSE;
  }
  std::string rootName;
  if (tools::XmlTools::getElementName(parser->getRootElement(), rootName) != OK || rootName != kRoot) {
    logTrace(ERROR, "Configuration file <" + path + "> has the root <" + rootName + ">, expected <" + kRoot + ">",
             location);
    return ERROR_CONFIG;
  }
  std::vector<xercesc::DOMElement*> elements;
  tools::XmlTools::getElementListByTagName(parser->getRootElement(), kParam, elements);
  for (const xercesc::DOMElement* element : elements) {
    std::string key;
    std::string value;
    if (tools::XmlTools::getAttribute(element, "key", key) != OK || key.empty() ||
        tools::XmlTools::getAttribute(element, "value", value) != OK) {
      logTrace(WARNING, "Configuration entry without key or value skipped", location);
      continue;
    }
    // The first occurrence of a key wins.
    params.emplace(key, value);
  }
  return OK;
}

std::string valueOf(const std::map<std::string, std::string>& params, const std::string& key) {
  const auto found = params.find(key);
  return found != params.end() ? found->second : std::string();
}

// Every request carries the user's signature as HTTP Basic credentials.
void warnOfCleartextServer(const std::map<std::string, std::string>& params) {
  const std::string url = com::ServerUrl::base(valueOf(params, kServerUrlKey), valueOf(params, kServerNameKey));
  if (url.empty() || !com::ServerUrl::isCleartextToRemoteHost(url)) return;
  logTrace(WARNING,
           "Server URL <" + com::ServerUrl::withoutUserInfo(url) +
               "> is http to a host other than the loopback: the user's signature would travel in the clear",
           "Config::loadConfigFile");
}

}  // namespace

long Config::init() {
  ConfigState& s = state();
  s.home = resolveHome(s);
  s.initialized = true;
  return OK;
}

long Config::loadConfigFile() {
  ConfigState& s = state();
  if (!s.initialized) init();
  std::map<std::string, std::string> params;
  const long rc = readParams(getConfigFilePath(), params);
  if (rc != OK) {
    s.params.clear();
    return rc;
  }
  s.params.swap(params);
  warnOfCleartextServer(s.params);
  return OK;
}

std::string Config::getConfigFilePath() {
  ConfigState& s = state();
  if (!s.initialized) init();
  return s.home + kConfigFile;
}

long Config::getConfigParameter(const std::string& key, std::string& value) {
  const ConfigState& s = state();
  const auto found = s.params.find(key);
  if (found == s.params.end()) return NOT_FOUND;
  value = found->second;
  return OK;
}

long Config::getVeloraHome(std::string& dir) {
  std::string home;
  if (!knownHome(state(), home)) return NOT_FOUND;
  dir = home;
  return OK;
}

long Config::getVeloraData(std::string& dir) {
  const ConfigState& s = state();
  if (!s.givenData.empty()) {
    dir = s.givenData;
    return OK;
  }
  const auto configured = s.params.find(kDataKey);
  if (configured != s.params.end() && !configured->second.empty()) {
    dir = asDirectory(configured->second);
    return OK;
  }
  return getVeloraHome(dir);
}

long Config::setVeloraHome(const std::string& dir) {
  if (dir.empty()) return FAILED;
  ConfigState& s = state();
  s.givenHome = asDirectory(dir);
  if (s.initialized) s.home = s.givenHome;
  return OK;
}

long Config::setVeloraData(const std::string& dir) {
  if (dir.empty()) return FAILED;
  state().givenData = asDirectory(dir);
  return OK;
}

long Config::getDriveLeter(std::string& drive) {
  const ConfigState& s = state();
  const auto configured = s.params.find(kDriveKey);
  drive = configured != s.params.end() ? configured->second : std::string();
  return OK;
}

void Config::resetForTesting() {
  ConfigState& s = state();
  s.givenHome.clear();
  s.givenData.clear();
  s.home.clear();
  s.initialized = false;
  s.params.clear();
}

std::string getDllCode() { return "003"; }
std::string getDllMajorVersion() { return "1"; }
std::string getDllMinorVersion() { return "0.0"; }

}  // namespace config
}  // namespace VLR
