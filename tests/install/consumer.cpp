// A program outside the tree, built against the installed library alone, as its users build
// theirs: every installed header, the global functions, the records, and a dealer site and the
// library versions validated through the installed HTTP interface against a server on 127.0.0.1.
//
// Arguments: the site-information stand-in library (absolute path) and a scratch directory.
#include <httplib.h>
#include <velora/api/Export.h>
#include <velora/api/VELORA.h>
#include <velora/api/VLR_Types.h>
#include <velora/api/hybridApiVersion.h>
#include <velora/basket/Basket.h>
#include <velora/cache/Cache.h>
#include <velora/cache/File.h>
#include <velora/connected/OrderSequence.h>
#include <velora/framework/BusinessContainer.h>
#include <velora/framework/Connected.h>
#include <velora/framework/Details.h>
#include <velora/framework/Error.h>
#include <velora/framework/Local.h>
#include <velora/framework/Operation.h>
#include <velora/framework/Software.h>
#include <velora/framework/Token.h>
#include <velora/framework/XmlTypes.h>
#include <velora/identity/Pdv.h>
#include <velora/identity/Tool.h>
#include <velora/model/Ecu.h>
#include <velora/model/EcuPartner.h>
#include <velora/model/Vehicle.h>
#include <velora/platform/HttpComManager.h>
#include <velora/platform/HttpConnection.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The count decides the exit status in main. It is a plain int without a lock because check runs
// on the main thread alone; the server's handler threads call record instead.
int failures = 0;

// A failed check only counts and prints, so one run reports every failure. Code that depends on a
// checked value must guard itself, as validations does for the connection.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "FAILED: " << what << "\n";
    ++failures;
  }
}

// Binary mode keeps the line ends as given. The directory must already exist, since an ofstream
// creates the file but not its parents.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

const char* const kVerdict =
    "<RETOUR><CODE valeur=\"000000\"><COMMENT>ok</COMMENT><LEVEL>I</LEVEL></CODE><DATE>2026-12-31</DATE></RETOUR>";

