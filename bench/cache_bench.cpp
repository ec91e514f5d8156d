// The cache's lookup, insertion and start-up against the number of records in its statistics
// file, at the INFORMATION and DEBUG trace levels, each beside its floor: the same work written
// with the dependencies alone (POSIX, OpenSSL, libzip), timed in the same loop on a copy of the
// same files. Each reports "floor_us" (the floor's mean time) and "ratio" (library / floor).
// VELORA_BENCH_DIR names the directory for the files (/dev/shm keeps them in memory, so that
// the code's own cost stands alone); the system's temporary directory otherwise.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "BuildSettings.h"
#include "SideBySide.h"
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

fs::path benchDir() {
  const char* dir = std::getenv("VELORA_BENCH_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::temp_directory_path();
}

const std::string kContent(4096, 'c');
const char kBannerLine[] =
    "--- File generated automatically by CORVEX client VELORA. DO NOT EDIT OR DELETE THIS FILE! ---\r\n\r\n";

// ---------------------------------------------------------------------------------------------
// The floors: the statistics file read, verified, parsed, changed and rewritten (temporary file,
// fsync, rename) the way the format asks, with nothing of the library.
namespace raw {

const char kSigPrefix[] = "--- HMAC-SHA256 ";
const std::string kKey = VLR::build::CACHE_SIGNING_KEY;

std::string hmacHex(std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), mac, &size);
  static const char digits[] = "0123456789abcdef";
  std::string hex(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    hex[2 * i] = digits[mac[i] >> 4];
    hex[2 * i + 1] = digits[mac[i] & 0x0F];
  }
  return hex;
}

bool readAll(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return true;
}

// The content before the signature line, when the signature matches.
bool readVerified(const std::string& path, std::string& text, std::string_view& content) {
  if (!readAll(path, text) || text.size() < 2) return false;
  const std::size_t feed = text.rfind('\n', text.size() - 2);
  const std::size_t start = feed == std::string::npos ? 0 : feed + 1;
  std::string_view line(text.data() + start, text.size() - start);
  if (line.compare(0, sizeof(kSigPrefix) - 1, kSigPrefix) != 0) return false;
  content = std::string_view(text.data(), start);
  return line.substr(sizeof(kSigPrefix) - 1, 64) == hmacHex(content);
}

bool writeSigned(const std::string& path, std::string& content) {
  content += kSigPrefix + hmacHex(content) + " ---\r\n";
  const std::string temp = path + ".floor-tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

// The record lines of the content, each without its line end.
void lines(std::string_view content, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  int number = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    if (++number > 2) {
      std::size_t length = end - start;
      if (length > 0 && content[start + length - 1] == '\r') --length;
      out.push_back(content.substr(start, length));
    }
    start = end + 1;
  }
}

struct Record {
  std::string_view id, signature, name;
  unsigned long uses = 0, lastUse = 0, size = 0;
  bool cached = false;
  double coefficient = 0.0;
};

bool parse(std::string_view line, Record& r) {
  std::string_view f[8];
  std::size_t start = 0;
  for (int i = 0; i < 8; ++i) {
    const std::size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) return false;
    f[i] = line.substr(start, bar - start);
    start = bar + 1;
  }
  r.id = f[0];
  std::from_chars(f[1].data(), f[1].data() + f[1].size(), r.coefficient);
  std::from_chars(f[2].data(), f[2].data() + f[2].size(), r.uses);
  std::from_chars(f[3].data(), f[3].data() + f[3].size(), r.lastUse);
  r.cached = f[4] == "YES";
  r.signature = f[5];
  std::from_chars(f[6].data(), f[6].data() + f[6].size(), r.size);
  r.name = f[7];
  return true;
}

void refreshCoefficient(Record& r, unsigned long average, unsigned long now) {
  const double coefSize = std::log(static_cast<double>(r.size) / static_cast<double>(average) + 1.0);
  const unsigned long days = (now - r.lastUse) / 86400;
  const double x = days < 29 ? 30.0 - static_cast<double>(days) : 1.0 + 1.0 / (static_cast<double>(days) - 28.0);
  r.coefficient = static_cast<double>(r.uses) * std::log(x) / std::log(30.0) * coefSize;
}

void appendNumber(std::string& out, unsigned long value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void append(std::string& out, const Record& r) {
  char buffer[32];
  out.append(r.id).append("|");
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, r.coefficient, std::chars_format::general, 6).ptr);
  out.append("|");
  appendNumber(out, r.uses);
  out.append("|");
  appendNumber(out, r.lastUse);
  out.append(r.cached ? "|YES|" : "|NO|").append(r.signature).append("|");
  appendNumber(out, r.size);
  out.append("|").append(r.name).append("|\r\n");
}

unsigned long now() { return static_cast<unsigned long>(std::time(nullptr)); }

