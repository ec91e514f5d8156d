#include "cache/Cache.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "BuildSettings.h"
#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "api/VLR_Types.h"
#include "framework/InternalAccess.h"
#include "platform/Archiver.h"
#include "platform/Checksum.h"
#include "platform/Config.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"

namespace VLR {

Cache* Cache::_instance = nullptr;
std::string Cache::_cacheDir;
std::string Cache::_statsFile;
std::string Cache::_configFile;

namespace {

const char* const kStatsFileName = "CACHE_STATS.info";
const char* const kConfigFileName = "CACHE_CONFIG.info";
const char* const kLockFileName = "CACHE.lock";
// Beside the identifiers' archives, "cache/" holds nothing of the cache's own making: scratch
// files live in the data directory's "temp/", under a name that no identifier can take.
const char* const kScratchName = "cache|scratch";
// Where an older version kept the companion files' signatures.
const char* const kOldSignatureSuffix = ".sig";
const char kFieldSeparator[] = "|";
const char kKeySeparator = '=';
const char* const kActivated = "ACTIVATED";
const char* const kKeepUnused = "KEEP_UNUSED";
const char* const kLastUpdate = "LAST_UPDATE";
const char* const kBanner =
    "--- File generated automatically by CORVEX client VELORA. DO NOT EDIT OR DELETE THIS FILE! ---";
const char* const kLineEnd = "\r\n";
const unsigned long kDefaultKeepUnused = 30;
const unsigned long kDefaultAvrgFileSize = 524288;
const char* const kDeactivatedOnError = "VELORA Cache desactivated due to an error";

// The per-record messages are many; their texts are built only when they will be written.
bool debugOn() { return log::Log::getTraceLevel() <= DEBUG; }

std::string yesNo(long flag) { return flag == YES ? idefName(YES) : idefName(NO); }

// One pass over the companion files and the archives holds the cache's lock file, so that
// processes sharing the data directory take turns. Passes nest (a lookup rebuilds the statistics,
// the start-up evicts): only the outermost of a thread takes the lock, since a second flock on
// another open file of the same thread would wait for ever.
class CachePass {
 public:
  CachePass(const std::string& lockFile, const std::string& location) {
    if (depth_++ > 0 || lockFile.empty()) return;
    const std::error_code ec = Env::get()->lockFile(lockFile, lock_);
    // Without the lock the pass still goes on: each rewrite stays whole, only another process's
    // concurrent update may be lost.
    if (ec) logTrace(WARNING, "Error locking <" + lockFile + ">: " + ec.message(), location);
  }
  ~CachePass() { --depth_; }
  CachePass(const CachePass&) = delete;
  CachePass& operator=(const CachePass&) = delete;

 private:
  static thread_local int depth_;
  std::unique_ptr<Env::FileLock> lock_;
};

thread_local int CachePass::depth_ = 0;

// The files of the cache directory, sorted bytewise. Empty sub-directories are removed on the
// way (a directory that is not empty stays) and names that are no plain component are skipped.
// A directory that cannot be listed is logged at listFailureLevel and answers ERROR_FILE_OPENING.
// The sorted entries' files, empty sub-directories removed on the way.
void cacheFilesOf(const std::string& dir, const std::vector<Env::DirEntry>& entries, const std::string& location,
                  std::vector<std::string>& files) {
  Env* env = Env::get();
  files.clear();
  for (const Env::DirEntry& entry : entries) {
    if (!tools::isPlainComponent(entry.name)) {
      logTrace(WARNING, "Entry <" + entry.name + "> of <" + dir + "> skipped", location);
      continue;
    }
    if (entry.kind == Env::DirEntry::DIRECTORY) {
      env->removeDir(dir + entry.name);
      continue;
    }
    files.push_back(entry.name);
  }
}

void logListFailure(const std::string& dir, const std::error_code& ec, long level, const std::string& location) {
  logTrace(level, "Error reading directory <" + dir + ">: " + toString(ec.value()), location);
}

}  // namespace

// The entries of the cache directory by name, from one listing (none when it cannot be listed).
class Cache::Listing {
 public:
  explicit Listing(const std::string& dir) : dir_(dir) {
    if (!dir.empty()) error_ = Env::get()->listEntries(dir, entries_);
    if (error_) entries_.clear();
    std::sort(entries_.begin(), entries_.end(), byName);
  }

  const std::error_code& error() const { return error_; }
  // Sorted bytewise by name.
  const std::vector<Env::DirEntry>& entries() const { return entries_; }

  const Env::DirEntry* find(const std::string& name) const {
    Env::DirEntry key;
    key.name = name;
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key, byName);
    return it != entries_.end() && it->name == name ? &*it : nullptr;
  }
  // What Env::fileExists answers: an entry that is no directory.
  bool holdsFile(const std::string& name) const {
    const Env::DirEntry* entry = find(name);
    return entry != nullptr && entry->kind != Env::DirEntry::DIRECTORY;
  }
  // Leftover temporary files of processes no longer running are removed and leave the listing.
  void removeLeftovers() { tools::removeLeftoverTemporaryFiles(dir_, entries_); }
  void erase(const std::string& name) {
    const Env::DirEntry* entry = find(name);
    if (entry != nullptr) entries_.erase(entries_.begin() + (entry - entries_.data()));
  }
  // What tools::getDirSize answers: the regular files' bytes, sub-directories' trees included.
  unsigned long size() const {
    const std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t total = 0;
    for (const Env::DirEntry& entry : entries_) {
      if (entry.kind == Env::DirEntry::REGULAR) total += entry.size;
      if (entry.kind == Env::DirEntry::DIRECTORY) total += tools::getDirSize(dir_ + entry.name);
      if (total >= largest) return static_cast<unsigned long>(largest);
    }
    return static_cast<unsigned long>(total);
  }

