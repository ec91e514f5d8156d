#ifndef VELORA_TESTS_CACHE_CACHEHARNESS_H
#define VELORA_TESTS_CACHE_CACHEHARNESS_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "cache/File.h"
#include "platform/Archiver.h"
#include "platform/Checksum.h"
#include "platform/FileKit.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace testing {

// Reaches the cache's protected operations, as the management orders do.
class CacheProbe : public Cache {
 public:
  using Cache::activate;
  using Cache::adjustSize;
  using Cache::CacheFile;
  using Cache::getAvrgFileSize;
  using Cache::purge;
  using Cache::setAvrgFileSize;

  static long refresh() {
    long (Cache::*call)() = &CacheProbe::updateStats;
    return (getInstance()->*call)();
  }
  static long averageSize() {
    long (Cache::*call)() = &CacheProbe::updateAvrgFileSize;
    return (getInstance()->*call)();
  }
  static long clean() {
    long (Cache::*call)() = &CacheProbe::cleanCacheDir;
    return (getInstance()->*call)();
  }
  static unsigned long quota() {
    unsigned long (Cache::*call)() = &CacheProbe::getCacheDiskQuota;
    return (getInstance()->*call)();
  }
  // Whether lookups are served: a lookup of an unknown file answers DEACTIVATED only then, and
  // a miss writes nothing.
  static bool isActive(const std::string& tempUri) {
    File unknown("no-such-file");
    unknown.setTempUri(tempUri);
    File* record = &unknown;
    return findFile(record) != DEACTIVATED;
  }
};

inline std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

// A library home whose configuration is loaded (without VLR::init), with the data directory's
// "info/" in place, and a log at DEBUG.
class CacheHome {
 public:
  explicit CacheHome(const ConfigEntries& entries = {{"cache::size", "10"}, {"cache::size::unit", "Kb"}}) {
    home_.loadConfig(entries);
    std::filesystem::create_directories(home_.file("info"));
    std::filesystem::create_directories(home_.file("temp"));
  }

  std::string cacheDir() const { return home_.file("cache/"); }
  std::string archive(const std::string& id) const { return cacheDir() + id; }
  std::string statsFile() const { return home_.file("info/CACHE_STATS.info"); }
  std::string configFile() const { return home_.file("info/CACHE_CONFIG.info"); }
  std::string tempFile(const std::string& name) const { return home_.file("temp/" + name); }
  const VeloraHome& home() const { return home_; }
  bool active() const { return CacheProbe::isActive(tempFile("probe")); }
  const LogCapture& log() const { return log_; }

  // Cache::init, then the cache made active in memory.
  void startActive() {
    ASSERT_EQ(Cache::init(), OK);
    ASSERT_EQ(CacheProbe::activate(YES, NO), OK);
  }

  // A downloaded file waiting at temp/<name>, described as the server would.
  File download(const std::string& id, const std::string& name, const std::string& content) const {
    TempDir::write(tempFile(name), content);
    File file(id);
    file.setName(name);
    file.setTempUri(tempFile(name));
    file.setSignature(md5(content));
    file.setSize(static_cast<unsigned long>(content.size()));
    return file;
  }

  // An archive in the cache directory holding content under name, as the cache makes them.
  void putArchive(const std::string& id, const std::string& name, const std::string& content) const {
    TempDir scratch;
    TempDir::write(scratch.file(name), content);
    std::filesystem::create_directories(cacheDir());
    ASSERT_EQ(tools::Archiver::createToFile(scratch.file(name), ZIP, archive(id)), OK);
  }

  // A companion file with the banner, the given lines and a valid signature.
  static void writeSigned(const std::string& path, const std::vector<std::string>& lines) {
    std::string text =
        "--- File generated automatically by CORVEX client VELORA. DO NOT EDIT OR DELETE THIS FILE! ---\r\n\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    TempDir::write(path, text);
    ASSERT_EQ(tools::addFileSignature(path, build::CACHE_SIGNING_KEY), OK);
  }
  void writeStats(const std::vector<std::string>& records) const { writeSigned(statsFile(), records); }

  static bool verifies(const std::string& path) {
    return tools::verifyFileSignature(path, build::CACHE_SIGNING_KEY) == OK;
  }
  // A companion file's text without its signature line.
  static std::string contentOf(const std::string& path) {
    std::string text;
    tools::verifySignedText(TempDir::read(path), build::CACHE_SIGNING_KEY, text);
    return text;
  }
  // The lines of a companion file after the banner and the empty line, without the signature.
  static std::vector<std::string> linesOf(const std::string& path) {
    const std::string text = contentOf(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      if (++number > 2) lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  std::vector<std::string> records() const { return linesOf(statsFile()); }
  // The record line of id, or "" when there is none.
  std::string record(const std::string& id) const {
    for (const std::string& line : records()) {
      if (line.compare(0, id.size() + 1, id + "|") == 0) return line;
    }
    return std::string();
  }

 private:
  VeloraHome home_;
  LogCapture log_;
};

// The n-th field (from 1) of a statistics record.
inline std::string field(const std::string& record, int n) {
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    start = record.find('|', start);
    if (start == std::string::npos) return std::string();
    ++start;
  }
  const std::size_t end = record.find('|', start);
  return record.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace testing
}  // namespace VLR

#endif