// The one entry of an archive written to a file.
bool extract(const std::string& archive, const std::string& to) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return false;
  zip_file_t* entry = zip_fopen_index(zip, 0, 0);
  std::string data;
  char buffer[16384];
  zip_int64_t n = 0;
  while (entry != nullptr && (n = zip_fread(entry, buffer, sizeof buffer)) > 0) data.append(buffer, n);
  if (entry != nullptr) zip_fclose(entry);
  zip_discard(zip);
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  return ::close(fd) == 0 && ok;
}

bool archive(const std::string& from, const std::string& name, const std::string& to) {
  const std::string temp = to + ".floor-tmp";
  int error = 0;
  zip_t* zip = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) return false;
  zip_source_t* source = zip_source_file(zip, from.c_str(), 0, 0);
  if (source == nullptr || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
    zip_discard(zip);
    return false;
  }
  return zip_close(zip) == 0 && ::rename(temp.c_str(), to.c_str()) == 0;
}

std::string md5Of(const std::string& path) {
  std::string data;
  readAll(path, data);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0x0F];
  }
  return hex;
}

// One listing of a directory: the names of its regular files and their total size.
std::uint64_t listFiles(const std::string& dir, std::unordered_set<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::uint64_t total = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    total += static_cast<std::uint64_t>(st.st_size);
    if (names != nullptr) names->insert(e->d_name);
  }
  ::closedir(d);
  return total;
}

// Read, verify, find: a miss.
bool miss(const std::string& stats, std::string_view id) {
  std::string text;
  std::string_view content;
  if (!readVerified(stats, text, content)) return false;
  std::vector<std::string_view> records;
  lines(content, records);
  for (const std::string_view line : records) {
    if (line.size() > id.size() && line.compare(0, id.size(), id) == 0 && line[id.size()] == '|') return false;
  }
  return true;
}

// Read, verify, change one record, extract its archive, rewrite and sign: a hit.
bool hit(const std::string& stats, const std::string& cacheDir, const std::string& id, const std::string& to) {
  std::string text;
  std::string_view content;
  if (!readVerified(stats, text, content)) return false;
  std::vector<std::string_view> records;
  lines(content, records);
  std::string out(kBannerLine);
  out.reserve(content.size() + 128);
  bool found = false;
  for (const std::string_view line : records) {
    Record r;
    if (!found && line.compare(0, id.size(), id) == 0 && line[id.size()] == '|' && parse(line, r)) {
      found = true;
      ++r.uses;
      r.lastUse = now();
      refreshCoefficient(r, 4096, r.lastUse);
      if (!extract(cacheDir + id, to)) return false;
      append(out, r);
    } else {
      out.append(line).append("\r\n");
    }
  }
  return found && writeSigned(stats, out);
}

// Every record parsed, its coefficient and presence refreshed, the file rewritten and signed.
bool refreshAll(std::string_view content, const std::string& stats, const std::unordered_set<std::string>& present,
                const Record* changed) {
  std::vector<std::string_view> records;
  lines(content, records);
  std::string out(kBannerLine);
  out.reserve(content.size() + 128);
  const unsigned long at = now();
  for (const std::string_view line : records) {
    Record r;
    if (!parse(line, r)) continue;
    if (changed != nullptr && r.id == changed->id) r = *changed;
    refreshCoefficient(r, 4096, at);
    r.cached = present.count(std::string(r.id)) != 0;
    append(out, r);
  }
  return writeSigned(stats, out);
}

// Digest, archive, read and verify, one listing for the size and the presence, every record
// refreshed, rewrite: an insertion with the full refresh.
bool add(const std::string& stats, const std::string& cacheDir, const std::string& from, const std::string& id) {
  const std::string digest = md5Of(from);
  if (!archive(from, "f.bin", cacheDir + id)) return false;
  std::string text;
  std::string_view content;
  if (!readVerified(stats, text, content)) return false;
  std::unordered_set<std::string> present;
  benchmark::DoNotOptimize(listFiles(cacheDir, &present));
  Record changed;
  std::vector<std::string_view> records;
  lines(content, records);
  for (const std::string_view line : records) {
    if (line.compare(0, id.size(), id) == 0 && line[id.size()] == '|' && parse(line, changed)) break;
  }
  ++changed.uses;
  changed.lastUse = now();
  changed.signature = digest;
  return refreshAll(content, stats, present, &changed);
}

// The configuration read and verified, one listing of the archives, the statistics read once
// for the average size and the refresh, rewritten, and the archives without a record found.
bool startUp(const std::string& config, const std::string& stats, const std::string& cacheDir) {
  std::string configText;
  std::string_view configContent;
  if (!readVerified(config, configText, configContent)) return false;
  std::unordered_set<std::string> present;
  benchmark::DoNotOptimize(listFiles(cacheDir, &present));
  std::string text;
  std::string_view content;
  if (!readVerified(stats, text, content)) return false;
  std::vector<std::string_view> records;
  lines(content, records);
  std::uint64_t total = 0;
  std::unordered_set<std::string_view> known;
  for (const std::string_view line : records) {
    Record r;
    if (!parse(line, r)) continue;
    total += r.size;
    known.insert(r.id);
  }
  benchmark::DoNotOptimize(total);
  std::size_t intruders = 0;
  for (const std::string& name : present) intruders += known.count(name) == 0 ? 1 : 0;
  benchmark::DoNotOptimize(intruders);
  return refreshAll(content, stats, present, nullptr);
}

}  // namespace raw

