#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "platform/Archiver.h"
#include "platform/Checksum.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"
#include "platform/ToolsConstants.h"

namespace VLR {
namespace {

const char kFieldSeparator[] = "|";
// Inside the scratch directory, where only identifiers name the extracted copies.
const char* const kEntriesDir = "|entries";
const std::uint32_t kSecondsPerDay = 86400;

// The per-record messages are many; their texts are built only when they will be written.
bool debugOn() { return log::Log::getTraceLevel() <= DEBUG; }

// The fields of a statistics record, cut once: the n-th is what getField(record, n + 1, "|")
// gives, the last running to the end of the line.
const std::size_t kRecordFields = 8;
void splitRecord(const std::string& record, std::string_view (&fields)[kRecordFields]) {
  const std::string_view text(record);
  std::size_t start = 0;
  for (std::size_t i = 0; i < kRecordFields; ++i) {
    if (start > text.size()) {
      fields[i] = std::string_view();
      continue;
    }
    const std::size_t bar = text.find(kFieldSeparator[0], start);
    if (bar == std::string_view::npos) {
      fields[i] = text.substr(start);
      start = text.size() + 1;
    } else {
      fields[i] = text.substr(start, bar - start);
      start = bar + 1;
    }
  }
}

}  // namespace

Cache::CacheFile::CacheFile(const std::string& id)
    : File(id), _useCoefficient(0.0), _nbUses(0), _lastUse(tools::getCalendarTime()) {}

Cache::CacheFile::CacheFile(const File& file)
    : File(file), _useCoefficient(0.0), _nbUses(0), _lastUse(tools::getCalendarTime()) {}

Cache::CacheFile::~CacheFile() = default;

unsigned long Cache::CacheFile::getUnusedDays() {
  const std::uint32_t elapsed =
      static_cast<std::uint32_t>(tools::getCalendarTime()) - static_cast<std::uint32_t>(_lastUse);
  return elapsed / kSecondsPerDay;
}

long Cache::CacheFile::updateUseCoefficient() {
  const char* const location = "Cache::updateUseCoefficient";
  const bool traced = debugOn();
  if (traced) {
    logTrace(DEBUG, "Current USE_COEF for file <" + id + "> is <" + toString(_useCoefficient) + ">", location);
  }
  // An average of 0 bytes would make the quotient infinite (or not a number): count it as one.
  const unsigned long average = getInstance()->_avrgFileSize;
  const double divisor = average == 0 ? 1.0 : static_cast<double>(average);
  const double coefSize = std::log(static_cast<double>(getSize()) / divisor + 1.0);
  if (traced) logTrace(DEBUG, "COEF_size for file <" + id + "> is <" + toString(coefSize) + ">", location);

  const unsigned long days = getUnusedDays();
  if (traced) logTrace(DEBUG, "File not used last <" + toString(days) + "> day(s)", location);
  const double x = days < 29 ? 30.0 - static_cast<double>(days) : 1.0 + 1.0 / (static_cast<double>(days) - 28.0);
  const double coefDate = std::log(x) / std::log(30.0);
  if (traced) logTrace(DEBUG, "COEF_date for file <" + id + "> is <" + toString(coefDate) + ">", location);

  _useCoefficient = static_cast<double>(_nbUses) * coefDate * coefSize;
  if (traced) logTrace(DEBUG, "New USE_COEF for file <" + id + "> is <" + toString(_useCoefficient) + ">", location);
  return OK;
}

std::string Cache::CacheFile::generateStatsRecord() {
  const char* const location = "Cache::CacheFile::generateStatsRecord";
  const bool traced = debugOn();
  if (traced) logTrace(DEBUG, "Generating statistics record for file <" + id + "> ...", location);
  const std::uint32_t lastUse = static_cast<std::uint32_t>(_lastUse);
  // Built in place: the refresh writes every record of the file this way.
  const unsigned long fileSize = getSize();
  char number[32];
  std::string line;
  line.reserve(id.size() + signature.size() + name.size() + 64);
  line.append(id).append(kFieldSeparator);
  line.append(number,
              std::to_chars(number, number + sizeof number, _useCoefficient, std::chars_format::general, 6).ptr);
  line.append(kFieldSeparator);
  line.append(number, std::to_chars(number, number + sizeof number, _nbUses).ptr).append(kFieldSeparator);
  line.append(number, std::to_chars(number, number + sizeof number, lastUse).ptr).append(kFieldSeparator);
  line.append(isCached == YES ? idefName(YES) : idefName(NO)).append(kFieldSeparator);
  line.append(signature).append(kFieldSeparator);
  line.append(number, std::to_chars(number, number + sizeof number, fileSize).ptr).append(kFieldSeparator);
  line.append(name).append(kFieldSeparator);
  if (traced) logTrace(DEBUG, "Statistics record: " + line, location);
  return line;
}

long Cache::CacheFile::importStatsRecord(const std::string& record) {
  const char* const location = "Cache::CacheFile::importStatsRecord";
  const bool traced = debugOn();
  if (traced) logTrace(DEBUG, "Importing statistics record ...", location);
  if (traced) logTrace(DEBUG, record, location);

  std::string_view fields[kRecordFields];
  splitRecord(record, fields);
  // The identifier names an archive in the cache directory.
  if (!tools::isPlainComponent(fields[0])) {
    logTrace(ERROR, "Invalid file identifier <" + std::string(fields[0]) + "> in statistics record", location);
    return FAILED;
  }
  id.assign(fields[0].data(), fields[0].size());
  if (traced) logTrace(DEBUG, "ID = <" + id + ">", location);

  std::string_view field = fields[1];
  if (!fromString(field, _useCoefficient)) {
    logTrace(ERROR, "Failed to convert use coefficient (" + std::string(field) + ") for file <" + id + ">", location);
    return FAILED;
  }
  if (traced) logTrace(DEBUG, "Use coefficient = <" + toString(_useCoefficient) + ">", location);

  field = fields[2];
  if (!fromString(field, _nbUses)) {
    logTrace(ERROR, "Failed to convert number of uses (" + std::string(field) + ") for file <" + id + ">", location);
    return FAILED;
  }
  if (traced) logTrace(DEBUG, "Number of uses = <" + toString(_nbUses) + ">", location);

  field = fields[3];
  unsigned long lastUse = 0;
  if (!fromString(field, lastUse)) {
    logTrace(ERROR, "Failed to convert date of last use (" + std::string(field) + ") for file <" + id + ">", location);
    return FAILED;
  }
  _lastUse = static_cast<std::time_t>(lastUse);
  if (traced) logTrace(DEBUG, "Date of last use = <" + toString(lastUse) + ">", location);

  field = fields[4];
  if (field == idefName(YES)) {
    isCached = YES;
  } else if (field == idefName(NO)) {
    isCached = NO;
  } else {
    logTrace(ERROR, "Failed to convert cached indicator (" + std::string(field) + ") for file <" + id + ">", location);
    return FAILED;
  }
  if (traced) logTrace(DEBUG, "Cached indicator = <" + idefName(isCached) + ">", location);

  field = fields[5];
  if (field.empty()) {
    logTrace(ERROR, "Failed to retrieve signature for file <" + id + ">", location);
    return FAILED;
  }
  signature.assign(field.data(), field.size());
  if (traced) logTrace(DEBUG, "Signature = <" + signature + ">", location);

  field = fields[6];
  if (!fromString(field, size)) {
    logTrace(ERROR, "Failed to convert size (" + std::string(field) + ") for file <" + id + ">", location);
    return FAILED;
  }
  const unsigned long measured = getSize();
  if (traced) logTrace(DEBUG, "File size = <" + toString(measured) + ">", location);

  if (name.empty()) name.assign(fields[7].data(), fields[7].size());
  if (traced) logTrace(DEBUG, "Name = <" + name + ">", location);
  if (traced) logTrace(DEBUG, "Statistics record for file <" + id + "> imported successfully", location);
  return OK;
}

std::size_t Cache::CacheFile::findRecord(const std::vector<std::string>& records) const {
  // Identifiers hold no separator, so the first field equals id exactly when the line starts
  // with id and a separator.
  const std::string prefix = id + kFieldSeparator;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].compare(0, prefix.size(), prefix) == 0) return i;
  }
  return records.size();
}

