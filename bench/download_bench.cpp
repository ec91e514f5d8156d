// A connected repair whose answer announces a download of one 50 MiB file, against the loopback
// stand-in server, beside the least a client can do for the same bytes.
//   Download:  a whole execute() (repair exchange, acknowledgements, the archive fetched, checked,
//              extracted and installed), timed in the same loop as two floors, their order
//              alternating each iteration:
//                floor_us / ratio:           raw libcurl POST of the download request, the answer
//                                            streamed to a file;
//                checked_floor_us / checked_ratio: the same with what the save must check and do:
//                                            the archive's MD5 while writing, libzip extraction of
//                                            the entry, its MD5, its rename to the client path.
// Peak RSS, one download per process, the server in a child process so that its copy of the
// archive is not counted:
//   download_bench --rss=library   (a whole execute())
//   download_bench --rss=floor     (raw libcurl streamed to a file, the library loaded)
// VELORA_BENCH_DIR names the directory for the files (default: the system's temporary one).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "api/VLR_Types.h"
#include "connected/ConnectedReparation.h"
#include "platform/Log.h"
#include "support/BasketStandIn.h"
#include "support/RepairAnswers.h"

namespace {

namespace fs = std::filesystem;
using VLR::testing::BasketStandIn;
using VLR::testing::RepairAnswer;
using VLR::testing::StandInServer;

const char* const kService = "S00Action.do";
const char* const kDownloadService = "S04Action.do";
const std::size_t kFileBytes = std::size_t{50} * 1024 * 1024;

class Repair : public VLR::ConnectedReparation {
 public:
  Repair() : ConnectedReparation(kService) {
    setVehicle("TST00000000000001");
    setPrimaryEcu("1A", "0123456789", "1000000001", "FSAVE01");
  }
  using ConnectedReparation::writeToBuffer;
};

// Bytes that no compressor shrinks.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&bytes[i], &x, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

// The server's side: the repair answer naming the download, the archive, the acknowledgements.
void script(StandInServer& server) {
  const std::string content = noise(kFileBytes);
  const std::string archive = VLR::testing::zipArchive({{"a.bin", content}});
  RepairAnswer answer;
  answer.nextAction = kDownloadService;
  answer.ecus = VLR::testing::downloadEcu({{"BIN_FILE", "a.bin", content}}, VLR::testing::md5(archive));
  server.answer(kService, answer.xml());
  server.answer(kDownloadService, archive);
  server.answer("S01Action.do", "<VELORA/>");
  server.answer("S02Action.do", BasketStandIn::answer("000000", "I", "accepted"));
  server.answer("S05Action.do", BasketStandIn::versionAnswer("000000", "I"));
}

// The repair's world: a home whose configuration sends to url (the in-process server when empty).
struct World {
  explicit World(const std::string& url = std::string()) {
    if (url.empty()) script(env.server());
    env.configure({{"com::server::url", url.empty() ? env.server().baseUrl() : url}, {"com::server::timeout", "300"}});
    VLR::log::Log::setTraceLevel(VLR::ERROR);
    client = env.home().file("client/");
    fs::create_directories(client);
    fs::create_directories(env.home().file("temp"));
    Repair writer;
    writer.writeToBuffer(frame);
    downloadUrl = (url.empty() ? env.server().baseUrl() : url) + kDownloadService;
  }
  long execute() const {
    Repair repair;
    repair.addUri(env.home().file("client"), "a.bin", VLR::BIN_FILE);
    return repair.execute();
  }
  BasketStandIn env;
  std::string client;
  std::string frame;  // the download request as a repair posts it (near enough in size)
  std::string downloadUrl;
};

struct FileSink {
  int fd = -1;
  EVP_MD_CTX* md5 = nullptr;
  bool failed = false;
};

size_t toFile(char* data, size_t size, size_t count, void* userdata) {
  FileSink* sink = static_cast<FileSink*>(userdata);
  const size_t bytes = size * count;
  if (sink->md5 != nullptr) EVP_DigestUpdate(sink->md5, data, bytes);
  size_t written = 0;
  while (written < bytes) {
    const ssize_t n = ::write(sink->fd, data + written, bytes - written);
    if (n <= 0) {
      sink->failed = true;
      return 0;
    }
    written += static_cast<size_t>(n);
  }
  return bytes;
}

std::string hex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx, digest, &size);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 0x0F];
  }
  return text;
}

