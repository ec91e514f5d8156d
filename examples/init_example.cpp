// Starts the library in a fresh home with a sample configuration and shows what it did:
// the answer of VLR::init, the version texts and the log file it wrote.
//
//   velora_example [--keep] [HOME]
//
// HOME must not exist yet or be empty: the example never overwrites an existing configuration.
// Without HOME it makes a temporary home and removes it at the end, unless --keep is given.
#include <velora/api/VELORA.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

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

struct Options {
  bool keep = false;
  std::string home;  // empty: a temporary one
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      options.keep = true;
    } else if (!arg.empty() && arg[0] != '-' && options.home.empty()) {
      options.home = arg;
    } else {
      return false;
    }
  }
  return true;
}

// A home given by the user must be new or empty, so that no configuration of theirs is replaced.
bool prepareGivenHome(const std::string& home) {
  std::error_code ec;
  if (fs::exists(home, ec) && !(fs::is_directory(home, ec) && fs::is_empty(home, ec))) {
    std::cerr << home << " exists and is not an empty directory: give a new directory as the home\n";
    return false;
  }
  fs::create_directories(home, ec);
  if (ec) {
    std::cerr << "cannot create " << home << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

bool makeTemporaryHome(std::string& home) {
  char pattern[] = "/tmp/velora-example-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) {
    std::cerr << "cannot create a temporary home under /tmp\n";
    return false;
  }
  home = made;
  return true;
}

bool writeSampleConfig(const std::string& home) {
  std::error_code ec;
  fs::create_directories(fs::path(home) / "config", ec);
  if (ec) return false;
  std::ofstream out(fs::path(home) / "config" / "velora_config.xml", std::ios::binary | std::ios::trunc);
  out << kSampleConfig;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << "usage: velora_example [--keep] [HOME]\n";
    return 2;
  }
  const bool temporary = options.home.empty();
  std::string home = options.home;
  if (temporary ? !makeTemporaryHome(home) : !prepareGivenHome(home)) return 2;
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

  if (temporary && !options.keep) {
    std::error_code ec;
    fs::remove_all(home, ec);
    std::cout << "--- temporary home " << home << (ec ? " could not be removed: " + ec.message() : " removed")
              << " (--keep keeps it) ---\n";
  } else {
    std::cout << "--- home kept: " << home << " ---\n";
  }
  return rc == VLR::OK ? 0 : 1;
}
