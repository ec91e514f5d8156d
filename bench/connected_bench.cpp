// A connected exchange against the same loopback stand-in server, side by side with the least a
// client can do for it: a raw libcurl POST of the same frame and a Xerces parse of the answer.
//   Exchange:  the request frame written, posted through the exchange road, the answer read,
//              timed beside RawCurl in the same loop (counters floor_us and ratio).
//   Execute:   a whole execute() of the repair (workstation, versions by their file, basket
//              size, request, answer, the acknowledgement's post).
//   RawCurl:   curl_easy_perform of the written frame, then XercesDOMParser on the answer.
//   WriteFrame, ReadAnswer: the library's share of Exchange without the network.
//   ConnectedExecute: a whole repair as a caller pays it (made, described, executed) with the
//              dealer site validated, timed beside RepairFloor in the same loop, the two taking
//              turns to go first (counters floor_us and ratio).
//   RepairFloor: what the repair must do at least: read the version and site files, look whether
//              the workstation description and the site library changed, ask the site library
//              (loaded once) for the site's change date and time, write the request (Xerces),
//              post it and parse the answer (libcurl, Xerces), write and post the acknowledgement.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "CurlPoster.h"
#include "api/VLR_Types.h"
#include "connected/ConnectedReparation.h"
#include "framework/Exchange.h"
#include "identity/Pdv.h"
#include "platform/DynamicLibrary.h"
#include "platform/HttpComManager.h"
#include "platform/Log.h"
#include "sitebook/StandIns.h"
#include "support/BasketStandIn.h"
#include "support/RepairAnswers.h"

namespace {

using VLR::ConnectedReparation;
using VLR::testing::BasketStandIn;
using VLR::testing::RepairAnswer;

const char* const kService = "S00Action.do";

class Repair : public ConnectedReparation {
 public:
  Repair() : ConnectedReparation(kService) {
    setVehicle("TSTAB000000000001");
    setPrimaryEcu("1A", "1000000001", "1000000002", "FSAVE01");
    addEcu("2B", "1000000003", "1000000004", "FSAVE02");
  }
  using ConnectedReparation::loadFromBuffer;
  using ConnectedReparation::writeToBuffer;
};

// The stand-in answering a typical repair answer of two ECUs and accepting acknowledgements; the log
// kept to errors.
void serveRepairs(BasketStandIn& env) {
  std::filesystem::create_directories(env.home().file("temp"));
  RepairAnswer answer;
  answer.ecus += "<ECU primaire=\"0\"><IEA>2B</IEA><HARD>1000000003</HARD><SOFT>1000000005</SOFT></ECU>";
  env.server().answer(kService, answer.xml());
  env.server().answer("S01Action.do", "<VELORA/>");
  VLR::log::Log::setTraceLevel(VLR::ERROR);
}

// The stand-in answering a typical repair answer of two ECUs, and the frame a repair posts.
struct World {
  World() {
    serveRepairs(env);
    Repair warmUp;
    warmUp.execute();  // writes the version file, so later runs check it locally
    Repair writer;
    writer.writeToBuffer(frame);
    url = env.server().baseUrl() + kService;
  }
  BasketStandIn env;
  std::string frame;
  std::string url;
};

World& world() {
  static World* instance = new World();
  return *instance;
}

void forget(benchmark::State& state) {
  if (state.iterations() % 512 == 0) world().env.server().clearRequests();
}

// Xerces parsing an answer into a document, as the library's reader starts.
bool parsesAsXml(const std::string& text) {
  xercesc::XercesDOMParser parser;
  parser.setDisableDefaultEntityResolution(true);
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "answer");
  parser.parse(source);
  benchmark::DoNotOptimize(parser.getDocument());
  return parser.getDocument() != nullptr && parser.getDocument()->getDocumentElement() != nullptr;
}

// The least a client can do for an exchange: libcurl posting the frame, Xerces parsing the answer.
class RawPost {
 public:
  explicit RawPost(const World& w) : frame_(w.frame), url_(w.url) { xercesc::XMLPlatformUtils::Initialize(); }
  ~RawPost() { xercesc::XMLPlatformUtils::Terminate(); }
  RawPost(const RawPost&) = delete;
  RawPost& operator=(const RawPost&) = delete;

  bool run() { return poster_.post(url_, frame_) && parsesAsXml(poster_.response()); }

 private:
  const std::string& frame_;
  const std::string url_;
  CurlPoster poster_;
};

