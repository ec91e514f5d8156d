// The record writer beside a raw append of the same line, and the basket send against the size of
// the basket: the frame should cost what it holds (at most 65536 bytes of records), not what the
// basket holds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/RecordWriter.h"
#include "framework/InternalAccess.h"
#include "framework/StartUp.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/UserSign.h"
#ifdef VELORA_BENCH_STANDIN
#include "support/StandInServer.h"
#endif

namespace {

namespace fs = std::filesystem;

const std::string kLine = "op-1|unit-1|" + std::string(180, 'r') + "|";

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A started basket in the temporary directory, logging at INFORMATION; everything goes with it.
class BasketHome {
 public:
  explicit BasketHome(const std::string& url = "http://127.0.0.1:9/") {
    static int count = 0;
    dir_ =
        fs::temp_directory_path() / ("velora-basket-bench-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    fs::remove_all(dir_);
    writeText(dir_ / "config" / "velora_config.xml",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<VELORA_CONFIG>\n"
              "  <PARAM key=\"com::server::name\" value=\"corvex.bench\"/>\n"
              "  <PARAM key=\"com::server::url\" value=\"" +
                  url +
                  "\"/>\n"
                  "  <PARAM key=\"tool::directory\" value=\"" +
                  path() +
                  "outil.xml\"/>\n"
                  "  <PARAM key=\"pdv::activated\" value=\"NO\"/>\n"
                  "  <PARAM key=\"basket::disk_space\" value=\"1024\"/>\n</VELORA_CONFIG>\n");
    writeText(dir_ / "outil.xml", "<OUTIL code=\"01\"/>");
    fs::create_directories(dir_ / "info");
    fs::create_directories(dir_ / "basket");
    VLR::config::Config::resetForTesting();
    VLR::config::Config::setVeloraHome(path());
    VLR::config::Config::init();
    VLR::config::Config::loadConfigFile();
    VLR::log::Log::resetForTesting();
    VLR::log::Log::setLogDir(path() + "log/");
    VLR::log::Log::setTraceLevel(VLR::INFORMATION);
    VLR::log::Log::init();
    VLR::tools::UserSign::setUserSignature("user1", "secret");
    VLR::InternalAccess::resetBasketForTesting();
    VLR::Basket::init();
    VLR::StartUp::complete();
  }
  ~BasketHome() {
    VLR::InternalAccess::resetBasketForTesting();
    VLR::log::Log::resetForTesting();
    VLR::config::Config::resetForTesting();
    fs::remove_all(dir_);
  }

  std::string path() const { return dir_.string() + "/"; }
  std::string record(const std::string& name) const { return path() + "basket/corvex.bench/" + name; }

  // The record file filled with lines of kLine's size up to bytes.
  void fill(const std::string& name, std::size_t bytes) const {
    std::ofstream out(record(name), std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < bytes; written += kLine.size() + 1) out << kLine << '\n';
  }

 private:
  fs::path dir_;
};

void BM_RecordWriterAppend(benchmark::State& state) {
  BasketHome home;
  for (auto _ : state) {
    if (VLR::RecordWriter::append("Bench::writeToFile", "", "Photo.log", kLine) != VLR::OK) {
      state.SkipWithError("append failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (kLine.size() + 1)));
}
BENCHMARK(BM_RecordWriterAppend);

// The same with only warnings logged: what the writer costs beside its log lines.
void BM_RecordWriterAppendUnlogged(benchmark::State& state) {
  BasketHome home;
  VLR::log::Log::setTraceLevel(VLR::WARNING);
  for (auto _ : state) {
    if (VLR::RecordWriter::append("Bench::writeToFile", "", "Photo.log", kLine) != VLR::OK) {
      state.SkipWithError("append failed");
      break;
    }
  }
}
BENCHMARK(BM_RecordWriterAppendUnlogged);

// The disk quota check alone, which every writer runs first: a walk of the basket tree.
void BM_QuotaCheck(benchmark::State& state) {
  BasketHome home;
  home.fill("Photo.log", 4096);
  for (auto _ : state) benchmark::DoNotOptimize(VLR::Basket::isMaxSizeExceeded());
}
BENCHMARK(BM_QuotaCheck);

// The same line with nothing around it: open for appending, one write, close.
void BM_RawAppend(benchmark::State& state) {
  BasketHome home;
  const std::string path = home.record("Photo.log");
  const std::string line = kLine + "\n";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("append failed");
      break;
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_RawAppend);

// Building the frame of a basket of state.range(0) bytes of records.
void BM_FrameBuild(benchmark::State& state) {
  BasketHome home;
  home.fill("Local_KMx.log", static_cast<std::size_t>(state.range(0)));
  VLR::Basket basket;
  std::string request;
  for (auto _ : state) {
    if (VLR::InternalAccess::writeToBuffer(basket, request) != VLR::OK) {
      state.SkipWithError("frame failed");
      break;
    }
    benchmark::DoNotOptimize(request.data());
  }
  state.counters["frame_bytes"] = static_cast<double>(request.size());
}
BENCHMARK(BM_FrameBuild)->Arg(64 * 1024)->Arg(100 * 1024 * 1024)->Unit(benchmark::kMillisecond);

#ifdef VELORA_BENCH_STANDIN
const std::string kRefused =
    "<VELORA><RETOUR><CODE valeur=\"SDO001\"><COMMENT>c</COMMENT><LEVEL>E</LEVEL></CODE><DATE>d</DATE></RETOUR>"
    "</VELORA>";
const std::string kAccepted =
    "<VELORA><RETOUR><CODE valeur=\"000000\"><COMMENT>c</COMMENT><LEVEL>I</LEVEL></CODE><DATE>d</DATE></RETOUR>"
    "</VELORA>";
const std::string kVersions =
    "<VELORA><RETOUR><CODE valeur=\"000000\"><COMMENT>c</COMMENT><LEVEL>I</LEVEL></CODE><DATE>d</DATE></RETOUR>"
    "<VERSION majeure=\"5\" mineure=\"0.0\"/><HYBRID>N</HYBRID></VELORA>";

// One whole send to the stand-in server, refused so that the basket stays as it is: frame,
// post and answer.
void BM_Send(benchmark::State& state) {
  VLR::testing::StandInServer server;
  server.answer("S02Action.do", kRefused);
  server.answer("S05Action.do", kVersions);
  BasketHome home(server.baseUrl());
  home.fill("Local_KMx.log", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    VLR::Basket basket;
    if (basket.execute() != VLR::OK) {
      state.SkipWithError("send failed");
      break;
    }
  }
}
BENCHMARK(BM_Send)->Arg(64 * 1024)->Arg(100 * 1024 * 1024)->Unit(benchmark::kMillisecond);

// One accepted send with its purge: a 64 KB basket goes whole; a 100 MB one is cut and the rest
// of the cut file is rewritten.
void BM_SendAndPurge(benchmark::State& state) {
  VLR::testing::StandInServer server;
  server.answer("S02Action.do", kAccepted);
  server.answer("S05Action.do", kVersions);
  BasketHome home(server.baseUrl());
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  home.fill("Local_KMx.log", bytes);
  for (auto _ : state) {
    if (bytes <= 64 * 1024) {
      state.PauseTiming();
      home.fill("Local_KMx.log", bytes);
      state.ResumeTiming();
    }
    VLR::Basket basket;
    if (basket.execute() != VLR::OK) {
      state.SkipWithError("send failed");
      break;
    }
  }
}
BENCHMARK(BM_SendAndPurge)->Arg(64 * 1024)->Arg(100 * 1024 * 1024)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
