// The configuration file: OK, ERROR_FILE_OPENING, ERROR_XML_PARSE or ERROR_CONFIG, and a load
// that fails keeps no key, not even one that an earlier load had.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "platform/Config.h"

using namespace VLR;

namespace {

// Its single key is the one looked up after a failed load, so finding it then means that old state
// survived.
const char kKnownConfig[] =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<VELORA_CONFIG>\n"
    "  <PARAM key=\"com::server::name\" value=\"srv\"/>\n</VELORA_CONFIG>\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // home() is empty until this has run, and the test below builds its path from it.
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::home() + "config/velora_config.xml";
  fuzz::writeFile(path, kKnownConfig);
  // The loaded configuration outlives one input, so every run first returns to a known state;
  // otherwise the check for a kept key could pass merely because no key was there.
  if (config::Config::loadConfigFile() != OK) fuzz::fail("the known configuration does not load");

  fuzz::writeFile(path, input);
  const long rc = config::Config::loadConfigFile();
  if (!fuzz::isOneOf(rc, {OK, ERROR_FILE_OPENING, ERROR_XML_PARSE, ERROR_CONFIG})) {
    fuzz::fail("loading answered " + fuzz::codeName(rc), input);
  }
  std::string value;
  if (rc != OK && config::Config::getConfigParameter("com::server::name", value) != NOT_FOUND) {
    fuzz::fail("a failed load kept an earlier key", input);
  }
  // Checked whether or not the load succeeded: the data directory must be available even after a
  // refused file.
  std::string dir;
  if (config::Config::getVeloraData(dir) != OK || dir.empty() || dir.back() != '/') {
    fuzz::fail("the data directory is no directory text: <" + dir + ">", input);
  }
  // The answer is not examined; the call only has to return normally.
  config::Config::getDriveLeter(dir);
  return 0;
}