// The exchange road and the raw POST plus parse in turn, in the same loop: "floor_us" is the raw
// one's mean time, "ratio" the exchange's time over it.
void BM_Exchange(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  World& w = world();
  VLR::com::HttpConnection* connection = VLR::com::HttpComManager::getConnection();
  RawPost raw(w);
  double library = 0;
  double floor = 0;
  for (auto _ : state) {
    // The operation is made outside the timing: the road is its export, the post and the import.
    Repair repair;
    const auto t0 = Clock::now();
    std::string request;
    repair.writeToBuffer(request);
    VLR::Exchange exchange(connection, kService, "Bench::exchange");
    if (exchange.post(request, 0x80000) != VLR::OK || repair.loadFromBuffer(exchange.getResponse()) != VLR::OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    const auto t1 = Clock::now();
    if (!raw.run()) {
      state.SkipWithError("raw post failed");
      break;
    }
    const auto t2 = Clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    library += seconds;
    floor += std::chrono::duration<double>(t2 - t1).count();
    forget(state);
  }
  if (floor > 0) {
    state.counters["floor_us"] = benchmark::Counter(floor * 1e6 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(library / floor);
  }
}
BENCHMARK(BM_Exchange)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_Execute(benchmark::State& state) {
  world();
  for (auto _ : state) {
    Repair repair;
    if (repair.execute() != VLR::OK) {
      state.SkipWithError("execute failed");
      break;
    }
    forget(state);
  }
}
BENCHMARK(BM_Execute)->UseRealTime();

// The library's own share of an exchange, without the network: writing the frame, reading the answer.
void BM_WriteFrame(benchmark::State& state) {
  world();
  for (auto _ : state) {
    Repair repair;
    std::string request;
    benchmark::DoNotOptimize(repair.writeToBuffer(request));
  }
}
BENCHMARK(BM_WriteFrame);

void BM_ReadAnswer(benchmark::State& state) {
  World& w = world();
  std::string answer;
  VLR::com::HttpComManager::getConnection()->sendPostHttpRequest(kService, w.frame, answer);
  for (auto _ : state) {
    Repair repair;
    benchmark::DoNotOptimize(repair.loadFromBuffer(answer));
  }
}
BENCHMARK(BM_ReadAnswer);

void BM_RawCurl(benchmark::State& state) {
  RawPost raw(world());
  for (auto _ : state) {
    if (!raw.run()) {
      state.SkipWithError("post failed");
      break;
    }
    forget(state);
  }
}
BENCHMARK(BM_RawCurl)->UseRealTime();

// A repair's world with the dealer site validated ("pdv::activated" YES) through the stand-in site
// library: the site, the versions and the workstation are checked against their files on every
// repair, the server having approved them once.
struct RepairWorld {
  RepairWorld() {
    site.write({{"1", "C0001"},
                {"2", "FR"},
                {"5", "1 rue de l'Atelier"},
                {"6", "75001"},
                {"8", "Paris"},
                {"19", "2024-05-01"},
                {"20", "10:00:00"},
                {"version", "3.2"}});
    env.configure({{"pdv::activated", "YES"}, {"pdv::path", VLR::testing::sitebookPath()}});
    VLR::Pdv::init();
    env.server().answer("S03Action.do",
                        "<VELORA><PDV><PASS><ID_PDV>P1</ID_PDV><VERSION majeure=\"1\" mineure=\"0\"/></PASS></PDV>"
                        "<RETOUR><CODE valeur=\"000000\"><COMMENT>c</COMMENT><LEVEL>I</LEVEL></CODE>"
                        "<DATE>2024-05-02</DATE></RETOUR></VELORA>");
    serveRepairs(env);
    Repair warmUp;
    ok = warmUp.execute() == VLR::OK;  // the server approves the site and the versions once
    const auto repairs = env.server().requests(kService);
    const auto acks = env.server().requests("S01Action.do");
    ok = ok && !repairs.empty() && !acks.empty();
    if (ok) {
      frame = repairs.back().body;
      ackFrame = acks.back().body;
    }
    env.server().clearRequests();
    const std::string info = env.home().file("info/");
    readFiles = {info + "VELORA_VERSION.info", info + "corvex.test/PDV_VERSION.info"};
    checkedFiles = {env.toolFile(), VELORA_SITEBOOK_STANDIN};
  }
  BasketStandIn env;
  VLR::testing::SitebookData site;
  bool ok = false;
  std::string frame;
  std::string ackFrame;
  std::vector<std::string> readFiles;
  std::vector<std::string> checkedFiles;
};

RepairWorld& repairWorld() {
  static RepairWorld* instance = new RepairWorld();
  return *instance;
}

// The least a client can do for one repair. The frames are the library's own, parsed once; each
// run writes them again from their trees, as a client builds its frames.
class RepairFloor {
 public:
  explicit RepairFloor(const RepairWorld& w) : world_(w) {
    xercesc::XMLPlatformUtils::Initialize();
    static const XMLCh kLs[] = {'L', 'S', 0};
    impl_ = xercesc::DOMImplementationRegistry::getDOMImplementation(kLs);
    serializer_ = impl_->createLSSerializer();
    request_ = parse(w.frame);
    ack_ = parse(w.ackFrame);
    repairUrl_ = w.env.server().baseUrl() + kService;
    ackUrl_ = w.env.server().baseUrl() + "S01Action.do";
    site_.open(VELORA_SITEBOOK_STANDIN);
    openSession_ = reinterpret_cast<int (*)(void*)>(site_.symbol("openSitebookSession"));
    readValue_ = reinterpret_cast<int (*)(int, char16_t*, int, void*)>(site_.symbol("readSitebookValue"));
    closeSession_ = reinterpret_cast<int (*)()>(site_.symbol("closeSitebookSession"));
  }
  ~RepairFloor() {
    request_->release();
    ack_->release();
    serializer_->release();
    xercesc::XMLPlatformUtils::Terminate();
  }
  RepairFloor(const RepairFloor&) = delete;
  RepairFloor& operator=(const RepairFloor&) = delete;

  bool run() {
    for (const std::string& path : world_.readFiles) {
      std::ifstream in(path, std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (content.empty()) return false;
      benchmark::DoNotOptimize(content.find('\n'));
    }
    for (const std::string& path : world_.checkedFiles) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return false;
    }
    if (openSession_ == nullptr || readValue_ == nullptr || closeSession_ == nullptr) return false;
    unsigned char session[64] = {};
    char16_t value[128] = {};
    if (openSession_(session) != 0) return false;
    for (const int identifier : {19, 20}) {
      const int length = readValue_(identifier, value, 0, session);
      if (length < 1 || length > 63 || readValue_(identifier, value, length, session) != 0) return false;
    }
    closeSession_();
    if (!poster_.post(repairUrl_, write(request_)) || !parsesAsXml(poster_.response())) return false;
    return poster_.post(ackUrl_, write(ack_));
  }

 private:
  xercesc::DOMDocument* parse(const std::string& text) {
    xercesc::XercesDOMParser parser;
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "frame");
    parser.parse(source);
    return parser.adoptDocument();
  }
  std::string write(xercesc::DOMDocument* doc) {
    static const XMLCh kEncoding[] = {'w', 'i', 'n', 'd', 'o', 'w', 's', '-', '1', '2', '5', '2', 0};
    xercesc::MemBufFormatTarget target;
    xercesc::DOMLSOutput* output = impl_->createLSOutput();
    output->setByteStream(&target);
    output->setEncoding(kEncoding);
    serializer_->write(doc, output);
    output->release();
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
  }
  const RepairWorld& world_;
  VLR::tools::DynamicLibrary site_;
  int (*openSession_)(void*) = nullptr;
  int (*readValue_)(int, char16_t*, int, void*) = nullptr;
  int (*closeSession_)() = nullptr;
  xercesc::DOMImplementation* impl_;
  xercesc::DOMLSSerializer* serializer_;
  xercesc::DOMDocument* request_;
  xercesc::DOMDocument* ack_;
  CurlPoster poster_;
  std::string repairUrl_;
  std::string ackUrl_;
};

// A whole repair beside its floor in the same loop, the two taking turns to go first: the time is
// the repair's (made, described and executed), "floor_us" the floor's mean, "ratio" the first over
// the second.
void BM_ConnectedExecute(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  RepairWorld& w = repairWorld();
  if (!w.ok) {
    state.SkipWithError("the first repair failed");
    return;
  }
  RepairFloor floorRun(w);
  double library = 0;
  double floor = 0;
  bool libraryFirst = true;
  for (auto _ : state) {
    double libraryTime = 0;
    double floorTime = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto t0 = Clock::now();
      if ((turn == 0) == libraryFirst) {
        Repair repair;
        if (repair.execute() != VLR::OK) {
          state.SkipWithError("execute failed");
          return;
        }
        libraryTime = std::chrono::duration<double>(Clock::now() - t0).count();
      } else {
        if (!floorRun.run()) {
          state.SkipWithError("floor failed");
          return;
        }
        floorTime = std::chrono::duration<double>(Clock::now() - t0).count();
      }
    }
    libraryFirst = !libraryFirst;
    state.SetIterationTime(libraryTime);
    library += libraryTime;
    floor += floorTime;
    if (state.iterations() % 512 == 0) w.env.server().clearRequests();
  }
  if (floor > 0) {
    state.counters["floor_us"] = benchmark::Counter(floor * 1e6 / static_cast<double>(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(library / floor);
  }
}
BENCHMARK(BM_ConnectedExecute)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
