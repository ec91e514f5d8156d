// One workshop session against a server, told step by step: what a workshop application does
// with the library. Run it against velora-reference-server (scripts/run-example.sh does it all):
//
//   velora_workshop_session --server http://127.0.0.1:PORT/ --home DIR [--server-dir DIR] [--sitebook LIB]
//
// HOME must not exist yet or be empty: the session writes its configuration there. --server-dir
// is the reference server's directory, read at the end to show what the server holds. --sitebook
// is the site-information library to load (the stand-in built with the project by default).
// Exit status 0 when every step went as a workshop expects.
#include <openssl/evp.h>
#include <stdlib.h>
#include <velora/api/VELORA.h>
#include <velora/basket/Basket.h>
#include <velora/basket/LocalReparation.h>
#include <velora/connected/ConnectedReparation.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The vehicle on the workshop's lift and its two ECUs, as the diagnostic tool read them.
const char* const kVin = "TSTRFB00X56123456";
const char* const kRepairService = "S00Action.do";
struct EcuOnLift {
  const char* iea;
  const char* hard;
  const char* soft;
  const char* fsave;
};
const EcuOnLift kEngine = {"1A", "1000000001", "1000000002", "0123456789AB"};
const EcuOnLift kBody = {"2B", "1050000010", "1050000009", "0123456789CD"};

struct Options {
  std::string server;
  std::string home;
  std::string serverDir;
  std::string sitebook = VELORA_SITEBOOK_STANDIN;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--server") {
      options.server = argv[i + 1];
    } else if (arg == "--home") {
      options.home = argv[i + 1];
    } else if (arg == "--server-dir") {
      options.serverDir = argv[i + 1];
    } else if (arg == "--sitebook") {
      options.sitebook = argv[i + 1];
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.server.empty() && !options.home.empty() && options.sitebook.size() > 1 &&
         options.sitebook[0] == '/';
}

// The library's texts are in Windows-1252; the terminal reads UTF-8.
std::string utf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string md5Of(const fs::path& path) {
  const std::string data = readFile(path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr) != 1) return "?";
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

std::string codeText(long rc) { return std::to_string(rc) + " (" + VLR::idefName(rc) + ")"; }

