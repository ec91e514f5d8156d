// A connected exchange against the same loopback stand-in server, side by side with the least a
// client can do for it: a raw libcurl POST of the same frame and a Xerces parse of the answer.
//   Exchange:  the request frame written, posted through the exchange road, the answer read.
//   Execute:   a whole execute() of the repair (workstation, versions by their file, basket
//              size, request, answer, the acknowledgement's post).
//   RawCurl:   curl_easy_perform of the written frame, then XercesDOMParser on the answer.
//   WriteFrame, ReadAnswer: the library's share of Exchange without the network.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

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
    setVehicle("VF1AB000000000001");
    setPrimaryEcu("1A", "9600000001", "9600000002", "FSAVE01");
    addEcu("2B", "9600000003", "9600000004", "FSAVE02");
  }
  using ConnectedReparation::loadFromBuffer;
  using ConnectedReparation::writeToBuffer;
};

// The stand-in answering a typical repair answer of two ECUs, and the frame a repair posts.
struct World {
  World() {
    std::filesystem::create_directories(env.home().file("temp"));
    RepairAnswer answer;
    answer.ecus += "<ECU primaire=\"0\"><IEA>2B</IEA><HARD>9600000003</HARD><SOFT>9600000005</SOFT></ECU>";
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

void BM_Exchange(benchmark::State& state) {
  World& w = world();
  VLR::com::HttpConnection* connection = VLR::com::HttpComManager::getConnection();
  for (auto _ : state) {
    Repair repair;
    std::string request;
    repair.writeToBuffer(request);
    VLR::Exchange exchange(connection, kService, "Bench::exchange");
    if (exchange.post(request, 0x80000) != VLR::OK || repair.loadFromBuffer(exchange.getResponse()) != VLR::OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    forget(state);
  }
  (void)w;
}
BENCHMARK(BM_Exchange)->UseRealTime();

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

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_RawCurl(benchmark::State& state) {
  World& w = world();
  xercesc::XMLPlatformUtils::Initialize();
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=windows-1252");
  std::string response;
  curl_easy_setopt(curl, CURLOPT_URL, w.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_USERPWD, "user1:secret");
  for (auto _ : state) {
    response.clear();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, w.frame.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(w.frame.size()));
    if (curl_easy_perform(curl) != CURLE_OK) {
      state.SkipWithError("post failed");
      break;
    }
    xercesc::XercesDOMParser parser;
    parser.setDisableDefaultEntityResolution(true);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(response.data()), response.size(), "answer");
    parser.parse(source);
    benchmark::DoNotOptimize(parser.getDocument());
    forget(state);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  xercesc::XMLPlatformUtils::Terminate();
}
BENCHMARK(BM_RawCurl)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
