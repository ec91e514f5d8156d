// Starts the library in a fresh home with a sample configuration and shows what it did:
// the answer of VLR::init, the version texts and the log file it wrote.
#include <velora/api/VELORA.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char* const kSampleConfig =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
    "<VELORA_CONFIG>\n"
    "  <PARAM key=\"log::level\" value=\"DEBUG\"/>\n"
    "  <PARAM key=\"log::size\" value=\"10\"/>\n"
    "  <PARAM key=\"log::size::unit\" value=\"Mb\"/>\n"
    "  <PARAM key=\"com::server::name\" value=\"corvex.example\"/>\n"
    "  <PARAM key=\"cache::size\" value=\"100\"/>\n"
    "  <PARAM key=\"cache::size::unit\" value=\"Mb\"/>\n"
    "  <PARAM key=\"plugins::opx_user_sign\" value=\"\"/>\n"
    "  <PARAM key=\"plugins::opx_user_sign::check\" value=\"YES\"/>\n"
    "  <PARAM key=\"plugins::opx_user_sign::hmi\" value=\"YES\"/>\n"
    "</VELORA_CONFIG>\n";

std::string makeHome(int argc, char** argv) {
  if (argc > 1) return argv[1];
  char pattern[] = "/tmp/velora-example-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made != nullptr ? made : "velora-example-home";
}

bool writeSampleConfig(const std::string& home) {
  mkdir(home.c_str(), 0755);
  mkdir((home + "/config").c_str(), 0755);
  std::ofstream out(home + "/config/velora_config.xml", std::ios::trunc);
  out << kSampleConfig;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string home = makeHome(argc, argv);
  if (!writeSampleConfig(home)) {
    std::cerr << "cannot write the sample configuration under " << home << "\n";
    return 2;
  }
  VLR::setVeloraHome(home);

  const long rc = VLR::init();
  std::cout << "home: " << home << "\n";
  std::cout << "VLR::init answered " << rc << " (" << VLR::idefName(rc) << ")\n";
  std::cout << "library code " << VLR::getDllCode() << ", major version " << VLR::getDllMajorVersion()
            << ", minor version " << VLR::getDllMinorVersion() << ", file version " << VLR::getVeloraVersion() << "\n";
  std::cout << "previous generation code " << VLR::hybrid::getDllCode() << ", major version "
            << VLR::hybrid::getDllMajorVersion() << ", minor version " << VLR::hybrid::getDllMinorVersion() << "\n";
  std::cout << "cache level: " << VLR::getCacheLevel() << "%\n";

  std::string logHome;
  VLR::getVeloraHome(logHome);
  std::ifstream log(logHome + "log/velora.log");
  std::ostringstream text;
  text << log.rdbuf();
  std::cout << "--- " << logHome << "log/velora.log ---\n" << text.str();
  return rc == VLR::OK ? 0 : 1;
}