// The lines of the log added since it had that size, holding that text.
std::vector<std::string> logLines(const std::string& log, std::size_t from, const std::string& text) {
  std::vector<std::string> found;
  std::istringstream lines(log.size() > from ? log.substr(from) : "");
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

class Session {
 public:
  explicit Session(const Options& options) : options_(options), home_(options.home) {
    if (home_.back() != '/') home_ += '/';
  }

  int run() {
    if (!startUp()) return finish(false);
    bool ok = localRepair();
    ok = telecoding() && ok;
    ok = download() && ok;
    ok = sendBasket() && ok;
    ok = downloadAgain() && ok;
    return finish(ok);
  }

 private:
  static void step(const std::string& title) { std::cout << "\n== " << title << "\n"; }
  static void say(const std::string& text) { std::cout << "   " << text << "\n"; }

  std::string verdictOf(VLR::Operation& operation, const std::string& comment) {
    std::string code, level;
    operation.getErrorCode(code, level);
    return "verdict " + code + " level " + level + (comment.empty() ? "" : " \"" + utf8(comment) + "\"");
  }
  template <class Repair>
  std::string verdictOf(Repair& repair) {
    std::string comment;
    repair.getErrorComment(comment);
    return verdictOf(repair, comment);
  }

  std::string logPath() const { return home_ + "log/velora.log"; }
  std::size_t logSize() const {
    std::error_code ec;
    const auto size = fs::file_size(logPath(), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
  }
  std::string clientDir() const { return home_ + "ecu-files"; }

  bool startUp() {
    step("1. Start-up");
    std::error_code ec;
    if (fs::exists(home_, ec) && !(fs::is_directory(home_, ec) && fs::is_empty(home_, ec))) {
      std::cerr << home_ << " exists and is not an empty directory: give a new directory as the home\n";
      return false;
    }
    // What the workshop's installation provides: the configuration, the workstation's
    // description and the dealer site's information (read through the site library).
    writeFile(home_ + "config/velora_config.xml",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"
              "<VELORA_CONFIG>\n"
              "  <PARAM key=\"log::level\" value=\"INFORMATION\"/>\n"
              "  <PARAM key=\"log::size\" value=\"10\"/>\n"
              "  <PARAM key=\"log::size::unit\" value=\"Mb\"/>\n"
              // No user-signature plug-in is loaded: the keys say so, with their usual values.
              "  <PARAM key=\"plugins::opx_user_sign\" value=\"\"/>\n"
              "  <PARAM key=\"plugins::opx_user_sign::check\" value=\"YES\"/>\n"
              "  <PARAM key=\"plugins::opx_user_sign::hmi\" value=\"YES\"/>\n"
              "  <PARAM key=\"com::server::name\" value=\"corvex.local\"/>\n"
              "  <PARAM key=\"com::server::url\" value=\"" +
                  options_.server +
                  "\"/>\n"
                  "  <PARAM key=\"com::server::timeout\" value=\"20\"/>\n"
                  "  <PARAM key=\"cache::size\" value=\"2\"/>\n"
                  "  <PARAM key=\"cache::size::unit\" value=\"Mb\"/>\n"
                  "  <PARAM key=\"pdv::activated\" value=\"YES\"/>\n"
                  "  <PARAM key=\"pdv::path\" value=\"" +
                  options_.sitebook.substr(1) +
                  "\"/>\n"
                  "  <PARAM key=\"tool::directory\" value=\"" +
                  home_ +
                  "tool/outil.xml\"/>\n"
                  "</VELORA_CONFIG>\n");
    // The workstation's description and the site's data are the samples of the first application.
    for (const char* name : {"tool/outil.xml", "site/sitebook.txt"}) {
      const fs::path sample = fs::path(VELORA_SAMPLES_DIR) / fs::path(name).filename();
      const std::string text = readFile(sample);
      if (text.empty()) {
        std::cerr << "cannot read the sample " << sample.string() << "\n";
        return false;
      }
      writeFile(home_ + name, text);
    }
    ::setenv("VELORA_SITEBOOK_DATA", (home_ + "site/sitebook.txt").c_str(), 1);
    fs::create_directories(clientDir(), ec);

    VLR::setVeloraHome(home_);
    VLR::setUserSignature("workshop-user", "signature-of-the-day");
    const long rc = VLR::init();
    say("home " + home_ + ", server " + options_.server);
    say("VLR::init answered " + codeText(rc) + "; library " + VLR::getDllCode() + " version " +
        VLR::getVeloraVersion() + ", cache filled to " + std::to_string(VLR::getCacheLevel()) + "%");
    if (rc != VLR::OK) return false;
    say("the dealer site and the library versions are validated by the server with the first exchange");
    return true;
  }

  bool localRepair() {
    step("2. A local repair, recorded without a connection (validated by the library)");
    VLR::LocalReparation repair("L10");
    repair.setVehicle(kVin);
    repair.setEcu(kEngine.iea, kEngine.hard, kEngine.soft, kEngine.fsave);
    repair.setFinalEcu("1000000003", "ABCDEF012345");
    long rc = repair.execute();
    say("engine ECU " + std::string(kEngine.iea) + " reflashed by hand, software 1000000002 -> 1000000003: execute " +
        codeText(rc) + ", " + verdictOf(repair));
    bool ok = rc == VLR::OK;

    VLR::LocalReparation refused("L10");
    refused.setVehicle(kVin);
    refused.setEcu(kEngine.iea, kEngine.hard, kEngine.soft, kEngine.fsave);
    refused.setFinalEcu("1000000003", "FSAVE?");
    rc = refused.execute();
    say("the same with a mistyped FSAVE \"FSAVE?\": execute " + codeText(rc) + ", " + verdictOf(refused));
    say("both are recorded in the basket as given: the server judges them again when the basket reaches it");
    return ok && rc == VLR::OK;
  }

  bool telecoding() {
    step("3. A connected repair: the body ECU gets its telecoding data from the server");
    VLR::ConnectedReparation repair(kRepairService);
    repair.setVehicle(kVin);
    repair.setPrimaryEcu(kBody.iea, kBody.hard, kBody.soft, kBody.fsave);
    const long rc = repair.execute();
    say("execute " + codeText(rc) + ", " + verdictOf(repair));
    std::string data, dote, doteVersion;
    unsigned long mnemonics = 0;
    const long got = repair.getTelecoding(data, dote, doteVersion, mnemonics);
    if (got != VLR::OK) {
      say("no telecoding in the answer: " + codeText(got));
      return false;
    }
    say("telecoding " + dote + " version " + doteVersion + ", " + std::to_string(mnemonics) + " mnemonics: " + data);
    say("(its MD5 signature was checked by the library before it was handed over)");
    const long acked = repair.acknowledge("000000", "I", "telecoding written");
    say("the application tells what it did with it: acknowledge " + codeText(acked));
    return rc == VLR::OK && acked == VLR::OK;
  }

  // The engine ECU's repair; the server's answer carries a download.
  long engineRepair(std::string& key, std::string& report) {
    VLR::ConnectedReparation repair(kRepairService);
    repair.setVehicle(kVin);
    repair.setPrimaryEcu(kEngine.iea, kEngine.hard, kEngine.soft, kEngine.fsave);
    repair.addUri(clientDir(), "engine.bin", VLR::BIN_FILE);
    repair.addUri(clientDir(), "engine.prm", VLR::PRM_FILE);
    // The library has no progress callback: the archive's arrival, check and unpacking happen
    // inside execute().
    say("asking the server; the archive arrives, is checked and unpacked inside execute() ...");
    const long rc = repair.execute();
    std::string hard, soft, fsave, iea;
    repair.getPrimaryEcu(iea, hard, soft, fsave);
    report = "execute " + codeText(rc) + ", " + verdictOf(repair) + "; ECU " + iea + " now software " + soft + ", " +
             std::to_string(repair.getFilesNumber(VLR::ALL)) + " file(s) in the download";
    repair.getFileValidKey(VLR::BIN_FILE, key);
    if (rc == VLR::OK) repair.acknowledge("000000", "I", "engine reflashed");
    return rc;
  }

  void showInstalled() {
    for (const char* name : {"engine.bin", "engine.prm"}) {
      const fs::path path = fs::path(clientDir()) / name;
      std::error_code ec;
      if (fs::exists(path, ec)) {
        say("installed " + path.string() + " (" + std::to_string(fs::file_size(path, ec)) + " bytes, MD5 " +
            md5Of(path) + ")");
      } else {
        say("missing " + path.string());
      }
    }
  }

  bool download() {
    step("4. A connected repair: the engine ECU gets new software, installed through the cache");
    const std::size_t logFrom = logSize();
    const unsigned long waiting = VLR::Basket().getNumberOfTraces("basket/");
    std::string key, report;
    const long rc = engineRepair(key, report);
    say("... done. " + report);
    say("flash key of the binary, for the diagnostic tool: " + key);
    showInstalled();
    step("5. The management order that came with the answer");
    bool activated = false;
    for (const std::string& line : logLines(readFile(logPath()), logFrom, "Order <")) {
      if (line.find("executed successfully") != std::string::npos) {
        say("log: " + line.substr(line.find("Order <")));
        activated = activated || line.find("ACTIVATION") != std::string::npos;
      }
    }
    say(std::string("the cache is ") + (activated ? "active" : "NOT active") + ", filled to " +
        std::to_string(VLR::getCacheLevel()) + "% of its 2 Mb: the files just installed are kept there");
    say("after orders that all ran, the library sends the basket at once: the " + std::to_string(waiting) +
        " record(s) waiting before this repair went to the server");
    return rc == VLR::OK && activated;
  }

  bool sendBasket() {
    step("6. The basket sent to the server");
    VLR::Basket basket;
    const unsigned long waiting = basket.getNumberOfTraces("basket/");
    const long rc = basket.execute();
    std::string comment;
    basket.getErrorComment(comment);
    say(std::to_string(waiting) + " record(s) waiting; execute " + codeText(rc) + ", " + verdictOf(basket, comment));
    say(std::to_string(basket.getNumberOfTraces("basket/")) + " record(s) left in the basket");
    return rc == VLR::OK;
  }

  bool downloadAgain() {
    step("7. The same repair on the same vehicle again: served from the cache");
    const std::size_t logFrom = logSize();
    std::string key, report;
    const long rc = engineRepair(key, report);
    say("... done. " + report);
    bool fromCache = false;
    for (const std::string& line : logLines(readFile(logPath()), logFrom, "from VELORA Cache")) {
      say("log: " + line.substr(line.find("Retrieving")));
      fromCache = fromCache || line.find("Cache: OK") != std::string::npos;
    }
    showInstalled();
    return rc == VLR::OK && fromCache;
  }

  int finish(bool ok) {
    step("At the end");
    showInstalled();
    if (!options_.serverDir.empty()) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(fs::path(options_.serverDir) / "records", ec)) {
        const std::string text = readFile(entry.path());
        say("the server holds " + std::to_string(std::count(text.begin(), text.end(), '\n')) + " record(s) in " +
            entry.path().string());
      }
    }
    say(std::to_string(VLR::Basket().getNumberOfTraces("basket/")) + " record(s) wait in the basket for the next send");
    say("cache filled to " + std::to_string(VLR::getCacheLevel()) + "%");
    say("log: " + logPath());
    std::cout << "\n" << (ok ? "Session completed." : "Session FAILED: see the steps above and the log.") << "\n";
    return ok ? 0 : 1;
  }

  Options options_;
  std::string home_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::cerr << "usage: velora_workshop_session --server URL --home DIR [--server-dir DIR] [--sitebook /LIB]\n";
    return 2;
  }
  return Session(options).run();
}