long Cache::CacheFile::loadFrom(const std::vector<std::string>& records, std::size_t& index) {
  const char* const location = "Cache::CacheFile::loadStatistics";
  index = findRecord(records);
  if (debugOn()) {
    const std::size_t shown = std::min(index + 1, records.size());
    for (std::size_t i = 0; i < shown; ++i) logTrace(DEBUG, "File record: <" + records[i] + "> ...", location);
  }
  if (index == records.size()) {
    logTrace(INFORMATION, "Statistic record not found for file <" + id + ">", location);
    return NOT_FOUND;
  }
  const long rc = importStatsRecord(records[index]);
  if (rc != OK) {
    logTrace(ERROR, "Error importing statistic record: " + idefName(rc), location);
    return rc;
  }
  logTrace(INFORMATION, "Statistics loaded successfully for file <" + id + ">", location);
  return OK;
}

long Cache::CacheFile::readValidatedStats(const char* location, std::vector<std::string>& records,
                                          std::string& content) {
  const long valid = getInstance()->validateStats(records, content);
  if (valid == ERROR_FILE_OPENING) {
    logTrace(ERROR, "Failed to open stats file <" + _statsFile + ">", location);
    return ERROR_FILE_OPENING;
  }
  if (valid != OK) {
    logTrace(WARNING, "Error validating statistic file's signature:" + idefName(valid), location);
    return valid;
  }
  return OK;
}