 private:
  static bool byName(const Env::DirEntry& a, const Env::DirEntry& b) { return a.name < b.name; }
  std::string dir_;
  std::error_code error_;
  std::vector<Env::DirEntry> entries_;
};

namespace {

// The files of the cache directory, sorted bytewise. Empty sub-directories are removed on the
// way (a directory that is not empty stays) and names that are no plain component are skipped.
// A directory that cannot be listed is logged at listFailureLevel and answers ERROR_FILE_OPENING.
long listCacheFiles(const std::string& dir, long listFailureLevel, const std::string& location,
                    std::vector<std::string>& files) {
  std::vector<Env::DirEntry> entries;
  const std::error_code ec = Env::get()->listEntries(dir, entries);
  if (ec) {
    logListFailure(dir, ec, listFailureLevel, location);
    return ERROR_FILE_OPENING;
  }
  std::sort(entries.begin(), entries.end(),
            [](const Env::DirEntry& a, const Env::DirEntry& b) { return a.name < b.name; });
  cacheFilesOf(dir, entries, location, files);
  return OK;
}

}  // namespace

Cache::Cache()
    : _activated(NO),
      _keepUnused(kDefaultKeepUnused),
      _lastUpdate(tools::getCalendarTime()),
      _avrgFileSize(kDefaultAvrgFileSize) {}

Cache::~Cache() = default;

Cache* Cache::getInstance() {
  if (_instance == nullptr) _instance = new Cache();
  return _instance;
}

void InternalAccess::resetCacheForTesting() {
  delete Cache::_instance;
  Cache::_instance = nullptr;
  Cache::_cacheDir.clear();
  Cache::_statsFile.clear();
  Cache::_configFile.clear();
}

std::string Cache::getCacheDir() { return _cacheDir; }
std::string Cache::getStatsFile() { return _statsFile; }
std::string Cache::getConfigFile() { return _configFile; }
std::string Cache::getScratchDir() {
  if (_cacheDir.size() < CACHE_DIR.size()) return std::string();
  return _cacheDir.substr(0, _cacheDir.size() - CACHE_DIR.size()) + TEMP_DIR + kScratchName + PATH_SEPARATOR;
}
unsigned long Cache::getAvrgFileSize() { return getInstance()->_avrgFileSize; }
void Cache::setAvrgFileSize(unsigned long size) { getInstance()->_avrgFileSize = size; }

bool Cache::isInitialized(const std::string& location) {
  if (!_cacheDir.empty()) return true;
  logTrace(WARNING, "VELORA Cache is not initialized", location);
  return false;
}

long Cache::readCompanion(const std::string& path, std::vector<std::string>* lines, std::string& content) {
  if (lines != nullptr) lines->clear();
  const long verdict = tools::readSignedFile(path, build::CACHE_SIGNING_KEY, content);
  if (verdict == ERROR_FILE_OPENING) return verdict;
  if (lines != nullptr) splitCompanion(content, *lines);
  return verdict;
}

void Cache::splitCompanion(const std::string& content, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (++number > 2) {
      std::size_t length = end - start;
      if (length > 0 && content[end - 1] == '\r') --length;
      lines.emplace_back(content, start, length);
    }
    start = end + 1;
  }
}

long Cache::writeCompanion(const std::string& path, const std::vector<std::string>& lines) {
  std::size_t size = std::char_traits<char>::length(kBanner) + 4 + 2 * lines.size() + 100;
  for (const std::string& line : lines) size += line.size();
  std::string text;
  text.reserve(size);
  text.append(kBanner).append(kLineEnd).append(kLineEnd);
  for (const std::string& line : lines) text.append(line).append(kLineEnd);
  return tools::writeSignedFile(path, std::move(text), build::CACHE_SIGNING_KEY);
}

long Cache::writeStats(const std::vector<std::string>& records, const std::string& location) {
  if (writeCompanion(_statsFile, records) == OK) return OK;
  logTrace(ERROR, "Failed to create file <" + _statsFile + ">", location);
  return ERROR_FILE_OPENING;
}

void Cache::unsignStats(const std::string& content) { tools::writeFileAtomic(_statsFile, content); }

void Cache::removeLeftovers(Listing& listing) {
  listing.removeLeftovers();
  tools::deleteDirectory(getScratchDir());
  tools::deleteFile(_statsFile + kOldSignatureSuffix);
  tools::deleteFile(_configFile + kOldSignatureSuffix);
}

