#include "support/VeloraHome.h"

#include <cstdio>

#include "cache/Cache.h"
#include "framework/InternalAccess.h"
#include "framework/StartUp.h"
#include "identity/Pdv.h"
#include "platform/Config.h"
#include "platform/HttpComManager.h"
#include "platform/Log.h"
#include "platform/UserSign.h"

namespace VLR {
namespace testing {

VeloraHome::VeloraHome() { resetLibrary(); }

VeloraHome::~VeloraHome() { resetLibrary(); }

void VeloraHome::writeConfig(const ConfigEntries& entries) const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<VELORA_CONFIG>\n";
  for (const auto& entry : entries) {
    xml += "  <PARAM key=\"" + xmlEscape(entry.first) + "\" value=\"" + xmlEscape(entry.second) + "\"/>\n";
  }
  xml += "</VELORA_CONFIG>\n";
  TempDir::write(file("config/velora_config.xml"), xml);
}

void VeloraHome::loadConfig(const ConfigEntries& entries) const {
  writeConfig(entries);
  config::Config::setVeloraHome(path());
  config::Config::init();
  config::Config::loadConfigFile();
}

std::string VeloraHome::logText() const { return TempDir::read(file("log/velora.log")); }

void VeloraHome::restart() const {
  resetLibrary();
  std::remove(file("log/velora.log").c_str());
}

void VeloraHome::resetLibrary() {
  StartUp::resetForTesting();
  log::Log::resetForTesting();
  config::Config::resetForTesting();
  tools::UserSign::resetForTesting();
  InternalAccess::resetHttpForTesting();
  InternalAccess::resetCacheForTesting();
  InternalAccess::resetPdvForTesting();
  InternalAccess::resetBasketForTesting();
}

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace testing
}  // namespace VLR