long Cache::CacheFile::loadStatistics() {
  const char* const location = "Cache::CacheFile::loadStatistics";
  logTrace(DEBUG, "Loading stats for file <" + id + "> ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  std::vector<std::string> records;
  std::string content;
  const long read = readValidatedStats(location, records, content);
  if (read != OK) return read;
  std::size_t index = 0;
  const long rc = loadFrom(records, index);
  // A record that cannot be read leaves the file for the next validation to rebuild.
  if (rc != OK && rc != NOT_FOUND) unsignStats(content);
  return rc;
}

long Cache::CacheFile::saveStatistics() {
  const char* const location = "Cache::CacheFile::saveStatistics";
  logTrace(DEBUG, "Saving stats for file <" + id + "> ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  if (signature.empty() && isCached == YES) calculateSignature();
  std::vector<std::string> records;
  std::string content;
  const long read = readValidatedStats(location, records, content);
  if (read != OK) return read;
  const std::size_t index = findRecord(records);
  const std::string line = generateStatsRecord();
  if (index < records.size()) {
    records[index] = line;
  } else {
    records.push_back(line);
  }
  const long rc = writeStats(records, location);
  if (rc != OK) return rc;
  logTrace(INFORMATION, "File <" + _statsFile + "> updated successfully", location);
  return OK;
}

long Cache::CacheFile::extractBeside(std::string& extracted) {
  const std::string scratch = getScratchDir();
  extracted = scratch + id;
  if (_cacheDir.empty() || !tools::isPlainComponent(id)) return FAILED;
  Env::get()->createDir(scratch);
  // Without a name yet (a rebuild), the archive's only entry is taken.
  return tools::Archiver::extractFromFile(_cacheDir + id, ZIP, extracted, name, extractionLimit());
}

unsigned long Cache::CacheFile::getSize() {
  const char* const location = "Cache::CacheFile::getSize";
  if (size != 0) return size;
  const bool traced = debugOn();
  unsigned long measured = 0;
  if (isCached == YES) {
    if (traced)
      logTrace(DEBUG, "File <" + id + "> size: " + toString(tools::getFileSize(_cacheDir + id)) + " Bytes", location);
    std::string extracted;
    const long rc = extractBeside(extracted);
    if (rc == OK) {
      measured = tools::getFileSize(extracted);
    } else {
      logTrace(ERROR, "Error extracting file <" + name + "> from VELORA Cache: " + idefName(rc), location);
    }
    if (!_cacheDir.empty()) Env::get()->deleteFile(extracted);
    if (traced) logTrace(DEBUG, "File <" + name + "> size: " + toString(measured) + " Bytes", location);
  } else {
    measured = tools::getFileSize(tempUri);
  }
  if (measured != 0) {
    size = measured;
  } else {
    logTrace(WARNING, "File <" + _cacheDir + id + "> not found in VELORA Cache", location);
  }
  return size;
}

long Cache::CacheFile::calculateSignature() {
  const char* const location = "Cache::CacheFile::calculateSignature";
  logTrace(DEBUG, "Calculating file <" + name + "> signature ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  std::string extracted;
  long rc = extractBeside(extracted);
  if (rc != OK) {
    logTrace(ERROR, "Error extracting file <" + name + "> from VELORA Cache: " + idefName(rc), location);
    return rc;
  }
  std::string digest;
  rc = tools::MD5::getFileSignature(extracted, digest);
  Env::get()->deleteFile(extracted);
  if (rc != OK) {
    logTrace(ERROR, "Error calculating file <" + name + "> signature: " + idefName(rc), location);
    return rc;
  }
  signature = digest;
  logTrace(INFORMATION, "File <" + name + "> signature calculated successfully", location);
  return OK;
}

long Cache::CacheFile::retrieveName() {
  const char* const location = "Cache::CacheFile::retrieveName";
  logTrace(DEBUG, "Retrieving file <" + id + "> name ...", location);
  if (!isInitialized(location)) return NO_INITIALIZATION;
  if (!tools::isPlainComponent(id)) return FAILED;
  const std::string scratch = getScratchDir() + kEntriesDir + tools::PATH_SEPARATOR;
  // A scratch directory left by an interrupted run would offer its entries as the name.
  tools::deleteDirectory(scratch);
  long rc = tools::Archiver::extractFromFile(_cacheDir + id, ZIP, scratch, "", extractionLimit());
  if (rc != OK) {
    logTrace(ERROR, "Error decompressing file <" + id + ">: " + idefName(rc), location);
    tools::deleteDirectory(scratch);
    return rc;
  }
  std::vector<std::string> names;
  const std::error_code ec = Env::get()->listDir(scratch, names);
  if (ec) {
    logTrace(WARNING, "Error reading directory <" + scratch + ">: " + toString(ec.value()), location);
    tools::deleteDirectory(scratch);
    return ERROR_FILE_OPENING;
  }
  std::sort(names.begin(), names.end());
  tools::deleteDirectory(scratch);
  if (names.empty()) {
    logTrace(WARNING, "Archive <" + id + "> holds no file", location);
    return NOT_FOUND;
  }
  name = names.front();
  logTrace(DEBUG, "Retrieved file <" + id + "> name: <" + name + ">", location);
  return OK;
}

}  // namespace VLR
