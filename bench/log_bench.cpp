// One line of the trace file: on every road of the library, so its cost is that of the one write
// it makes, with the rotation's checks beside it taking next to nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace {

namespace fs = std::filesystem;

// A started log in a fresh directory of the given size; everything goes with it.
class LogDir {
 public:
  explicit LogDir(unsigned long maxSize) {
    dir_ = fs::temp_directory_path() / ("velora-log-bench-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    VLR::log::Log::resetForTesting();
    VLR::log::Log::setLogDir(dir_.string() + "/");
    VLR::log::Log::setMaxLogSize(maxSize);
    VLR::log::Log::init();
  }
  ~LogDir() {
    VLR::log::Log::resetForTesting();
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
};

const std::string kMessage = "Retrieving file <SW-0000000001.bin|0123456789> from VELORA Cache: OK";

// Rotating every 10 MB, the default, or every 64 KB, where the rotations themselves show.
void BM_LogTrace(benchmark::State& state) {
  LogDir dir(static_cast<unsigned long>(state.range(0)));
  for (auto _ : state) {
    if (VLR::log::Log::getInstance()->trace(VLR::INFORMATION, kMessage, "Download::retrieveFilesFromCache") !=
        VLR::OK) {
      state.SkipWithError("trace failed");
      break;
    }
  }
}
BENCHMARK(BM_LogTrace)->Arg(10485760)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