long Cache::init() {
  const std::string location = "Cache::init";
  logTrace(INFORMATION, "Initializing VELORA Cache ...", location);
  std::string data;
  config::Config::getVeloraData(data);
  if (data.empty()) {
    logTrace(ERROR, "VELORA data directory not defined", location);
    return NO_INITIALIZATION;
  }
  if (data.back() != PATH_SEPARATOR[0]) data += PATH_SEPARATOR;

  _cacheDir = data + CACHE_DIR;
  Env::get()->createDir(_cacheDir);
  logTrace(INFORMATION, "Cache directory defined successfully: " + _cacheDir, location);
  _statsFile = data + INFO_DIR + kStatsFileName;
  logTrace(INFORMATION, "Cache statistics file: " + _statsFile, location);
  _configFile = data + INFO_DIR + kConfigFileName;
  logTrace(INFORMATION, "Cache configuration file: " + _configFile, location);

  const CachePass pass(data + INFO_DIR + kLockFileName, location);
  // One listing serves the clean-up of leftovers, the size, the refresh and the clean-up of
  // archives without a record; one read of the statistics the average size and the refresh.
  Listing listing(_cacheDir);
  removeLeftovers(listing);
  Cache* cache = getInstance();
  long rc = cache->loadConfig();
  if (rc != OK) {
    logTrace(WARNING, "Failed to load Cache configuration file:" + idefName(rc), location);
    rc = cache->generateDefaultConfigFile();
    if (rc != OK) {
      logTrace(WARNING, "Error generating default Cache configuration file:" + idefName(rc), location);
      activate(NO, NO);
      logTrace(WARNING, kDeactivatedOnError, location);
      return rc;
    }
    logTrace(INFORMATION, "Default VELORA Cache configuration file generated successfully", location);
  }

  rc = adjustSizeWith(nullptr, listing);
  if (rc != OK) logTrace(WARNING, "Failed to adjust VELORA Cache size:" + idefName(rc), location);
  std::vector<std::string> records;
  const bool read = cache->updateAvrgFileSizeKeeping(records) == OK;
  rc = read ? cache->updateStatsOn(records, listing) : cache->updateStats();
  const bool written = read && rc == OK;
  if (rc != OK) {
    logTrace(WARNING, "Failed to update Cache statistics file:" + idefName(rc), location);
    rc = cache->generateNewStatsFile();
    if (rc != OK) {
      logTrace(WARNING, "Error generating new Cache statistics file:" + idefName(rc), location);
      activate(NO, NO);
      logTrace(WARNING, kDeactivatedOnError, location);
      return rc;
    }
    logTrace(INFORMATION, "New Cache statistics file generated successfully", location);
  }

  cache->cleanCacheDirOn(listing, written ? &records : nullptr);

  if (cache->getCacheDiskQuota() == 0) {
    activate(NO, NO);
    logTrace(WARNING, "VELORA Cache desactivated due to an incorrect disk quota", location);
  }
  return OK;
}

namespace {

// The configured quota in bytes; with log, what was read and what was wrong with it is traced.
unsigned long configuredQuota(bool log) {
  const std::string location = "Cache::getCacheQuota";
  std::string text;
  if (config::Config::getConfigParameter("cache::size", text) != OK) {
    if (log) logTrace(WARNING, "Failed to retrieve MAX Cache size, the default value is <0> Bytes", location);
    return 0;
  }
  unsigned long quota = 0;
  unsigned long configured = 0;
  if (!fromString(text, configured)) {
    if (log) logTrace(WARNING, "Failed to convert MAX Cache size, the default value is <0> Bytes", location);
  } else {
    std::string unit;
    const bool kilobytes = config::Config::getConfigParameter("cache::size::unit", unit) == OK && unit == "Kb";
    std::uint64_t bytes = static_cast<std::uint64_t>(configured) * (kilobytes ? 1024U : 1048576U);
    const std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
    // A quota of 4 GiB or more does not fit the 32-bit count: take the largest that does.
    if (bytes > largest) {
      if (log) logTrace(WARNING, "MAX Cache size too large, the quota is <" + toString(largest) + "> Bytes", location);
      bytes = largest;
    }
    quota = static_cast<unsigned long>(bytes);
  }
  if (log) logTrace(INFORMATION, "Cache disk quota is <" + toString(quota) + "> Bytes", location);
  return quota;
}

}  // namespace

unsigned long Cache::getCacheDiskQuota() { return configuredQuota(true); }

// Bounds an extraction only; the quota's lines belong to the passes that enforce it.
std::uint64_t Cache::extractionLimit() {
  const unsigned long quota = configuredQuota(false);
  return quota == 0 ? tools::Archiver::NO_LIMIT : quota;
}

unsigned long Cache::getCacheSize() { return _cacheDir.empty() ? 0 : Listing(_cacheDir).size(); }

unsigned int Cache::getFillingLevel() {
  if (_cacheDir.empty()) return 0;
  Cache* cache = getInstance();
  const unsigned long quota = cache->getCacheDiskQuota();
  if (quota == 0) return 0;
  const double level = static_cast<double>(cache->getCacheSize()) / static_cast<double>(quota) * 100.0;
  const double largest = static_cast<double>(std::numeric_limits<unsigned int>::max());
  return level >= largest ? std::numeric_limits<unsigned int>::max() : static_cast<unsigned int>(level);
}