// ---------------------------------------------------------------------------------------------

// A library home in the benchmark directory with a cache of 1 GiB and a log at the given level;
// everything goes with it. Beside it, "floor/" holds a copy of the same files for the floor.
class BenchHome {
 public:
  explicit BenchHome(long level) {
    static int count = 0;
    dir_ = benchDir() / ("velora-cache-bench-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    fs::remove_all(dir_);
    writeText(dir_ / "config" / "velora_config.xml",
              "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<VELORA_CONFIG>\n"
              "  <PARAM key=\"cache::size\" value=\"1024\"/>\n</VELORA_CONFIG>\n");
    fs::create_directories(dir_ / "info");
    fs::create_directories(dir_ / "cache");
    fs::create_directories(dir_ / "temp");
    fs::create_directories(dir_ / "floor" / "cache");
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
  std::string configFile() const { return path() + "info/CACHE_CONFIG.info"; }
  std::string floorDir() const { return path() + "floor/"; }
  std::string floorCacheDir() const { return floorDir() + "cache/"; }
  std::string floorStats() const { return floorDir() + "CACHE_STATS.info"; }
  std::string floorConfig() const { return floorDir() + "CACHE_CONFIG.info"; }

  // A signed statistics file of n records "F0" ... and, with archives, one archive per record;
  // the floor gets copies of both.
  void fill(long n, bool archives) const {
    writeText(path() + "temp/f.bin", kContent);
    std::string digest;
    VLR::tools::MD5::getStringSignature(kContent, digest);
    VLR::tools::Archiver::createToFile(path() + "temp/f.bin", VLR::ZIP, cacheDir() + "F0");
    const std::string now = VLR::toString(static_cast<unsigned long>(VLR::tools::getCalendarTime()));
    std::string text = kBannerLine;
    for (long i = 0; i < n; ++i) {
      const std::string id = "F" + std::to_string(i);
      text += id + "|1|1|" + now + "|YES|" + digest + "|4096|f.bin|\r\n";
      if (archives && i > 0) fs::copy_file(cacheDir() + "F0", cacheDir() + id, fs::copy_options::overwrite_existing);
    }
    writeText(statsFile(), text);
    VLR::tools::addFileSignature(statsFile(), VLR::build::CACHE_SIGNING_KEY);
    fs::copy_file(statsFile(), floorStats(), fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(cacheDir())) {
      fs::copy_file(entry.path(), floorCacheDir() + entry.path().filename().string(),
                    fs::copy_options::overwrite_existing);
    }
  }

  void startActive() const {
    VLR::Cache::init();
    BenchCache::activate(VLR::YES, VLR::NO);
    fs::copy_file(configFile(), floorConfig(), fs::copy_options::overwrite_existing);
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
  const std::string floorOut = home.floorDir() + "extracted.bin";
  {
    SideBySide side(state);
    for (auto _ : state) {
      side.run(
          [&] {
            File copy = file;
            File* record = &copy;
            return VLR::Cache::findFile(record) == VLR::OK;
          },
          [&] { return raw::hit(home.floorStats(), home.floorCacheDir(), "F0", floorOut); });
    }
  }
  label(state, level);
}

void BM_FindFileMiss(benchmark::State& state) {
  const long level = static_cast<long>(state.range(1));
  BenchHome home(level);
  home.fill(state.range(0), false);
  home.startActive();
  File file = home.record("MISSING");
  {
    SideBySide side(state);
    for (auto _ : state) {
      side.run(
          [&] {
            File* record = &file;
            return VLR::Cache::findFile(record) == VLR::NOT_FOUND;
          },
          [&] { return raw::miss(home.floorStats(), "MISSING"); });
    }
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
  {
    SideBySide side(state);
    for (auto _ : state) {
      side.run(
          [&] {
            File* record = &file;
            return VLR::Cache::addFile(record) == VLR::OK;
          },
          [&] { return raw::add(home.floorStats(), home.floorCacheDir(), home.path() + "temp/f.bin", "F0"); });
    }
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
  home.startActive();
  {
    SideBySide side(state);
    for (auto _ : state) {
      side.run(
          [&] {
            VLR::InternalAccess::resetCacheForTesting();
            return VLR::Cache::init() == VLR::OK;
          },
          [&] { return raw::startUp(home.floorConfig(), home.floorStats(), home.floorCacheDir()); });
    }
  }
  label(state, level);
}

const std::vector<long> kRecords = {10, 100, 1000, 10000};
const std::vector<long> kLevels = {VLR::INFORMATION, VLR::DEBUG};

BENCHMARK(BM_FindFileHit)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_FindFileMiss)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_AddFile)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_FillEmptyCache)->ArgsProduct({{10, 100}, kLevels})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartUpOverAFullCache)->ArgsProduct({kRecords, kLevels})->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
