// The cache's signed companion files, read at start-up. The first byte chooses the file (bit 0:
// statistics or configuration) and whether it carries a valid signature (bit 1); the rest is
// its content. Start-up answers OK or a documented failure; once it answered OK, every
// companion file verifies and every statistics record reads; and any record that reads writes
// out as a line that reads back to the same line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "framework/InternalAccess.h"
#include "platform/Archiver.h"
#include "platform/Checksum.h"

using namespace VLR;

namespace {

class CacheProbe : public Cache {
 public:
  using Cache::CacheFile;
};

std::string& archiveBytes() {
  static std::string bytes;
  return bytes;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Lines after the banner and the empty line, as the cache reads them.
std::vector<std::string> recordLines(const std::string& text) {
  std::vector<std::string> lines = splitLines(text);
  if (lines.size() <= 2) return {};
  return std::vector<std::string>(lines.begin() + 2, lines.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome({{"cache::size", "10"}, {"cache::size::unit", "Kb"}});
  // One archive, as the cache makes them, that records of the corpus name ("A").
  const std::string source = fuzz::home() + "seed/a.bin";
  fuzz::writeFile(source, "alpha");
  if (tools::Archiver::createToFile(source, ZIP, fuzz::home() + "seed/A") != OK) fuzz::fail("cannot make the archive");
  archiveBytes() = fuzz::readFile(fuzz::home() + "seed/A");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool stats = (data[0] & 1) != 0;
  const bool signedFile = (data[0] & 2) != 0;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);

  InternalAccess::resetCacheForTesting();
  fuzz::removeAll(fuzz::home() + "info");
  fuzz::removeAll(fuzz::home() + "cache");
  fuzz::writeFile(fuzz::home() + "cache/A", archiveBytes());
  const std::string statsFile = fuzz::home() + "info/CACHE_STATS.info";
  const std::string configFile = fuzz::home() + "info/CACHE_CONFIG.info";
  const std::string path = stats ? statsFile : configFile;
  fuzz::writeFile(path, content);
  if (signedFile && tools::addFileSignature(path, build::CACHE_SIGNING_KEY) != OK) fuzz::fail("cannot sign", path);

  const long rc = Cache::init();
  if (!fuzz::isOneOf(rc, {OK, FAILED, ERROR_FILE_OPENING, ERROR_FILE_WRITING})) {
    fuzz::fail("start-up answered " + fuzz::codeName(rc), content);
  }
  Cache::getFillingLevel();
  if (rc == OK) {
    for (const std::string& file : {statsFile, configFile}) {
      if (fuzz::readFile(file).empty()) continue;
      const long verified = tools::verifyFileSignature(file, build::CACHE_SIGNING_KEY);
      if (verified != OK) fuzz::fail("after start-up " + file + " verifies with " + fuzz::codeName(verified), content);
    }
    std::string records;
    tools::readSignedFile(statsFile, build::CACHE_SIGNING_KEY, records);
    for (const std::string& line : recordLines(records)) {
      if (line.empty()) continue;
      CacheProbe::CacheFile record("");
      if (record.importStatsRecord(line) != OK)
        fuzz::fail("start-up kept a record that does not read: " + line, content);
    }
  }

  // Each record line of the input, read on its own, writes out a line that reads back the same.
  for (const std::string& line : stats ? recordLines(content) : std::vector<std::string>()) {
    CacheProbe::CacheFile first("");
    if (first.importStatsRecord(line) != OK) continue;
    const std::string written = first.generateStatsRecord();
    CacheProbe::CacheFile second("");
    if (second.importStatsRecord(written) != OK)
      fuzz::fail("a written record does not read back", line + "\n" + written);
    if (second.generateStatsRecord() != written) {
      fuzz::fail("a record reads back differently", line + "\n" + written + "\n" + second.generateStatsRecord());
    }
  }
  return 0;
}