long Cache::generateDefaultConfigFile() {
  const std::string location = "Cache::generateDefaultConfigFile";
  logTrace(DEBUG, "Generating VELORA Cache configuration file with default values ...", location);
  _activated = NO;
  logTrace(DEBUG, std::string(kActivated) + " = " + idefName(NO), location);
  _keepUnused = kDefaultKeepUnused;
  logTrace(DEBUG, std::string(kKeepUnused) + " = " + toString(_keepUnused), location);
  _lastUpdate = tools::getCalendarTime();
  logTrace(DEBUG, std::string(kLastUpdate) + " = " + toString(static_cast<long long>(_lastUpdate)), location);
  if (tools::deleteFile(_configFile) != OK) {
    logTrace(ERROR, "Error deleting file <" + _configFile + ">", location);
    return ERROR_FILE_WRITING;
  }
  return saveConfig();
}

long Cache::loadConfig() {
  const std::string location = "Cache::loadConfig";
  logTrace(DEBUG, "Loading cache configuration parameters ...", location);
  std::vector<std::string> lines;
  const long rc = validateConfig(lines);
  if (rc == ERROR_FILE_OPENING) {
    logTrace(ERROR, "Error opening file <" + _configFile + ">", location);
    return ERROR_FILE_OPENING;
  }
  if (rc != OK) {
    logTrace(WARNING, "Error validating configuration file signature:" + idefName(rc), location);
    return rc;
  }
  for (const std::string& line : lines) {
    const std::string::size_type first = line.find(kKeySeparator);
    const std::string key = line.substr(0, first);
    std::string value;
    if (first != std::string::npos) {
      const std::string::size_type second = line.find(kKeySeparator, first + 1);
      value = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    }
    logTrace(INFORMATION, "Parameter <" + key + "> = '" + value + "'", location);
    if (key == kActivated) {
      if (value == idefName(YES)) {
        _activated = YES;
      } else if (value == idefName(NO)) {
        _activated = NO;
      } else {
        logTrace(ERROR, "Wrong parameter <" + key + "> value: " + value, location);
        return FAILED;
      }
    } else if (key == kKeepUnused || key == kLastUpdate) {
      unsigned long number = 0;
      if (!fromString(value, number)) {
        logTrace(ERROR, "Failed to convert parameter <" + key + ">: '" + value + "'", location);
        return FAILED;
      }
      if (key == kKeepUnused) {
        _keepUnused = number;
      } else {
        _lastUpdate = static_cast<std::time_t>(number);
      }
    } else {
      logTrace(WARNING, "Unknown parameter: <" + key + ">", location);
    }
  }
  logTrace(INFORMATION, "Cache configuration parameters loaded successfully", location);
  return OK;
}

long Cache::saveConfig() {
  const std::string location = "Cache::saveConfig";
  logTrace(DEBUG, "Saving cache configuration parameters ...", location);
  // No validation here: rebuilding the file about to be rewritten would reset what is being
  // saved.
  const std::vector<std::string> lines = {
      std::string(kActivated) + kKeySeparator + yesNo(_activated),
      std::string(kKeepUnused) + kKeySeparator + toString(_keepUnused),
      std::string(kLastUpdate) + kKeySeparator + toString(static_cast<long long>(tools::getCalendarTime()))};
  for (const std::string& line : lines) logTrace(DEBUG, line, location);

  if (writeCompanion(_configFile, lines) != OK) {
    logTrace(ERROR, "Error opening file <" + _configFile + ">", location);
    return ERROR_FILE_OPENING;
  }
  logTrace(INFORMATION, "Cache configuration parameters saved successfully", location);
  return OK;
}

long Cache::validateConfig(std::vector<std::string>& lines) {
  const std::string location = "Cache::validateConfig";
  logTrace(DEBUG, "Validating configuration file ...", location);
  const SignedFileTexts texts = {"Error generating default Cache configuration file: ",
                                 "Default VELORA Cache configuration file generated successfully",
                                 "Configuration file validated successfully"};
  std::string content;
  return validateSignedFile(_configFile, &Cache::generateDefaultConfigFile, texts, location, &lines, content);
}

long Cache::validateSignedFile(const std::string& file, long (Cache::*rebuild)(), const SignedFileTexts& texts,
                               const std::string& location, std::vector<std::string>* lines, std::string& content,
                               bool verified) {
  long rc = OK;
  if (!verified) {
    rc = readCompanion(file, lines, content);
  } else if (lines != nullptr) {
    splitCompanion(content, *lines);
  }
  if (rc == ERROR_FILE_OPENING) {
    // A file that cannot be read is no proof of tampering, and may hold good records: rebuilding
    // it now would lose them. It is left for a later try.
    if (!Env::get()->fileExists(file)) logTrace(WARNING, "File <" + file + "> does not exist", location);
    return ERROR_FILE_OPENING;
  }
  if (rc != OK) {
    logTrace(ERROR, "Error validating file <" + file + "> signature: " + idefName(rc), location);
    rc = (this->*rebuild)();
    if (rc == OK) rc = readCompanion(file, lines, content);
    if (rc != OK) {
      logTrace(WARNING, texts.rebuildFailed + idefName(rc), location);
      activate(NO, NO);
      logTrace(WARNING, kDeactivatedOnError, location);
      return FAILED;
    }
    logTrace(INFORMATION, texts.rebuilt, location);
  }
  logTrace(INFORMATION, texts.validated, location);
  return OK;
}

