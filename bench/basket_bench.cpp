// The basket's roads beside their floors, the least a client can do for the same work, timed in
// the same loop with the order of the two swapped each iteration. Each reports "floor_us" (the
// floor's mean time) and "ratio" (library / floor).
//   LocalExecute/<files>: LocalPostEquipment::execute (judge the declaration, append its line)
//       with that many other files of 10 KB waiting in the basket, beside a hand-written check of
//       the same fields and one open/append/close of the same line.
//   BasketSize/<files>: Basket::getBasketSize with that many files of 10 KB waiting, beside one
//       open/read/close of the basket's lock file, where the kept size is.
//   SendOneFrame/<files>/<where>: one accepted send of the 100 records (one frame) that local
//       operations have just written, with that many files
//       of 10 KB waiting in another server name's folder (where 0), which a send only counts, or in
//       a snapshot too large for any frame (where 1), beside the Send floor below; "append_us" is
//       the mean time of those operations, which follow the send's purge.
//   Send/<bytes>: one accepted Basket::execute (frame, post, answer, purge) with that many bytes of
//       records waiting, beside a frame built with Xerces, posted with libcurl, its answer parsed,
//       and the sent lines cut off the file through a temporary file (copy_file_range, fsync,
//       rename).
//   PeakSend/<bytes>: one send alone, for scripts/peak-rss.sh.
//   PeakSetAsideSend/<bytes>: one send that first sets aside the long first line of a file of
//       that size, for scripts/peak-rss.sh.
//   SetAside/<bytes>: the time under the basket's lock of that set-aside alone.
// VELORA_BENCH_DIR names the directory for the files (/dev/shm keeps them in memory).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "CurlPoster.h"
#include "SideBySide.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/BasketSize.h"
#include "basket/LocalPostEquipment.h"
#include "basket/RecordFile.h"
#include "framework/InternalAccess.h"
#include "framework/StartUp.h"
#include "platform/Config.h"
#include "platform/Env.h"
#include "platform/Log.h"
#include "platform/UserSign.h"
#ifdef VELORA_BENCH_STANDIN
#include "support/StandInServer.h"
#endif