// The floors: libcurl posting the request and streaming the answer to a file, with or without
// what the library checks and does after.
class RawDownload {
 public:
  explicit RawDownload(const World& w) : world_(w), curl_(curl_easy_init()) {
    headers_ = curl_slist_append(nullptr, "Content-Type: text/xml; charset=windows-1252");
    curl_easy_setopt(curl_, CURLOPT_URL, w.downloadUrl.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_USERPWD, "user1:secret");
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, toFile);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, w.frame.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(w.frame.size()));
  }
  ~RawDownload() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  RawDownload(const RawDownload&) = delete;
  RawDownload& operator=(const RawDownload&) = delete;

  bool toFileOnly() {
    const std::string archive = world_.client + "raw.zip";
    const bool ok = fetch(archive, nullptr);
    ::unlink(archive.c_str());
    return ok;
  }

  bool checked() {
    const std::string archive = world_.client + "raw.zip";
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
    bool ok = fetch(archive, md5.get()) && !hex(md5.get()).empty() && extract(archive);
    ::unlink(archive.c_str());
    return ok;
  }

 private:
  bool fetch(const std::string& path, EVP_MD_CTX* md5) {
    FileSink sink;
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    sink.md5 = md5;
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
    const bool ok = sink.fd >= 0 && curl_easy_perform(curl_) == CURLE_OK && !sink.failed;
    if (sink.fd >= 0) ::close(sink.fd);
    return ok;
  }

  // The entry to a file beside the client path, digested on the way, renamed into place.
  bool extract(const std::string& archive) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr) return false;
    zip_file_t* entry = zip_fopen(zip, "a.bin", 0);
    const std::string temp = world_.client + "a.bin.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
    bool ok = entry != nullptr && fd >= 0;
    static char buffer[1 << 16];
    zip_int64_t n = 0;
    while (ok && (n = zip_fread(entry, buffer, sizeof buffer)) > 0) {
      EVP_DigestUpdate(md5.get(), buffer, static_cast<size_t>(n));
      ok = ::write(fd, buffer, static_cast<size_t>(n)) == n;
    }
    ok = ok && n == 0 && !hex(md5.get()).empty();
    if (fd >= 0) ::close(fd);
    if (entry != nullptr) zip_fclose(entry);
    zip_discard(zip);
    return ok && std::rename(temp.c_str(), (world_.client + "raw.bin").c_str()) == 0;
  }

  const World& world_;
  CURL* curl_;
  curl_slist* headers_;
};

void BM_Download(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  static World* world = new World();
  if (world->execute() != VLR::OK) {  // writes the version file, so later runs check it locally
    state.SkipWithError("execute failed");
    return;
  }
  RawDownload raw(*world);
  double library = 0;
  double floor = 0;
  double checkedFloor = 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    auto timeLibrary = [&]() {
      const auto t0 = Clock::now();
      const bool ok = world->execute() == VLR::OK;
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      library += seconds;
      state.SetIterationTime(seconds);
      return ok;
    };
    auto timeFloors = [&]() {
      auto t0 = Clock::now();
      bool ok = raw.toFileOnly();
      auto t1 = Clock::now();
      ok = raw.checked() && ok;
      auto t2 = Clock::now();
      floor += std::chrono::duration<double>(t1 - t0).count();
      checkedFloor += std::chrono::duration<double>(t2 - t1).count();
      return ok;
    };
    const bool ok = round++ % 2 == 0 ? timeLibrary() && timeFloors() : timeFloors() && timeLibrary();
    if (!ok) {
      state.SkipWithError("download failed");
      break;
    }
    world->env.server().clearRequests();
  }
  if (floor > 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_us"] = benchmark::Counter(floor * 1e6 / n);
    state.counters["ratio"] = benchmark::Counter(library / floor);
    state.counters["checked_floor_us"] = benchmark::Counter(checkedFloor * 1e6 / n);
    state.counters["checked_ratio"] = benchmark::Counter(library / checkedFloor);
  }
  state.SetLabel("50 MiB");
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// One download in this process, the server in a child: prints the peak resident set.
int peakRss(const std::string& what) {
  int ready[2];
  int stop[2];
  if (::pipe(ready) != 0 || ::pipe(stop) != 0) return 2;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    StandInServer server;
    script(server);
    const std::string url = server.baseUrl();
    if (::write(ready[1], url.data(), url.size()) != static_cast<ssize_t>(url.size())) _exit(2);
    ::close(ready[1]);
    char byte;
    while (::read(stop[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  char buffer[256];
  std::string url;
  ssize_t n;
  while ((n = ::read(ready[0], buffer, sizeof buffer)) > 0) url.append(buffer, static_cast<size_t>(n));
  int rc = 2;
  {
    World world(url);
    if (what == "library") {
      rc = world.execute() == VLR::OK && fs::exists(world.client + "a.bin") ? 0 : 1;
    } else {
      RawDownload raw(world);
      rc = raw.toFileOnly() ? 0 : 1;
    }
  }
  ::close(stop[1]);
  ::waitpid(child, nullptr, 0);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%s: peak RSS %.1f MB (%s)\n", what.c_str(), static_cast<double>(usage.ru_maxrss) / 1024.0,
              rc == 0 ? "download OK" : "download FAILED");
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("VELORA_BENCH_DIR");
  if (dir != nullptr && *dir != '\0') ::setenv("TMPDIR", dir, 1);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rss=", 0) == 0) return peakRss(arg.substr(6));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
