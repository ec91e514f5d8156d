// The cache's lookup, insertion and start-up against the number of records in its statistics
// file, at the INFORMATION and DEBUG trace levels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "cache/File.h"
#include "framework/InternalAccess.h"
#include "platform/Archiver.h"
#include "platform/Checksum.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"

namespace {

namespace fs = std::filesystem;
using VLR::File;

class BenchCache : public VLR::Cache {
 public:
  using Cache::activate;
};

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

const std::string kContent(4096, 'c');

// A library home in the temporary directory with a cache of 1 GiB and a log at the given
// level; everything goes with it.
class BenchHome {
 public:
  explicit BenchHome(long level) {
    static int count = 0;
    dir_ =
        fs::temp_directory_path() / ("velora-cache-bench-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    fs::remove_all(dir_);
    writeText(dir_ / "config" / "velora_config.xml",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<VELORA_CONFIG>\n"
              "  <PARAM key=\"cache::size\" value=\"1024\"/>\n</VELORA_CONFIG>\n");
    fs::create_directories(dir_ / "info");
    fs::create_directories(dir_ / "cache");
    fs::create_directories(dir_ / "temp");
    VLR::config::Config::resetForTesting();
    VLR::config::Config::setVeloraHome(path());
    VLR::config::Config::init();
    VLR::config::Config::loadConfigFile();
    VLR::log::Log::resetForTesting();
    VLR::log::Log::setLogDir(path() + "log/");
    VLR::log::Log::setTraceLevel(level);
    VLR::log::Log::init();
    VLR::InternalAccess::resetCacheForTesting();
  }
  ~BenchHome() {
    VLR::InternalAccess::resetCacheForTesting();
    VLR::log::Log::resetForTesting();
    VLR::config::Config::resetForTesting();
    fs::remove_all(dir_);
  }

  std::string path() const { return dir_.string() + "/"; }
  std::string cacheDir() const { return path() + "cache/"; }
  std::string statsFile() const { return path() + "info/CACHE_STATS.info"; }

  // A signed statistics file of n records "F0" ... and, with archives, one archive per record.
  void fill(long n, bool archives) const {
    writeText(path() + "temp/f.bin", kContent);
    std::string digest;
    VLR::tools::MD5::getStringSignature(kContent, digest);
    VLR::tools::Archiver::createToFile(path() + "temp/f.bin", VLR::ZIP, cacheDir() + "F0");
    const std::string now = VLR::toString(static_cast<unsigned long>(VLR::tools::getCalendarTime()));
    std::string text =
        "--- File generated automatically by CORVEX client VELORA. DO NOT EDIT OR DELETE THIS FILE! ---\r\n\r\n";
    for (long i = 0; i < n; ++i) {
      const std::string id = "F" + std::to_string(i);
      text += id + "|1|1|" + now + "|YES|" + digest + "|4096|f.bin|\r\n";
      if (archives && i > 0) fs::copy_file(cacheDir() + "F0", cacheDir() + id, fs::copy_options::overwrite_existing);
    }
    writeText(statsFile(), text);
    VLR::tools::addFileSignature(statsFile(), VLR::build::CACHE_SIGNING_KEY);
  }

  void startActive() const {
    VLR::Cache::init();
    BenchCache::activate(VLR::YES, VLR::NO);
  }

  File record(const std::string& id) const {
    File file(id);
    file.setName("f.bin");
    file.setTempUri(path() + "temp/f.bin");
    std::string digest;
    VLR::tools::MD5::getStringSignature(kContent, digest);
    file.setSignature(digest);
    file.setSize(static_cast<unsigned long>(kContent.size()));
    return file;
  }

 private:
  fs::path dir_;
};

void label(benchmark::State& state, long level) { state.SetLabel(level == VLR::DEBUG ? "DEBUG" : "INFORMATION"); }

void BM_FindFileHit(benchmark::State& state) {
  const long level = static_cast<long>(state.range(1));
  BenchHome home(level);
  home.fill(state.range(0), false);
  home.startActive();
  File file = home.record("F0");
  file.setTempUri(home.path() + "temp/extracted.bin");
  for (auto _ : state) {
    File copy = file;
    File* record = &copy;
    if (VLR::Cache::findFile(record) != VLR::OK) state.SkipWithError("lookup failed");
  }
  label(state, level);
}

void BM_FindFileMiss(benchmark::State& state) {
  const long level = static_cast<long>(state.range(1));
  BenchHome home(level);
  home.fill(state.range(0), false);
  home.startActive();
  File file = home.record("MISSING");
  for (auto _ : state) {
    File* record = &file;
    if (VLR::Cache::findFile(record) != VLR::NOT_FOUND) state.SkipWithError("lookup did not miss");
  }
  label(state, level);
}

// Inserts again a file the statistics know, so the number of records stays the same.
void BM_AddFile(benchmark::State& state) {
  const long level = static_cast<long>(state.range(1));
  BenchHome home(level);
  home.fill(state.range(0), false);
  home.startActive();
  File file = home.record("F0");
  for (auto _ : state) {
    File* record = &file;
    if (VLR::Cache::addFile(record) != VLR::OK) state.SkipWithError("insertion failed");
  }
  label(state, level);
}

// Inserts n new files into an empty cache.
void BM_FillEmptyCache(benchmark::State& state) {
  const long level = static_cast<long>(state.range(1));
  const long n = static_cast<long>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      BenchHome home(level);
      home.fill(0, false);
      home.startActive();
      std::vector<File> files;
      for (long i = 0; i < n; ++i) files.push_back(home.record("N" + std::to_string(i)));
      state.ResumeTiming();
      for (File& file : files) {
        File* record = &file;
        if (VLR::Cache::addFile(record) != VLR::OK) state.SkipWithError("insertion failed");
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  label(state, level);
}

// Start-up with n records and n archives present.
void BM_StartUpOverAFullCache(benchmark::State& state) {
  const long level = static_cast<long>(state.range(1));
  BenchHome home(level);
  home.fill(state.range(0), true);
  for (auto _ : state) {
    VLR::InternalAccess::resetCacheForTesting();
    if (VLR::Cache::init() != VLR::OK) state.SkipWithError("start-up failed");
  }
  label(state, level);
}

const std::vector<long> kRecords = {10, 100, 1000, 10000};
const std::vector<long> kLevels = {VLR::INFORMATION, VLR::DEBUG};

BENCHMARK(BM_FindFileHit)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FindFileMiss)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AddFile)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FillEmptyCache)->ArgsProduct({{10, 100}, kLevels})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartUpOverAFullCache)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