long Cache::activate(long activated, long save) {
  const std::string location = "Cache::activate";
  if (save == YES && !isInitialized(location)) return NO_INITIALIZATION;
  Cache* cache = getInstance();
  const long before = cache->_activated;
  cache->_activated = activated;
  logTrace(DEBUG, "VELORA Cache activated: " + idefName(activated), location);
  if (save != YES) return OK;
  const CachePass pass(tools::dirName(_configFile) + kLockFileName, location);
  const long rc = cache->saveConfig();
  if (rc != OK) {
    // The file keeps the old state; so does the cache, or the two would disagree until restart.
    cache->_activated = before;
    logTrace(ERROR, "Error saving configuration file <" + _configFile + "> : " + idefName(rc), location);
    return rc;
  }
  logTrace(DEBUG, "VELORA Cache configuration file updated successfully", location);
  return OK;
}

long Cache::purge() {
  const std::string location = "Cache::purge";
  logTrace(DEBUG, "Purging VELORA Cache ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  const CachePass pass(tools::dirName(_statsFile) + kLockFileName, location);
  std::vector<std::string> files;
  if (listCacheFiles(_cacheDir, ERROR, location, files) != OK) return ERROR_FILE_OPENING;
  Env* env = Env::get();
  for (const std::string& name : files) {
    env->deleteFile(_cacheDir + name);
    logTrace(DEBUG, "File: <" + name + "> deleted", location);
  }
  const long rc = getInstance()->updateStats();
  if (rc != OK) {
    logTrace(WARNING, "Error updating statistics file <" + _statsFile + "> : " + idefName(rc), location);
  }
  return OK;
}

long Cache::cleanCacheDir() { return cleanCacheDirOn(Listing(_cacheDir), nullptr); }

long Cache::cleanCacheDirOn(const Listing& listing, const std::vector<std::string>* written) {
  const std::string location = "Cache::cleanCacheDir";
  logTrace(DEBUG, "Cleaning Cache storage directory ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  if (listing.error()) {
    logListFailure(_cacheDir, listing.error(), WARNING, location);
    return ERROR_FILE_OPENING;
  }
  std::vector<std::string> listed;
  cacheFilesOf(_cacheDir, listing.entries(), location, listed);
  Env* env = Env::get();
  if (debugOn()) {
    for (const std::string& name : listed) logTrace(DEBUG, "Cached file: <" + name + ">", location);
  }

  // Only the identifiers are taken: the signature is not looked at.
  std::vector<std::string> fromFile;
  if (written == nullptr) {
    std::string content;
    if (readCompanion(_statsFile, &fromFile, content) == ERROR_FILE_OPENING) {
      logTrace(ERROR, "Failed to open file <" + _statsFile + ">", location);
      return ERROR_FILE_OPENING;
    }
    written = &fromFile;
  }
  std::set<std::string> identifiers;
  for (const std::string& record : *written) {
    const std::string identifier = getField(record, 1, kFieldSeparator);
    identifiers.insert(identifier);
    if (debugOn()) logTrace(DEBUG, "File: <" + identifier + ">", location);
  }

  for (const std::string& name : listed) {
    if (identifiers.count(name) != 0) continue;
    const std::string path = _cacheDir + name;
    const std::error_code deleted = env->deleteFile(path);
    if (deleted) {
      logTrace(WARNING, "Error removing file <" + path + ">: " + deleted.message(), location);
    } else {
      logTrace(ERROR, "Intruder file <" + name + "> deleted", location);
    }
  }
  return OK;
}

long Cache::validateStats(std::vector<std::string>& records, std::string& content) {
  return validateStats(&records, content);
}

long Cache::validateStats(std::vector<std::string>* records, std::string& content, bool verified) {
  const std::string location = "Cache::validateStats";
  logTrace(DEBUG, "Validating statistics file ...", location);
  const SignedFileTexts texts = {
      "Error generating new statistic file:", "New VELORA Cache statistics file generated successfully",
      "Statistics file validated successfully"};
  return validateSignedFile(_statsFile, &Cache::generateNewStatsFile, texts, location, records, content, verified);
}

long Cache::generateNewStatsFile() {
  const std::string location = "Cache::generateNewStatsFile";
  logTrace(DEBUG, "Generating new VELORA statistics file ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  std::vector<std::string> listed;
  if (listCacheFiles(_cacheDir, WARNING, location, listed) != OK) return ERROR_FILE_OPENING;
  std::vector<std::string> records;
  for (const std::string& name : listed) {
    CacheFile file(name);
    file._nbUses = 1;
    file._lastUse = tools::getCalendarTime();
    file.isCached = YES;
    file.getSize();
    file.calculateSignature();
    file.retrieveName();
    file.updateUseCoefficient();
    // A record without a digest could not be read back; what is no cache archive stays without
    // one and goes as an intruder.
    if (file.signature.empty()) {
      logTrace(WARNING, "File <" + name + "> is no readable VELORA Cache archive", location);
      continue;
    }
    records.push_back(file.generateStatsRecord());
    logTrace(DEBUG, "New statistic record for file <" + name + "> generated", location);
  }
  const long rc = writeStats(records, location);
  if (rc != OK) return rc;
  logTrace(INFORMATION, "VELORA Cache statistics file generated successfully", location);
  return OK;
}

void Cache::refreshRecords(std::vector<std::string>& records, const Listing& listing) {
  const std::string location = "Cache::updateStats";
  std::vector<std::string> kept;
  kept.reserve(records.size());
  for (const std::string& record : records) {
    CacheFile file("");
    const long rc = file.importStatsRecord(record);
    if (rc != OK) {
      logTrace(WARNING, "Error importing statistic record: " + idefName(rc), location);
      continue;
    }
    file.updateUseCoefficient();
    file.isCached = listing.holdsFile(file.id) ? YES : NO;
    kept.push_back(file.generateStatsRecord());
  }
  records.swap(kept);
}

long Cache::updateStats() {
  const std::string location = "Cache::updateStats";
  logTrace(DEBUG, "Updating Cache statistics ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  std::vector<std::string> records;
  std::string content;
  long rc = validateStats(records, content);
  if (rc == ERROR_FILE_OPENING) {
    logTrace(ERROR, "Failed to open stats file <" + _statsFile + ">", location);
    return ERROR_FILE_OPENING;
  }
  if (rc != OK) {
    logTrace(WARNING, "Error validating statistics file's signature:" + idefName(rc), location);
    return rc;
  }
  refreshRecords(records, Listing(_cacheDir));
  rc = writeStats(records, location);
  if (rc != OK) return rc;
  logTrace(INFORMATION, "Cache statistics updated successfully", location);
  return OK;
}

long Cache::updateStatsOn(std::vector<std::string>& records, const Listing& listing) {
  const std::string location = "Cache::updateStats";
  logTrace(DEBUG, "Updating Cache statistics ...", location);
  refreshRecords(records, listing);
  const long rc = writeStats(records, location);
  if (rc != OK) return rc;
  logTrace(INFORMATION, "Cache statistics updated successfully", location);
  return OK;
}

long Cache::updateAvrgFileSize() {
  std::vector<std::string> records;
  return updateAvrgFileSizeKeeping(records);
}

long Cache::updateAvrgFileSizeKeeping(std::vector<std::string>& records) {
  const std::string location = "Cache::updateAvrgFileSize";
  logTrace(DEBUG, "Average file size: <" + toString(_avrgFileSize) + "> Bytes", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  std::string content;
  const long rc = validateStats(records, content);
  if (rc == ERROR_FILE_OPENING) {
    logTrace(ERROR, "Failed to open statistics file <" + _statsFile + ">", location);
    return ERROR_FILE_OPENING;
  }
  if (rc != OK) {
    logTrace(WARNING, "Error validating statistics file signature:" + idefName(rc), location);
    return rc;
  }
  // 64 bits: sizes near 4 GiB each must not wrap the total.
  std::uint64_t total = 0;
  std::uint64_t count = 0;
  for (const std::string& record : records) {
    CacheFile file("");
    file.importStatsRecord(record);
    const unsigned long size = file.getSize();
    total += size;
    ++count;
    if (debugOn()) logTrace(DEBUG, "File <" + file.id + "> size: " + toString(size) + " Bytes", location);
  }
  if (count != 0 && total != 0) _avrgFileSize = static_cast<unsigned long>(total / count);
  logTrace(INFORMATION, "Average file size: <" + toString(_avrgFileSize) + "> Bytes", location);
  return OK;
}

long Cache::adjustSize() {
  Listing listing(_cacheDir);
  return adjustSizeWith(nullptr, listing);
}

long Cache::adjustSizeWith(const std::vector<std::string>* records, Listing& listing) {
  const std::string location = "Cache::adjustSize";
  logTrace(DEBUG, "Updating VELORA cache ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  Cache* cache = getInstance();
  const unsigned long size = listing.size();
  const unsigned long quota = cache->getCacheDiskQuota();
  logTrace(INFORMATION, "Current Cache size is <" + toString(size) + "> Bytes", location);
  if (size <= quota) {
    logTrace(DEBUG, "Cache disk quota (" + toString(quota) + ") is not reached: " + toString(size) + " Bytes",
             location);
    return OK;
  }
  logTrace(WARNING, "Cache disk quota (" + toString(quota) + ") exceeded: " + toString(size) + " Bytes", location);

  // The file is only read here: it keeps the signature it had, good or bad.
  std::vector<std::string> fromFile;
  if (records == nullptr) {
    std::string content;
    if (readCompanion(_statsFile, &fromFile, content) == ERROR_FILE_OPENING) {
      logTrace(WARNING, "Failed to open Cache statistics file <" + _statsFile + ">", location);
      const long rc = cache->generateNewStatsFile();
      if (rc != OK) {
        logTrace(ERROR, "Failed generate new Cache statistics file: " + idefName(rc), location);
        return rc;
      }
      fromFile.clear();
    }
    records = &fromFile;
  }

  std::vector<std::pair<double, std::string>> candidates;
  candidates.reserve(records->size());
  for (const std::string& record : *records) {
    const std::string identifier = getField(record, 1, kFieldSeparator);
    const std::string text = getField(record, 2, kFieldSeparator);
    double coefficient = 0.0;
    if (fromString(text, coefficient)) {
      if (debugOn()) {
        logTrace(DEBUG, "Use coefficient for file <" + identifier + "> is '" + text + "'", location);
      }
    } else {
      logTrace(WARNING, "Failed to convert use coefficient (" + text + ") for file <" + identifier + ">", location);
      coefficient = 0.0;
    }
    candidates.emplace_back(coefficient, identifier);
  }
  std::sort(candidates.begin(), candidates.end());

  Env* env = Env::get();
  const std::uint64_t toFree = size - quota;
  std::uint64_t freed = 0;
  for (const auto& candidate : candidates) {
    const std::string& identifier = candidate.second;
    logTrace(INFORMATION, "File with lowest use rate: " + identifier + " (" + toString(candidate.first) + ")",
             location);
    if (!tools::isPlainComponent(identifier)) {
      logTrace(WARNING, "Invalid file identifier <" + identifier + "> skipped", location);
      continue;
    }
    const std::string path = _cacheDir + identifier;
    const Env::DirEntry* entry = listing.find(identifier);
    if (entry == nullptr || entry->kind == Env::DirEntry::DIRECTORY) {
      logTrace(WARNING, "File <" + identifier + "> not found in VELORA Cache", location);
      continue;
    }
    const unsigned long archiveSize =
        entry->kind == Env::DirEntry::REGULAR ? static_cast<unsigned long>(entry->size) : tools::getFileSize(path);
    const std::error_code ec = env->deleteFile(path);
    if (ec) {
      logTrace(WARNING, "Error removing file <" + path + ">: " + ec.message(), location);
      continue;
    }
    listing.erase(identifier);
    // Only what is really gone counts towards the bytes to free.
    freed += archiveSize;
    logTrace(INFORMATION, "File <" + identifier + "> deleted from VELORA Cache", location);
    logTrace(DEBUG, "Deleted files size: " + toString(freed), location);
    if (freed >= toFree) break;
  }
  logTrace(INFORMATION, "Cache size adjusted successfully: " + toString(listing.size()) + " Bytes", location);
  return OK;
}

long Cache::findFile(File*& file) {
  const std::string location = "Cache::findFile";
  if (file == nullptr) {
    logTrace(ERROR, "No file record given", location);
    return FAILED;
  }
  const std::string id = file->getId();
  logTrace(DEBUG, "Looking in VELORA cache for file <" + id + "> ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  Cache* cache = getInstance();
  if (cache->_activated != YES) {
    logTrace(WARNING, "VELORA Cache is deactivated", location);
    return DEACTIVATED;
  }
  const std::string tempUri = file->getTempUri();
  if (!tools::isPlainComponent(id) || tempUri.empty() || tempUri.back() == PATH_SEPARATOR[0]) {
    logTrace(ERROR, "Invalid identifier <" + id + "> or temporary URI <" + tempUri + ">", location);
    return FAILED;
  }

  // The statistics are read before the lock is taken: a miss changes nothing, and every rewrite
  // being a rename, it reads the old file or the new one, whole. A lookup that may hit (or must
  // rebuild the file) takes the lock, and goes on with what it read only when the path still
  // names the very file read (held open, its identity cannot pass to another); otherwise it
  // reads again under the lock.
  std::string content;
  std::unique_ptr<Env::HeldFile> held;
  const long peeked = tools::readSignedFile(_statsFile, build::CACHE_SIGNING_KEY, content, held);
  const std::string needle = "\n" + id + kFieldSeparator;
  bool holdsId = peeked == OK && content.find(needle) != std::string::npos;
  const bool mayHit = peeked != OK || debugOn() || holdsId;
  std::optional<CachePass> pass;
  bool current = !mayHit;
  if (mayHit) {
    pass.emplace(tools::dirName(_statsFile) + kLockFileName, location);
    current = peeked == OK && held && held->stillAt(_statsFile);
  }
  held.reset();
  if (!current) content.clear();
  CacheFile copy(*file);
  std::vector<std::string> records;
  long rc = cache->validateStats(nullptr, content, current);
  if (!current) holdsId = content.find(needle) != std::string::npos;
  if (rc == ERROR_FILE_OPENING) logTrace(ERROR, "Failed to open stats file <" + _statsFile + ">", location);
  std::size_t index = 0;
  if (rc == OK) {
    // Where no line starts with the identifier the lookup misses: the file is not cut into
    // records for it, unless the records passed are to be traced.
    if (debugOn() || holdsId) splitCompanion(content, records);
    rc = copy.loadFrom(records, index);
    // A record that cannot be read leaves the file for the next validation to rebuild.
    if (rc != OK && rc != NOT_FOUND) unsignStats(content);
  }
  if (rc == NOT_FOUND) {
    logTrace(INFORMATION, "Statistic record for file <" + id + "> not found", location);
    return NOT_FOUND;
  }
  if (rc != OK) {
    logTrace(ERROR, "Error retrieving statistic record for file <" + id + ">", location);
    return FAILED;
  }
  if (copy.isCached != YES) {
    logTrace(INFORMATION, "File <" + id + "> not present in VELORA Cache", location);
    return NOT_FOUND;
  }
  // The server names the content it wants by its digest: another content under the same
  // identifier is a miss.
  const std::string wanted = file->getSignature();
  if (!wanted.empty() && wanted != copy.signature) {
    logTrace(INFORMATION, "File <" + id + "> in VELORA Cache has another signature: <" + copy.signature + ">",
             location);
    return NOT_FOUND;
  }

  ++copy._nbUses;
  copy._lastUse = tools::getCalendarTime();
  copy.updateUseCoefficient();
  rc = tools::Archiver::extractFromFile(_cacheDir + id, ZIP, copy.tempUri, copy.name, extractionLimit());
  if (rc == OK) {
    logTrace(DEBUG, "File <" + copy.tempUri + "> decompressed OK", location);
    records[index] = copy.generateStatsRecord();
    writeStats(records, location);
    *file = copy;
    logTrace(INFORMATION, "Cache file <" + copy.name + "> extracted successfully", location);
    return OK;
  }

  logTrace(WARNING, "Error extracting file <" + copy.name + "> from VELORA Cache: " + idefName(rc), location);
  // The destination refused the write: the archive is not at fault and stays.
  if (rc == ERROR_FILE_WRITING) return rc;
  --copy._nbUses;
  copy.isCached = NO;
  records[index] = copy.generateStatsRecord();
  writeStats(records, location);
  Env::get()->deleteFile(_cacheDir + id);
  logTrace(INFORMATION, "File <" + id + "> deleted from VELORA Cache", location);
  copy.isCached = NOT_CERTIFIED;
  *file = copy;
  return rc;
}

long Cache::addFile(File*& file) {
  const std::string location = "Cache::addFile";
  if (file == nullptr) {
    logTrace(ERROR, "No file record given", location);
    return FAILED;
  }
  const std::string id = file->getId();
  logTrace(DEBUG, "Adding file <" + id + "> to VELORA cache ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  Cache* cache = getInstance();
  if (cache->_activated != YES) {
    logTrace(WARNING, "VELORA Cache is deactivated", location);
    return DEACTIVATED;
  }
  if (!tools::isPlainComponent(id) || !tools::isPlainComponent(file->getName())) {
    logTrace(ERROR, "Invalid identifier <" + id + "> or name <" + file->getName() + ">", location);
    return FAILED;
  }

  const CachePass pass(tools::dirName(_statsFile) + kLockFileName, location);
  CacheFile copy(*file);
  copy.isCached = NO;
  // Only content that matches the server's digest is cached; without one, the digest of the
  // content becomes the record's, which a record cannot do without.
  std::string digest;
  if (tools::MD5::getFileSignature(copy.tempUri, digest) != OK) {
    logTrace(WARNING, "Error archiving file <" + copy.tempUri + ">: " + idefName(ERROR_FILE_OPENING), location);
    return ERROR_FILE_OPENING;
  }
  if (copy.signature.empty()) {
    copy.signature = digest;
  } else if (copy.signature != digest) {
    logTrace(ERROR, "Error validating signature: CORVEX: <" + copy.signature + "> | VELORA: <" + digest + ">",
             location);
    return NOT_CERTIFIED;
  }

  std::vector<std::string> records;
  std::string content;
  const bool statsRead = cache->validateStats(records, content) == OK;
  CacheFile recorded(id);
  std::size_t index = records.size();
  bool known = false;
  if (statsRead) {
    const long rc = recorded.loadFrom(records, index);
    known = rc == OK;
    if (rc == NOT_FOUND) {
      logTrace(INFORMATION, "Statistic record for file <" + id + "> not found", location);
    } else if (rc != OK) {
      logTrace(WARNING, "Error retrieving statistic record for file <" + id + ">", location);
    }
  } else {
    logTrace(WARNING, "Error retrieving statistic record for file <" + id + ">", location);
  }
  const auto putRecord = [&records, &index](const std::string& line) {
    if (index < records.size()) {
      records[index] = line;
    } else {
      index = records.size();
      records.push_back(line);
    }
  };

  // The new content keeps the server's digest and size; the record carries on its use count.
  const std::time_t now = tools::getCalendarTime();
  copy._nbUses = (known ? recorded._nbUses : 0) + 1;
  copy._lastUse = now;
  copy.updateUseCoefficient();

  // The entry bears the record's name, whatever the temporary copy is called: a hit extracts it by that name.
  long rc = tools::Archiver::createToFile(copy.tempUri, ZIP, _cacheDir + id, copy.name);
  if (rc != OK) {
    logTrace(WARNING, "Error archiving file <" + copy.tempUri + ">: " + idefName(rc), location);
    if (statsRead) {
      // An earlier archive stays as it was, and so does the record that describes it: only the
      // use is counted.
      if (known) {
        ++recorded._nbUses;
        recorded._lastUse = now;
        recorded.updateUseCoefficient();
        putRecord(recorded.generateStatsRecord());
      } else {
        putRecord(copy.generateStatsRecord());
      }
      writeStats(records, location);
    }
    return rc;
  }
  logTrace(INFORMATION, "File <" + file->getName() + "> added successfully to VELORA Cache", location);

  if (statsRead) {
    putRecord(copy.generateStatsRecord());
    Listing listing(_cacheDir);
    rc = adjustSizeWith(&records, listing);
    if (rc != OK) logTrace(WARNING, "Failed to adjust VELORA Cache size:" + idefName(rc), location);
    refreshRecords(records, listing);
    rc = writeStats(records, location);
  } else {
    rc = adjustSize();
    if (rc != OK) logTrace(WARNING, "Failed to adjust VELORA Cache size:" + idefName(rc), location);
    rc = cache->updateStats();
  }
  if (rc != OK) {
    logTrace(WARNING, "Error updating Cache statistics file: " + idefName(rc), location);
    return rc;
  }
  logTrace(DEBUG, "Cache statistics updated successfully", location);
  return OK;
}

}  // namespace VLR
