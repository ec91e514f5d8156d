// A connected exchange against the same loopback stand-in server, side by side with the least a
// client can do for it: a raw libcurl POST of the same frame and a Xerces parse of the answer.
//   Exchange:  the request frame written, posted through the exchange road, the answer read,
//              timed beside RawCurl in the same loop (counters floor_us and ratio).
//   Execute:   a whole execute() of the repair (workstation, versions by their file, basket
//              size, request, answer, the acknowledgement's post).
//   RawCurl:   curl_easy_perform of the written frame, then XercesDOMParser on the answer.
//   WriteFrame, ReadAnswer: the library's share of Exchange without the network.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "api/VLR_Types.h"
#include "connected/ConnectedReparation.h"
#include "framework/Exchange.h"
#include "platform/HttpComManager.h"
#include "platform/Log.h"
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

// The stand-in answering a typical repair answer of two ECUs, and the frame a repair posts.
struct World {
  World() {
    std::filesystem::create_directories(env.home().file("temp"));
    RepairAnswer answer;
    answer.ecus += "<ECU primaire=\"0\"><IEA>2B</IEA><HARD>1000000003</HARD><SOFT>1000000005</SOFT></ECU>";
    env.server().answer(kService, answer.xml());
    env.server().answer("S01Action.do", "<VELORA/>");
    VLR::log::Log::setTraceLevel(VLR::ERROR);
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

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The least a client can do for an exchange: libcurl posting the frame, Xerces parsing the answer.
class RawPost {
 public:
  explicit RawPost(const World& w) : frame_(w.frame) {
    xercesc::XMLPlatformUtils::Initialize();
    curl_ = curl_easy_init();
    headers_ = curl_slist_append(nullptr, "Content-Type: text/xml; charset=windows-1252");
    curl_easy_setopt(curl_, CURLOPT_URL, w.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response_);
    curl_easy_setopt(curl_, CURLOPT_USERPWD, "user1:secret");
  }
  ~RawPost() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
    xercesc::XMLPlatformUtils::Terminate();
  }
  RawPost(const RawPost&) = delete;
  RawPost& operator=(const RawPost&) = delete;

  bool run() {
    response_.clear();
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, frame_.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(frame_.size()));
    if (curl_easy_perform(curl_) != CURLE_OK) return false;
    xercesc::XercesDOMParser parser;
    parser.setDisableDefaultEntityResolution(true);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(response_.data()), response_.size(), "answer");
    parser.parse(source);
    benchmark::DoNotOptimize(parser.getDocument());
    return parser.getDocument() != nullptr;
  }

 private:
  const std::string& frame_;
  CURL* curl_;
  curl_slist* headers_;
  std::string response_;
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

}  // namespace

BENCHMARK_MAIN();