// The two validation services, as the server answers an accepted site and accepted versions.
class StandInServer {
 public:
  // The order matters: handlers first, then the bind that fixes the port, then the listening
  // thread. The final wait returns only once the server runs, so no client call and no stop can
  // come before it.
  StandInServer() {
    // The ID_PDV sent here is the value validations expects from pdv.getId() after the first
    // validation.
    server_.Post("/S03Action.do", [this](const httplib::Request& request, httplib::Response& response) {
      record("S03Action.do", request);
      response.set_content(std::string("<VELORA><PDV><PASS><ID_PDV>P-0042</ID_PDV><VERSION majeure=\"3\" "
                                       "mineure=\"1\"/></PASS></PDV>") +
                               kVerdict + "</VELORA>",
                           "text/xml");
    });
    // The version 5 and 0.0 repeats the library's own version texts, which recordsAndVersions
    // checks against the same values.
    server_.Post("/S05Action.do", [this](const httplib::Request& request, httplib::Response& response) {
      record("S05Action.do", request);
      response.set_content(
          std::string("<VELORA>") + kVerdict + "<VERSION majeure=\"5\" mineure=\"0.0\"/><HYBRID>N</HYBRID></VELORA>",
          "text/xml");
    });
    // Any free port is taken, so parallel runs do not collide. The number is known before
    // listening starts and goes into baseUrl.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The lambda and both handlers hold this, so the object must stay at one address for as long
    // as the thread runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen_after_bind return, which lets join finish. Joining first would wait forever,
  // and destroying a thread that is still joinable would terminate the program.
  ~StandInServer() {
    server_.stop();
    thread_.join();
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Returns a copy made under the lock, because a handler thread may append to the list while the
  // caller reads.
  std::vector<std::string> services() {
    std::lock_guard<std::mutex> lock(mutex_);
    return services_;
  }
  // Holds when as many requests had a Basic header as were recorded. With no request at all it is
  // 0 == 0 and true, so it means something only beside the check of the services list.
  bool everyRequestCarriedTheUser() {
    std::lock_guard<std::mutex> lock(mutex_);
    return authorized_ == services_.size();
  }

 private:
  // Runs on the server's threads. Both the list and the counter change under one lock, so a reader
  // never sees one without the other. Only the header's scheme is looked at: rfind from position 0
  // is a starts-with test, and the credentials are not decoded.
  void record(const std::string& service, const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    services_.push_back(service);
    if (request.get_header_value("Authorization").rfind("Basic ", 0) == 0) ++authorized_;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> services_;
  std::size_t authorized_ = 0;
};

void recordsAndVersions() {
  check(VLR::getDllCode() == "001" && VLR::getDllMajorVersion() == "5" && VLR::getDllMinorVersion() == "0.0",
        "version texts");
  check(VLR::hybrid::getDllCode() == "006" && VLR::hybrid::getDllMajorVersion() == "1" &&
            VLR::hybrid::getDllMinorVersion() == "1.0",
        "previous generation's texts");
  check(VLR::getVeloraVersion() != "NA", "file version read back");
  check(VLR::idefName(VLR::ERROR_CONFIG) == "ERROR_CONFIG", "code names");
  check(VLR::com::getDllCode() == "002", "HTTP library code");

  VLR::File file("ID1");
  file.setName("a.bin");
  file.setSignature("0123456789abcdef0123456789abcdef");
  check(file.getId() == "ID1" && file.getName() == "a.bin" && !file.dump().empty(), "file record");

  VLR::Vehicle vehicle("TSTAAAAAAAAAAAAAA");
  // The two overloads are both called from outside, one with a single number and one with three
  // codes; the dump is then searched for the ECU added by the longer one.
  vehicle.addEcu(VLR::YES, "IEA1", "PN1");
  vehicle.addEcu(VLR::NO, "IEA2", "HW", "SW", "FS");
  check(vehicle.getVin() == "TSTAAAAAAAAAAAAAA" && vehicle.dump().find("IEA2") != std::string::npos,
        "vehicle with its ECUs");
  VLR::Ecu ecu(VLR::YES, "IEA3", "PN3");
  check(ecu.getIeaCode() == "IEA3" && ecu.getIsPrimary() == VLR::YES, "ECU record");
  VLR::EcuPartner partner;
  partner.setIsoCode("ISO");
  check(partner.getIsoCode() == "ISO", "ECU partner");

  VLR::Token token("OP1", "U1");
  VLR::Details details;
  VLR::Error error;
  error.setCode("000000");
  check(token.getOperationId() == "OP1" && details.isTest() == VLR::NO && error.getCode() == "000000",
        "token, details, verdict");
}

// A sequence made, run and freed from outside; a derived class reaches the reading of an answer.
class OrderReader : public VLR::OrderSequence {
 public:
  using VLR::OrderSequence::importFromXml;
};

void managementOrders() {
  OrderReader reader;
  // A null element must give the FAILED code and not a crash.
  check(reader.importFromXml(nullptr) == VLR::FAILED, "OrderSequence::importFromXml without an element");
  // Created as the derived type but deleted through the base pointer, which the language allows
  // only while OrderSequence has a virtual destructor.
  VLR::OrderSequence* sequence = new OrderReader();
  check(sequence->execute() == VLR::OK, "an empty OrderSequence runs");
  delete sequence;
}

// Signature, proxy and HTTP set-up come before the connection is fetched, and the user is set on
// it before the first request. The server's record is read last, once every request has been made.
void validations(StandInServer& server) {
  check(VLR::setUserSignature("workshop-user", "signature") == VLR::OK, "setUserSignature");
  check(VLR::setProxy("", "", "", "") == VLR::OK, "no proxy");
  check(VLR::com::HttpComManager::setProxy("", "", "", "") == VLR::OK, "HttpComManager::setProxy");
  VLR::com::HttpComManager::init();
  VLR::com::HttpConnection* connection = VLR::com::HttpComManager::getConnection();
  check(connection != nullptr, "the shared connection");
  // The failure is already counted by the check above; going on would dereference the null
  // pointer.
  if (connection == nullptr) return;
  check(connection->setUser("workshop-user", "signature") == VLR::OK, "setUser");

  VLR::Pdv pdv;
  VLR::Error error;
  check(pdv.initPass(connection, error) == VLR::OK, "dealer site validated by the server");
  check(pdv.getId() == "P-0042" && error.getCode() == "000000" && error.getLevel() == "I", "the server's verdict");
  // This second validation must not reach the server: the list compared below holds S03Action.do
  // just once.
  check(pdv.loadPass(connection, error) == VLR::OK, "dealer site validated by its file");

  VLR::Tool tool("CODE1", "SN1", "1", "0", "workstation");
  VLR::Error versionVerdict;
  check(tool.initDllVersion(connection, versionVerdict) == VLR::OK, "library versions validated by the server");
  check(versionVerdict.getCode() == "000000", "the versions' verdict");

  std::string answer;
  // The server records only its two registered paths, so the proof of the refusal is the returned
  // code, not the list of services.
  check(connection->sendPostHttpRequest("bad/service", "<X/>", answer) == VLR::INVALID_URL, "service refused");

  // The exact list proves order and number: one S03Action.do from initPass, one S05Action.do from
  // initDllVersion, nothing from loadPass.
  const std::vector<std::string> services = server.services();
  check(services == std::vector<std::string>({"S03Action.do", "S05Action.do"}), "one request each");
  check(server.everyRequestCarriedTheUser(), "the user's credentials on every request");
}

}  // namespace

// Exits with 2 for wrong arguments, 1 when a check failed and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: consumer <site library> <scratch directory>\n";
    return 2;
  }
  const std::string sitebook = argv[1];
  // The trailing slash is part of the value: paths are built by plain concatenation, and
  // getVeloraHome is compared with this exact text.
  const std::string home = std::string(argv[2]) + "/";
  // Started before the configuration is written, because baseUrl contains the port chosen at the
  // bind.
  StandInServer server;