namespace {

namespace fs = std::filesystem;

const std::string kLine = "op-1|unit-1|" + std::string(180, 'r') + "|";
const char* const kVin = "TST00000000000001";
const char* const kZekos[] = {"0001", "0002", "0003"};

fs::path benchDir() {
  const char* dir = std::getenv("VELORA_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::temp_directory_path();
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Lines of kLine's size appended to path up to bytes, a line at a time.
void appendLines(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (std::size_t written = 0; written < bytes; written += kLine.size() + 1) out << kLine << '\n';
}

// A started basket, logging at INFORMATION, with a floor directory beside it; everything goes
// with it.
class BasketHome {
 public:
  explicit BasketHome(const std::string& url = "http://127.0.0.1:9/") {
    static int count = 0;
    dir_ = benchDir() / ("velora-basket-bench-" + std::to_string(getpid()) + "-" + std::to_string(++count));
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
    fs::create_directories(dir_ / "floor");
    fs::create_directories(server());
  }
  ~BasketHome() {
    VLR::InternalAccess::resetBasketForTesting();
    VLR::log::Log::resetForTesting();
    VLR::config::Config::resetForTesting();
    fs::remove_all(dir_);
  }

  // Starts the library over what the home holds and lets its directories stand still for a
  // moment, as they do in use between a start-up and the operations.
  void start() {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  std::string path() const { return dir_.string() + "/"; }
  std::string server() const { return path() + "basket/corvex.bench/"; }
  std::string record(const std::string& name) const { return server() + name; }
  std::string floorFile(const std::string& name) const { return path() + "floor/" + name; }

  // files of 10 KB in a snapshot directory, which the local operations never read (or in dir
  // below the basket).
  void addWaitingFiles(int files, const std::string& below = "failed_connected/108/") const {
    const std::string dir = path() + "basket/" + below;
    fs::create_directories(dir);
    const std::string content(10 * 1024, 'w');
    for (int i = 0; i < files; ++i) writeText(dir + "f" + std::to_string(i), content);
  }

 private:
  fs::path dir_;
};

// ---------------------------------------------------------------------------------------------
// The floors.
namespace raw {

bool alphanumeric(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The declaration judged as the library judges it, and its line appended.
bool postEquipment(const std::string& path) {
  std::vector<std::string> zekos(std::begin(kZekos), std::end(kZekos));
  if (zekos.empty() || zekos.size() > 25 || !alphanumeric(kVin, 17)) return false;
  std::string line = std::string("P|") + kVin + "|" + std::to_string(zekos.size()) + "|";
  for (const std::string& zeko : zekos) {
    if (!alphanumeric(zeko, 4)) return false;
    line += zeko + "|";
  }
  line += std::to_string(
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count()) +
          "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && written;
}

class Xml {
 public:
  explicit Xml(const char* text) : text_(xercesc::XMLString::transcode(text)) {}
  ~Xml() { xercesc::XMLString::release(&text_); }
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  operator const XMLCh*() const { return text_; }

 private:
  XMLCh* text_;
};

// A send of one record file: the lines that fit in the frame's budget, the frame built and
// written with Xerces, posted with libcurl, the answer parsed, the sent lines cut off the file.
class Send {
 public:
  explicit Send(const std::string& url) : url_(url + "S02Action.do") {
    xercesc::XMLPlatformUtils::Initialize();
    impl_ = xercesc::DOMImplementationRegistry::getDOMImplementation(Xml("LS"));
  }
  ~Send() { xercesc::XMLPlatformUtils::Terminate(); }
  Send(const Send&) = delete;
  Send& operator=(const Send&) = delete;

  bool run(const std::string& path) {
    std::vector<std::string> lines;
    std::size_t prefix = 0;
    if (!readLines(path, lines, prefix)) return false;
    std::string frame;
    if (!buildFrame(lines, frame)) return false;
    if (!poster_.post(url_, frame) || !accepted()) return false;
    return purge(path, prefix);
  }

 private:
  static bool readLines(const std::string& path, std::vector<std::string>& lines, std::size_t& prefix) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string head(65536 + 4096, '\0');
    const ssize_t n = ::read(fd, &head[0], head.size());
    ::close(fd);
    if (n < 0) return false;
    head.resize(static_cast<std::size_t>(n));
    std::size_t budget = 65536;
    for (std::size_t from = 0;;) {
      const std::size_t end = head.find('\n', from);
      if (end == std::string::npos || end - from > budget) break;
      lines.emplace_back(head, from, end - from);
      budget -= end - from;
      from = prefix = end + 1;
    }
    return true;
  }

  bool buildFrame(const std::vector<std::string>& lines, std::string& frame) {
    xercesc::DOMDocument* doc = impl_->createDocument(nullptr, Xml("VELORA"), nullptr);
    xercesc::DOMElement* root = doc->getDocumentElement();
    root->setAttribute(Xml("version"), Xml("1"));
    root->setAttribute(Xml("hybridation"), Xml("no"));
    root->setAttribute(Xml("test"), Xml("no"));
    xercesc::DOMElement* basket = doc->createElement(Xml("PANIER"));
    root->appendChild(basket);
    for (const char* identity : {"PDV", "DETAIL", "OUTIL", "USER", "FAILED_CONNECTED"}) {
      basket->appendChild(doc->createElement(Xml(identity)));
    }
    xercesc::DOMElement* file = doc->createElement(Xml("KM7"));
    std::string signedText;
    for (const std::string& line : lines) {
      xercesc::DOMElement* record = doc->createElement(Xml("O"));
      record->appendChild(doc->createTextNode(Xml(line.c_str())));
      file->appendChild(record);
      signedText += "<O>" + line + "</O>";
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(signedText.data(), signedText.size(), digest, &length, EVP_md5(), nullptr);
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned int i = 0; i < length; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    file->setAttribute(Xml("version"), Xml("1"));
    file->setAttribute(Xml("nb"), Xml(std::to_string(lines.size()).c_str()));
    file->setAttribute(Xml("signature"), Xml(hex));
    basket->appendChild(file);

    xercesc::MemBufFormatTarget target(131072);
    xercesc::DOMLSSerializer* serializer = impl_->createLSSerializer();
    xercesc::DOMLSOutput* output = impl_->createLSOutput();
    output->setEncoding(Xml("windows-1252"));
    output->setByteStream(&target);
    const bool written = serializer->write(doc, output);
    frame.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    output->release();
    serializer->release();
    doc->release();
    return written;
  }

  bool accepted() {
    xercesc::XercesDOMParser parser;
    parser.setDisableDefaultEntityResolution(true);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(poster_.response().data()),
                                      poster_.response().size(), "answer");
    parser.parse(source);
    return parser.getDocument() != nullptr &&
           parser.getDocument()->getElementsByTagName(Xml("LEVEL"))->getLength() == 1;
  }

  // What follows the sent lines goes to a temporary file in the kernel, reaches the disk and
  // replaces the file; a file sent whole goes.
  static bool purge(const std::string& path, std::size_t prefix) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const off_t size = ::lseek(in, 0, SEEK_END);
    if (size <= static_cast<off_t>(prefix)) {
      ::close(in);
      return ::unlink(path.c_str()) == 0;
    }
    const std::string temp = path + ".floor-tmp";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    off_t offset = static_cast<off_t>(prefix);
    while (ok) {
      const ssize_t n = ::copy_file_range(in, &offset, out, nullptr, 1 << 20, 0);
      if (n <= 0) {
        ok = n == 0;
        break;
      }
    }
    ok = ok && ::fsync(out) == 0;
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok && ::rename(temp.c_str(), path.c_str()) == 0;
  }

  xercesc::DOMImplementation* impl_;
  const std::string url_;
  CurlPoster poster_;
};

}  // namespace raw

void BM_LocalExecute(benchmark::State& state) {
  BasketHome home;
  home.addWaitingFiles(static_cast<int>(state.range(0)));
  // The record files exist already, as they do in use.
  appendLines(home.record("Local_Post_Equipment.log"), 1);
  appendLines(home.floorFile("Local_Post_Equipment.log"), 1);
  home.start();
  const std::string floorFile = home.floorFile("Local_Post_Equipment.log");
  {
    SideBySide side(state);
    for (auto _ : state) {
      VLR::LocalPostEquipment operation;
      operation.setVehicle(kVin);
      for (const char* zeko : kZekos) operation.addZeko(zeko);
      side.run([&] { return operation.execute() == VLR::OK; }, [&] { return raw::postEquipment(floorFile); });
    }
  }
  state.SetLabel(std::to_string(state.range(0)) + " files");
}
BENCHMARK(BM_LocalExecute)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_BasketSize(benchmark::State& state) {
  BasketHome home;
  home.addWaitingFiles(static_cast<int>(state.range(0)));
  appendLines(home.record("Local_Post_Equipment.log"), 1);
  home.start();
  const std::string lockFile = VLR::Basket::getRootBasketDir() + "|BASKET.lock";
  const auto readKept = [&] {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char line[512];
    const bool read = ::read(fd, line, sizeof line) > 0;
    return ::close(fd) == 0 && read;
  };
  {
    SideBySide side(state);
    for (auto _ : state) {
      side.run([&] { return VLR::Basket().getBasketSize() > 0; }, readKept);
    }
  }
  state.SetLabel(std::to_string(state.range(0)) + " files");
}
BENCHMARK(BM_BasketSize)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseManualTime();

#ifdef VELORA_BENCH_STANDIN
const std::string kAccepted =
    "<VELORA><RETOUR><CODE valeur=\"000000\"><COMMENT>c</COMMENT><LEVEL>I</LEVEL></CODE><DATE>d</DATE></RETOUR>"
    "</VELORA>";
const std::string kVersions =
    "<VELORA><RETOUR><CODE valeur=\"000000\"><COMMENT>c</COMMENT><LEVEL>I</LEVEL></CODE><DATE>d</DATE></RETOUR>"
    "<VERSION majeure=\"5\" mineure=\"0.0\"/><HYBRID>N</HYBRID></VELORA>";

std::string sizeLabel(std::size_t bytes) {
  return bytes >= 1024 * 1024 ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

// One accepted send with bytes of records waiting in one file, the library's and the floor's
// each in its own file; between iterations (untimed) both are brought back to bytes.
void BM_Send(benchmark::State& state) {
  VLR::testing::StandInServer server;
  server.answer("S02Action.do", kAccepted);
  server.answer("S05Action.do", kVersions);
  BasketHome home(server.baseUrl());
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const std::string library = home.record("Local_KMx.log");
  const std::string floor = home.floorFile("Local_KMx.log");
  appendLines(library, bytes);
  appendLines(floor, bytes);
  home.start();
  {
    VLR::Basket warmUp;  // writes the version file: later sends check it locally
    warmUp.execute();
    appendLines(library, bytes - (fs::exists(library) ? fs::file_size(library) : 0));
  }
  raw::Send send(server.baseUrl());
  {
    SideBySide side(state);
    for (auto _ : state) {
      VLR::Basket basket;
      side.run([&] { return basket.execute() == VLR::OK; }, [&] { return send.run(floor); });
      for (const std::string& path : {library, floor}) {
        const std::size_t left = fs::exists(path) ? fs::file_size(path) : 0;
        if (left < bytes) appendLines(path, bytes - left);
      }
      server.clearRequests();
    }
  }
  state.SetLabel(sizeLabel(bytes));
}
BENCHMARK(BM_Send)->Arg(64 * 1024)->Iterations(300)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Send)->Arg(100 * 1024 * 1024)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SendOneFrame(benchmark::State& state) {
  VLR::testing::StandInServer server;
  server.answer("S02Action.do", kAccepted);
  server.answer("S05Action.do", kVersions);
  BasketHome home(server.baseUrl());
  const int files = static_cast<int>(state.range(0));
  const bool inSnapshot = state.range(1) == 1;
  home.addWaitingFiles(files, inSnapshot ? "failed_connected/108/" : "corvex.other/");
  const std::string floor = home.floorFile("Local_Post_Equipment.log");
  // The frame's records, written as an application writes them.
  const auto record = [] {
    for (int i = 0; i < 100; ++i) {
      VLR::LocalPostEquipment operation;
      operation.setVehicle(kVin);
      for (const char* zeko : kZekos) operation.addZeko(zeko);
      if (operation.execute() != VLR::OK) return false;
    }
    return true;
  };
  home.start();
  {
    record();
    VLR::Basket warmUp;  // writes the version file: later sends check it locally
    warmUp.execute();
  }
  raw::Send send(server.baseUrl());
  double recording = 0;
  {
    SideBySide side(state);
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!record()) state.SkipWithError("record failed");
      recording += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      for (int i = 0; i < 100; ++i) raw::postEquipment(floor);
      VLR::Basket basket;
      side.run([&] { return basket.execute() == VLR::OK; }, [&] { return send.run(floor); });
      server.clearRequests();
    }
  }
  // The mean time of the local operations that follow a send.
  state.counters["append_us"] = benchmark::Counter(recording * 1e6 / 100 / static_cast<double>(state.iterations()));
  state.SetLabel(std::to_string(files) + (inSnapshot ? " files in a snapshot" : " files of another server name"));
}
BENCHMARK(BM_SendOneFrame)
    ->Args({0, 0})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// One send alone, for the peak resident size of a process that sends once.
void BM_PeakSend(benchmark::State& state) {
  VLR::testing::StandInServer server;
  server.answer("S02Action.do", kAccepted);
  server.answer("S05Action.do", kVersions);
  BasketHome home(server.baseUrl());
  appendLines(home.record("Local_KMx.log"), static_cast<std::size_t>(state.range(0)));
  home.start();
  for (auto _ : state) {
    VLR::Basket basket;
    if (basket.execute() != VLR::OK) state.SkipWithError("send failed");
  }
}
BENCHMARK(BM_PeakSend)->Arg(64 * 1024)->Arg(100 * 1024 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond);

// One send that first sets aside the 70 000-byte first line of a Photo.log of that many bytes.
void BM_PeakSetAsideSend(benchmark::State& state) {
  VLR::testing::StandInServer server;
  server.answer("S02Action.do", kAccepted);
  server.answer("S05Action.do", kVersions);
  BasketHome home(server.baseUrl());
  writeText(home.record("Photo.log"), std::string(70000, 'L') + "\n");
  appendLines(home.record("Photo.log"), static_cast<std::size_t>(state.range(0)) - 70001);
  home.start();
  for (auto _ : state) {
    VLR::Basket basket;
    if (basket.execute() != VLR::OK) state.SkipWithError("send failed");
  }
}
BENCHMARK(BM_PeakSetAsideSend)->Arg(200 * 1024 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// SetAside/<bytes>: the time the basket's lock is held to set aside the 70 000-byte first line of
// a Photo.log of that many bytes (the lock taken, the line moved, the kept size moved on).
void BM_SetAside(benchmark::State& state) {
  BasketHome home;
  home.start();
  const std::string path = home.record("Photo.log");
  const std::string aside = VLR::RecordFile::asidePath(VLR::Basket::getRootBasketDir(), path);
  for (auto _ : state) {
    fs::remove(aside);
    writeText(path, std::string(70000, 'L') + "\n");
    appendLines(path, static_cast<std::size_t>(state.range(0)) - 70001);
    const auto start = std::chrono::steady_clock::now();
    {
      std::unique_ptr<VLR::Env::FileLock> lock;
      VLR::RecordFile::lockBasket(VLR::Basket::getRootBasketDir(), lock, "Bench");
      VLR::BasketSize size(*lock);
      size.begin();
      VLR::RecordFile::Moved moved;
      VLR::RecordFile::Failure failure;
      if (VLR::RecordFile::setAside(path, aside, false, moved, failure, lock.get()) != VLR::OK || moved.lines != 1) {
        state.SkipWithError("set-aside failed");
      }
      size.add(moved.copied, aside);
      size.remove(moved.removed, path);
      size.commit(true);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_SetAside)->Arg(200 * 1024 * 1024)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