  writeFile(home + "sitebook.txt", "1=C0042\n2=FR\n8=Paris\n19=2026-12-01\n20=10:42:07\nversion=3.2\n");
  ::setenv("VELORA_SITEBOOK_DATA", (home + "sitebook.txt").c_str(), 1);
  // Must precede the writing of the configuration into this directory. The quotes let the scratch
  // path contain spaces.
  std::system(("mkdir -p '" + home + "config'").c_str());
  // The server name given here returns in the basket directory checked near the end. The site
  // library's path loses its leading slash, so /opt/site.so is written as opt/site.so.
  writeFile(home + "config/velora_config.xml",
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<VELORA_CONFIG>\n"
            "  <PARAM key=\"log::level\" value=\"DEBUG\"/>\n"
            "  <PARAM key=\"com::server::name\" value=\"corvex.test\"/>\n"
            "  <PARAM key=\"com::server::url\" value=\"" +
                server.baseUrl() +
                "\"/>\n"
                "  <PARAM key=\"pdv::path\" value=\"" +
                sitebook.substr(1) + "\"/>\n</VELORA_CONFIG>\n");

  // The home is set before init, and the configuration file below it has to exist by then.
  check(VLR::setVeloraHome(home) == VLR::OK, "setVeloraHome");
  check(VLR::init() == VLR::OK, "init");
  std::string dir;
  check(VLR::getVeloraHome(dir) == VLR::OK && dir == home, "getVeloraHome");
  check(VLR::getVeloraData(dir) == VLR::OK && dir == home, "getVeloraData");
  check(VLR::getCacheLevel() == 0, "no quota, level 0");

  // The configuration above has no cache size, hence the level 0 and a lookup that answers
  // DEACTIVATED.
  VLR::File wanted("ID1");
  wanted.setTempUri(home + "temp/a.bin");
  VLR::File* record = &wanted;
  check(VLR::Cache::findFile(record) == VLR::DEACTIVATED, "inactive cache");
  check(VLR::Cache::getFillingLevel() == 0, "Cache::getFillingLevel");

  recordsAndVersions();
  managementOrders();
  validations(server);

  VLR::Basket basket;
  check(basket.getNumberOfTraces("basket/") == 0 && basket.isOverFlow() == VLR::FALSE, "an empty basket");
  check(basket.execute() == VLR::EMPTY, "an empty basket is not sent");
  // The directory's last part is the configured server name, so this also shows that the
  // configuration was read.
  check(VLR::Basket::getBasketDir() == VLR::Basket::getRootBasketDir() + "corvex.test/", "the basket's directories");

  std::cout << "velora " << VLR::getDllMajorVersion() << "." << VLR::getDllMinorVersion() << " file version "
            << VLR::getVeloraVersion() << ": " << (failures == 0 ? "every check passed" : "checks failed") << "\n";
  return failures == 0 ? 0 : 1;
}
