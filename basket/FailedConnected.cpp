/*
 * Saves, exports and deletes one directory per error code, holding what surrounded an operation's
 * failure. saveErrorData fills a new directory through its four steps, and for a directory that
 * already exists it only rewrites the statistics. exportToXml reads the directory back into an
 * ERROR element and notes in _carried the digest of each file it read. deleteErrorData takes that
 * map after a send and compares it with the disk, so that what changed since the export stays.
 * Saving and deleting run inside BasketSize::follow, and no directory is named until Basket knows
 * its root.
 */
#include "basket/FailedConnected.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>

#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/BasketSize.h"
#include "framework/Operation.h"
#include "platform/Checksum.h"
#include "platform/Config.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/StringKit.h"
#include "platform/TimeKit.h"
#include "platform/UserSign.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

namespace {

const char* const kEnvFile = "ENVIRONMENT.photo";
const char* const kStatsFile = "SERVICE_STATS.log";
// Beside the statistics file; a plain file name cannot hold "|", so no snapshot file takes it.
const char* const kStatsLockSuffix = "|lock";
const char* const kEnvSeparator = "=";
const char* const kStatsSeparator = "|";
const char* const kSnapshotDirName = "failed_connected";

// Keys of the environment file. loadEnvParams accepts these three and no others, and exportToXml
// uses the same texts as element names.
const char* const kHomeParam = "VELORA_HOME";
const char* const kDataParam = "VELORA_DATA";
const char* const kTracesParam = "VELORA_TRACES";

// These are the names of the copies inside the snapshot. isTraceFileName lists them one by one, so
// a copy added here needs its name there and in the table of exportToXml too.
const char* const kConfigCopy = "velora_config.xml";
const char* const kPdvCopy = "PDV_VERSION.info";
const char* const kVersionCopy = "VELORA_VERSION.info";
const char* const kToolCopy = "infoOutil.xml";
const char* const kCacheCopy = "CACHE_CONFIG.info";

// Reading a snapshot file is bounded: nothing larger than the basket frame's budget could be
// sent anyway, and the environment file holds three paths.
const std::size_t kMaxFileBytes = 65536;
const std::size_t kMaxEnvBytes = 16 * 1024;

// Configuration values that are credentials are blanked in the snapshot's copy.
const char* const kSecretKeyWords[] = {"password", "passwd", "secret", "credential", "signature"};

void trace(long level, const std::string& message, const char* operation) {
  logTrace(level, message, std::string("FailedConnected::") + operation);
}

// Reads a whole file of at most limit bytes. OK, NOT_FOUND (no file), ERROR_FILE_OPENING
// (unreadable) or FAILED (larger than limit: treated as unreadable, nothing kept).
long readBounded(const std::string& path, std::size_t limit, std::string& content) {
  content.clear();
  Env* env = Env::get();
  if (!env->fileExists(path)) return NOT_FOUND;
  bool tooLarge = false;
  const std::error_code ec = env->readChunks(path, [&](const char* data, std::size_t size) {
    // content never holds more than limit bytes, so the subtraction cannot wrap. With a limit of
    // 65536 and 65000 bytes held, a chunk of 536 bytes still fits and one of 537 stops the read.
    if (size > limit - content.size()) {
      tooLarge = true;
      return false;
    }
    content.append(data, size);
    return true;
  });
  // Tested before ec, so that a read stopped by the callback gives FAILED whatever error
  // readChunks reports for it.
  if (tooLarge) {
    content.clear();
    return FAILED;
  }
  if (ec) {
    content.clear();
    return ERROR_FILE_OPENING;
  }
  return OK;
}

// Serves to notice a change: the loaders store the digest of what they exported, and
// deleteErrorData computes it again from the file on disk. Both must digest the whole content for
// equal files to compare equal.
std::string digestOf(const std::string& content) {
  std::string digest;
  tools::MD5::getStringSignature(content, digest);
  return digest;
}

// One field of a statistics record: on one line, its "|" written as "#pipe#".
std::string statsField(const std::string& text) { return replaceAll(tools::oneLine(text), kStatsSeparator, "#pipe#"); }

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char may have for bytes above
  // 127, hence the unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The word may stand anywhere in the key and in any case: "DB_Password" and "passwordFile" both
// match "password".
bool isSecretKey(const std::string& key) {
  const std::string name = lower(key);
  for (const char* word : kSecretKeyWords) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// A URL without the user and password that may precede its host ("https://u:p@host/").
std::string withoutUserInfo(const std::string& value) {
  const std::string::size_type scheme = value.find("://");
  if (scheme == std::string::npos) return value;
  const std::string::size_type host = scheme + 3;
  const std::string::size_type end = value.find_first_of("/?#", host);
  const std::string::size_type at = value.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
  // The backward search can run past the scheme; an "@" found before the host part is no user
  // information and leaves the value as it is.
  if (at == std::string::npos || at < host) return value;
  return value.substr(0, host) + value.substr(at + 1);
}

// The configuration file as a snapshot may ship it: every credential blanked. OK, or the code
// of the read, parse or write that failed (nothing written then).
long copyConfigWithoutSecrets(const std::string& source, const std::string& destination) {
  std::string content;
  const long read = readBounded(source, kMaxFileBytes, content);
  if (read != OK) return read;
  tools::XmlParser parser;
  if (parser.parse(content) != OK) return ERROR_XML_PARSE;
  DOMDocument* doc = parser.getDocument();
  std::vector<DOMElement*> params;
  XmlTools::getElementListByTagName(parser.getRootElement(), "PARAM", params);
  for (DOMElement* param : params) {
    std::string key;
    std::string value;
    XmlTools::getAttribute(param, "key", key);
    // A PARAM without a value attribute has nothing to blank and does not stop the copy.
    if (XmlTools::getAttribute(param, "value", value) != OK) continue;
    const std::string safe = isSecretKey(key) ? std::string() : withoutUserInfo(value);
    // Only values that change are written back. When one cannot be replaced the copy is given up
    // here, before the destination is touched, so the old value does not reach the snapshot.
    if (safe != value && XmlTools::addAttribute("value", safe, param, doc) != OK) return ERROR_XML_WRITE;
  }
  std::string out;
  if (parser.write(out) != OK) return ERROR_XML_WRITE;
  // A true result means that the write failed, here and at the other writeFile calls below. The
  // destination may then hold a part, which the caller removes.
  if (Env::get()->writeFile(destination, out, false)) return ERROR_FILE_WRITING;
  return OK;
}

// A trace file name taken from a snapshot or the logger: one plain component that names none
// of the snapshot's own files.
bool isTraceFileName(const std::string& name) {
  if (!tools::isPlainComponent(name)) return false;
  // extractRuntimeLog writes the extract under the trace file's own name, so a trace named like
  // one of these files would overwrite it in the snapshot.
  for (const char* own : {kEnvFile, kStatsFile, kConfigCopy, kPdvCopy, kVersionCopy, kToolCopy, kCacheCopy}) {
    if (name == own) return false;
  }
  return true;
}

// The end of a trace file: its last kMaxTraceLines lines, at most kMaxTraceExtractBytes bytes,
// starting at a line's start where one lies inside that window. whole tells that the file is
// taken as it is. The file is read in chunks: only its tail is kept in memory.
long traceExtract(const std::string& source, std::string& extract, bool& whole) {
  const std::size_t cap = FailedConnected::kMaxTraceExtractBytes;
  // One byte more than the cap is kept: when the extract is cut to the cap, that byte tells
  // whether the cut falls just behind a line feed.
  const std::size_t keep = cap + 1;
  std::string tail;
  std::uint64_t total = 0;
  std::uint64_t lineFeeds = 0;
  const std::error_code ec = Env::get()->readChunks(source, [&](const char* data, std::size_t size) {
    lineFeeds += static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
    total += size;
    tail.append(data, size);
    // Trimming only past twice the size needed avoids moving the buffer at every chunk. Between
    // chunks the tail holds at most 2 * keep bytes, however long the file is.
    if (tail.size() > 2 * keep) tail.erase(0, tail.size() - keep);
    return true;
  });
  if (ec) return ERROR_FILE_OPENING;
  if (tail.size() > keep) tail.erase(0, tail.size() - keep);

  // A total within the cap is below keep, so nothing was trimmed and tail is the entire file. Line
  // feeds are counted over the whole file, not just over the tail.
  whole = lineFeeds <= FailedConnected::kMaxTraceLines && total <= cap;
  if (whole) {
    extract = tail;
    return OK;
  }
  std::string::size_type start = 0;
  if (lineFeeds > FailedConnected::kMaxTraceLines) {
    // The first kept line starts after the line feed that has kMaxTraceLines others after it.
    unsigned long after = 0;
    for (std::string::size_type i = tail.size(); i-- > 0;) {
      if (tail[i] != '\n') continue;
      if (after == FailedConnected::kMaxTraceLines) {
        start = i + 1;
        break;
      }
      ++after;
    }
  }
  extract = tail.substr(start);
  if (extract.size() > cap) {
    const std::size_t drop = extract.size() - cap;
    // drop is at least 1 here, so the index is valid. For an extract of 16385 bytes drop is 1 and
    // byte 0 is looked at: if it is a line feed, the first kept line is already complete.
    const bool atLineStart = extract[drop - 1] == '\n';
    extract.erase(0, drop);
    const std::string::size_type feed = extract.find('\n');
    // The cut line's remainder goes up to its line feed. When there is no line feed, or only one
    // at the very end, the remainder stays, since removing it would leave nothing.
    if (!atLineStart && feed != std::string::npos && feed + 1 < extract.size()) extract.erase(0, feed + 1);
  }
  // Every line written ends with a line feed.
  if (!extract.empty() && extract.back() != '\n') extract += '\n';
  return OK;
}

// A snapshot file whose write or copy failed may hold part of its content, which a send would
// carry as the whole file: it goes (the failure itself is logged by the caller).
void removePartial(const std::string& path, const char* operation) {
  Env* env = Env::get();
  // A step can fail before it creates its file, as when a source cannot be read; that is no error
  // to log here.
  if (!env->pathExists(path)) return;
  if (const std::error_code ec = env->deleteFile(path)) {
    trace(ERROR, "Error removing the partial file <" + path + ">: " + ec.message(), operation);
  }
}

// The home and the data directory; empty when not known.
std::string home() {
  std::string dir;
  config::Config::getVeloraHome(dir);
  return dir;
}

std::string dataDir() {
  std::string dir;
  config::Config::getVeloraData(dir);
  return dir;
}

// The root basket directory, known once Basket::init has completed (until then, or when it
// stopped before the server directory was set, nothing is written).
std::string rootBasketDir() {
  // Two equal directories are the sign that the server directory is not set yet. Callers take the
  // empty result as "not known" and must test for it before they build a path.
  const std::string root = Basket::getRootBasketDir();
  return root == Basket::getBasketDir() ? std::string() : root;
}

}  // namespace

// The folder is settled here once: an object built before the basket directories are known keeps
// an empty _folder, and its saveErrorData returns NO_INITIALIZATION even if they become known
// later. Error code 12 gives the directory "12" under the snapshot directory. Only the pointer is
// copied, so the operation must outlive the calls that ask for its service.
FailedConnected::FailedConnected(long errorCode, Operation*& operation) : _errorCode(errorCode), _operation(operation) {
  const std::string snapshots = getSnapshotDir();
  if (!snapshots.empty()) _folder = snapshots + toString(errorCode) + PATH_SEPARATOR;
}

FailedConnected::~FailedConnected() = default;

std::string FailedConnected::getSnapshotDir() {
  const std::string root = rootBasketDir();
  return root.empty() ? std::string() : root + kSnapshotDirName + PATH_SEPARATOR;
}

long FailedConnected::listSnapshotDir(std::vector<std::string>& names) {
  std::error_code error;
  return listSnapshotDir(names, error);
}

long FailedConnected::listSnapshotDir(std::vector<std::string>& names, std::error_code& error) {
  names.clear();
  // Cleared at once, so that the early returns below do not leave the reason of an earlier call in
  // error.
  error.clear();
  const std::string dir = getSnapshotDir();
  if (dir.empty()) return NO_INITIALIZATION;
  // No directory simply means that no failure was recorded: OK with an empty list.
  if (!Env::get()->pathExists(dir)) return OK;
  return tools::listDirectory(dir, names, error);
}

bool FailedConnected::readDirectoryName(const std::string& name, unsigned long& number) {
  unsigned long value = 0;
  // The number is written back and compared, which refuses any other spelling: "007" reads as 7,
  // gives "7" and does not match. number keeps its old value when the answer is false.
  if (!fromString(name, value) || toString(value) != name) return false;
  number = value;
  return true;
}

// Without an operation the text is empty, and so is the service field of a record built from it.
std::string FailedConnected::serviceId() const {
  return _operation == nullptr ? std::string() : toString(_operation->getServiceId());
}

std::string FailedConnected::userField() const { return statsField(tools::UserSign::getUserId()); }

// Only the first three characters count, so services 12345 and 12399 share the record of "123". A
// shorter or empty id is taken as it is.
std::string FailedConnected::serviceField() const { return statsField(serviceId().substr(0, 3)); }

long FailedConnected::saveErrorData() {
  const char* const op = "saveErrorData";
  const std::string name = idefName(_errorCode);
  const std::string service = serviceId();
  trace(DEBUG, "Registering <" + name + "> error en service <" + service + "> ...", op);
  if (_folder.empty()) {
    trace(WARNING, "The basket directory is not known yet: VELORA is not initialized", op);
    return NO_INITIALIZATION;
  }
  // The basket's kept size follows what the snapshot adds.
  return BasketSize::follow(
      _folder,
      [&](Env::FileLock*) -> long {
        // The directory's existence alone decides between a new snapshot and one more count. The
        // environment, the copies and the trace extract thus keep the state of the failure that
        // created it.
        if (tools::doesPathExist(_folder) == YES) return updateServiceStats();

        tools::createDirectory(_folder);
        long result = OK;
        // All four calls run, from left to right, before the loop looks at a result, so one
        // failing step does not hold back the others. With OK, OK, FAILED and ERROR_FILE_WRITING
        // the result is ERROR_FILE_WRITING, the last failure.
        for (const long rc : {saveEnvParams(), saveEnvFiles(), extractRuntimeLog(), createServiceStats()}) {
          if (rc != OK) result = rc;
        }
        if (result == OK) {
          trace(INFORMATION, "Error <" + name + "> on service <" + service + "> registered successfully", op);
        } else {
          trace(INFORMATION,
                "Error <" + name + "> on service <" + service + "> registered with errors: " + idefName(result), op);
        }
        return result;
      },
      "FailedConnected::saveErrorData");
}

long FailedConnected::saveEnvParams() {
  const char* const op = "saveEnvParams";
  const std::string path = _folder + kEnvFile;
  trace(DEBUG, "Saving environment data ...", op);
  trace(DEBUG, "Environment data file: <" + path + ">", op);
  std::string traceFile;
  log::Log::getCurrentTraceFile(traceFile);
  // One "key=value" line per parameter. oneLine keeps a path with a line break in it from
  // splitting into two lines, which loadEnvParams would read as two parameters.
  const std::string content = std::string(kHomeParam) + kEnvSeparator + tools::oneLine(home()) + "\n" + kDataParam +
                              kEnvSeparator + tools::oneLine(dataDir()) + "\n" + kTracesParam + kEnvSeparator +
                              tools::oneLine(traceFile) + "\n";
  if (Env::get()->writeFile(path, content, false)) {
    trace(ERROR, std::string("Error creating file <") + kEnvFile + ">", op);
    removePartial(path, op);
    return ERROR_FILE_WRITING;
  }
  trace(INFORMATION, "Environment data saved successfully", op);
  return OK;
}

// Gives OK in every case: a file that cannot be copied is logged and left out, and does not make
// saveErrorData report errors.
long FailedConnected::saveEnvFiles() {
  const char* const op = "saveEnvFiles";
  trace(DEBUG, "Saving VELORA files ...", op);
  const std::string data = dataDir();

  struct Copy {
    std::string source;
    const char* name;
  };
  std::vector<Copy> copies;
  copies.push_back({home() + CONFIG_DIR + kConfigCopy, kConfigCopy});
  std::string server;
  // The server name becomes a directory in the source path, so it must be one plain component.
  // Otherwise only this copy is skipped.
  if (config::Config::getConfigParameter("com::server::name", server) != OK || !tools::isPlainComponent(server)) {
    trace(WARNING, "Error reading config parameter <com::server::name>", op);
  } else {
    copies.push_back({data + INFO_DIR + server + PATH_SEPARATOR + kPdvCopy, kPdvCopy});
  }
  copies.push_back({data + INFO_DIR + kVersionCopy, kVersionCopy});
  std::string toolPath;
  if (config::Config::getConfigParameter("tool::directory", toolPath) != OK) {
    trace(WARNING, "Error reading <tool::directory> parameter", op);
  } else {
    std::string drive;
    config::Config::getDriveLeter(drive);
    // The parameter's value, behind the drive, is the path of the file itself. The copy is called
    // infoOutil.xml whatever the source is called, since exportToXml looks for that name.
    copies.push_back({drive + toolPath, kToolCopy});
  }
  copies.push_back({data + INFO_DIR + kCacheCopy, kCacheCopy});

  for (const Copy& copy : copies) {
    const std::string destination = _folder + copy.name;
    // The configuration may hold a credential (a URL with a password): it travels without.
    const long rc = copy.name == std::string(kConfigCopy) ? copyConfigWithoutSecrets(copy.source, destination)
                                                          : tools::copyFile(copy.source, destination, YES);
    if (rc != OK) {
      trace(WARNING, "Error copying file <" + copy.source + ">", op);
      removePartial(destination, op);
    }
  }
  return OK;
}

long FailedConnected::extractRuntimeLog() {
  const char* const op = "extractRuntimeLog";
  trace(DEBUG, "Extracting VELORA runtime traces ...", op);
  std::string name;
  // _envParams is filled by loadEnvParams and not by saveEnvParams, so in an object that has only
  // saved, the lookup fails and the logger supplies the name.
  if (getEnvParam(kTracesParam, name) != OK) log::Log::getCurrentTraceFile(name);
  if (name.empty()) {
    trace(WARNING, "Error retrieving runtime log filename", op);
    return FAILED;
  }
  // The name is appended to both the log directory and the snapshot folder, so one with a
  // separator in it would read or write elsewhere.
  if (!isTraceFileName(name)) {
    trace(WARNING, "Invalid runtime log filename <" + name + ">", op);
    return FAILED;
  }
  const std::string source = home() + LOG_DIR + name;
  const std::string destination = _folder + name;
  std::string extract;
  bool whole = false;
  if (traceExtract(source, extract, whole) != OK) {
    trace(WARNING, "Failed to open runtime log file <" + source + ">", op);
    return ERROR_FILE_OPENING;
  }
  if (Env::get()->writeFile(destination, extract, false)) {
    trace(WARNING,
          whole ? "Error copying runtime log file <" + name + ">" : "Failed to create file <" + destination + ">", op);
    removePartial(destination, op);
    return ERROR_FILE_WRITING;
  }
  trace(INFORMATION,
        whole ? "VELORA runtime traces copied successfully" : "VELORA runtime traces extracted successfully", op);
  return OK;
}

// Builds "user|service|first|latest|1|", the record of a first failure. updateServiceStats reads
// these fields by position, counted from 1, so their order must stay the same in both.
std::string FailedConnected::getServiceStatsRecord() {
  const std::string first = toString(tools::getTimeMillisec());
  const std::string latest = toString(tools::getTimeMillisec());
  return userField() + kStatsSeparator + serviceField() + kStatsSeparator + first + kStatsSeparator + latest +
         kStatsSeparator + "1" + kStatsSeparator;
}

// Runs only for a directory that saveErrorData has just found missing, so there are no earlier
// records to keep and a plain write will do.
long FailedConnected::createServiceStats() {
  const char* const op = "createServiceStats";
  const std::string path = _folder + kStatsFile;
  trace(DEBUG, "Generating invoked services statistics ...", op);
  trace(DEBUG, "Statistics file: <" + path + ">", op);
  if (Env::get()->writeFile(path, getServiceStatsRecord() + "\n", false)) {
    trace(ERROR, std::string("Error creating file <") + kStatsFile + ">", op);
    removePartial(path, op);
    return ERROR_FILE_WRITING;
  }
  trace(INFORMATION, "Invoked services statistics generated successfully", op);
  return OK;
}

long FailedConnected::updateServiceStats() {
  const char* const op = "updateServiceStats";
  const std::string path = _folder + kStatsFile;
  trace(DEBUG, "Updating invoked services statistics ...", op);
  trace(DEBUG, "Statistics file: <" + path + ">", op);

  // The file is rewritten whole through a file beside it, so that a failure at any point leaves
  // the old records or the new ones, never a part; the lock keeps another process's update of the
  // same pass from being lost. Without it the pass still goes on.
  std::unique_ptr<Env::FileLock> lock;
  // The lock is held until lock goes out of scope at the return, and so covers the read, the
  // change and the replacement as one step. Its file stays in the snapshot directory, where
  // deleteErrorData knows it by the same suffix.
  const std::error_code locked = Env::get()->lockFile(path + kStatsLockSuffix, lock);
  if (locked) trace(WARNING, "Error locking <" + path + kStatsLockSuffix + ">: " + locked.message(), op);
  std::string content;
  const long read = readBounded(path, kMaxFileBytes, content);
  // content is empty in this case, and the code below writes a new file with a single record.
  if (read == NOT_FOUND) {
    trace(WARNING, "Statistics file <" + path + "> not found, created", op);
  } else if (read != OK) {
    // Stops before the write: going on with an empty content would replace all the old records
    // with one.
    trace(ERROR, "Failed to read statistics file <" + path + ">: " + idefName(read), op);
    return ERROR_FILE_OPENING;
  }

  const std::string user = userField();
  const std::string service = serviceField();
  std::string updated;
  bool matched = false;
  for (const std::string& line : tools::splitLines(content)) {
    // Both sides are in their stored form: a user "a|b" is kept as "a#pipe#b" and userField gives
    // the same text, whereas the raw name would not match.
    if (getField(line, 1, kStatsSeparator) == user && getField(line, 2, kStatsSeparator) == service) {
      // A count that cannot be read starts again; one that cannot grow stays at its maximum.
      unsigned long count = 0;
      if (!fromString(getField(line, 5, kStatsSeparator), count)) count = 0;
      if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
      // The first time is carried over and the latest one replaced: "u1|123|1000|1000|1|" updated
      // at 5000 becomes "u1|123|1000|5000|2|". Field 4 of the old line is dropped.
      updated += user + kStatsSeparator + service + kStatsSeparator + getField(line, 3, kStatsSeparator) +
                 kStatsSeparator + toString(tools::getTimeMillisec()) + kStatsSeparator + toString(count) +
                 kStatsSeparator + "\n";
      matched = true;
    } else {
      // Other users' and services' lines pass through unparsed, so a line in another form survives
      // the rewrite.
      updated += line + "\n";
    }
  }
  // The first failure of this user on this service adds a record that starts at 1.
  if (!matched) updated += getServiceStatsRecord() + "\n";

  if (tools::writeFileAtomic(path, updated) != OK) {
    trace(ERROR, "Failed to create file <" + path + ">", op);
    return ERROR_FILE_WRITING;
  }
  trace(INFORMATION, "Invoked services statistics updated successfully", op);
  return OK;
}

long FailedConnected::loadEnvParams() {
  const char* const op = "loadEnvParams";
  const std::string path = _folder + kEnvFile;
  trace(DEBUG, "Loading environment data ...", op);
  trace(DEBUG, "Environment data file: <" + path + ">", op);
  std::string content;
  if (_folder.empty() || readBounded(path, kMaxEnvBytes, content) != OK) {
    trace(ERROR, std::string("Error opening file <") + kEnvFile + ">", op);
    return ERROR_FILE_OPENING;
  }
  // Replaces the empty mark that exportToXml set for this file, so that deleteErrorData compares
  // its content before removing it.
  _carried[kEnvFile] = digestOf(content);
  for (const std::string& line : tools::splitLines(content)) {
    const std::string name = getField(line, 1, kEnvSeparator);
    const std::string value = getField(line, 2, kEnvSeparator);
    trace(INFORMATION, "Parameter <" + name + "> = '" + value + "'", op);
    if (name == kHomeParam || name == kDataParam || name == kTracesParam) {
      // emplace leaves an existing key alone: when a parameter is repeated, its first value
      // counts.
      _envParams.emplace(name, value);
    } else {
      trace(WARNING, "Unknown parameter: <" + name + ">", op);
    }
  }
  trace(INFORMATION, "Environment data loaded successfully", op);
  return OK;
}

// Looks only in memory, so it finds nothing before loadEnvParams has run. value is left untouched
// on NOT_FOUND.
long FailedConnected::getEnvParam(const char* name, std::string& value) {
  const char* const op = "getEnvParam";
  const std::string key = toString(name);
  trace(DEBUG, "Searching environment parameter <" + key + "> ...", op);
  const auto found = _envParams.find(key);
  if (found == _envParams.end()) {
    trace(WARNING, "Environment parameter <" + key + "> not found", op);
    return NOT_FOUND;
  }
  value = found->second;
  trace(DEBUG, key + " = <" + value + ">", op);
  return OK;
}

long FailedConnected::loadFileToXml(const std::string& fileName, const std::string& elementName, DOMElement*& parent,
                                    DOMDocument*& doc) {
  const char* const op = "loadFileToXml";
  const std::string path = _folder + fileName;
  trace(DEBUG, "Loading file <" + fileName + "> ...", op);
  std::string content;
  const long read = readBounded(path, kMaxFileBytes, content);
  if (read == NOT_FOUND) {
    trace(WARNING, "File <" + path + "> not found", op);
    return NOT_FOUND;
  }
  if (read != OK) {
    trace(WARNING, "File <" + path + "> cannot be read: " + idefName(read), op);
    return read;
  }
  trace(DEBUG, "Loading entire file <0>", op);
  // The digest is taken from the bytes just read, not from a second read, so a change on disk from
  // here on shows up in deleteErrorData.
  _carried[fileName] = digestOf(content);
  DOMElement* elem = nullptr;
  if (XmlTools::addElement(elementName, content, elem, doc) != OK) {
    trace(ERROR, "Failed to create <" + elementName + "> node", op);
    return ERROR_XML_WRITE;
  }
  // The attribute is not essential: without it the element still goes out with its content.
  if (XmlTools::addAttribute("filename", fileName, elem, doc) != OK) {
    trace(WARNING, "Failed to add 'filename' attribute to <" + elementName + "> node", op);
  }
  if (XmlTools::appendChild(elem, parent) != OK) {
    trace(ERROR, "Error attaching <" + elementName + "> node", op);
    return ERROR_XML_WRITE;
  }
  trace(INFORMATION, "File <" + path + "> loaded successfully", op);
  return OK;
}

// Each line of the statistics becomes a RECORD under SERVICE_STATS. That element joins parent
// last, so an unreadable file leaves no empty SERVICE_STATS behind.
long FailedConnected::loadServicesToXml(DOMElement*& parent, DOMDocument*& doc) {
  const char* const op = "loadServicesToXml";
  const std::string path = _folder + kStatsFile;
  trace(DEBUG, "Loading service statistics ...", op);
  DOMElement* stats = nullptr;
  if (XmlTools::addElement("SERVICE_STATS", "", stats, doc) != OK) {
    trace(ERROR, "Failed to create <SERVICE_STATS> node", op);
    return ERROR_XML_WRITE;
  }
  std::string content;
  if (readBounded(path, kMaxFileBytes, content) != OK) {
    trace(ERROR, "Failed to create <SERVICE_STATS> node", op);
    return ERROR_FILE_OPENING;
  }
  _carried[kStatsFile] = digestOf(content);
  for (const std::string& line : tools::splitLines(content)) {
    DOMElement* record = nullptr;
    if (XmlTools::addElement("RECORD", line, record, doc) != OK) {
      trace(ERROR, "Failed to create <RECORD> node", op);
      // A record that cannot be built is left out and the rest still go.
      continue;
    }
    if (XmlTools::appendChild(record, stats) != OK) trace(ERROR, "Error attaching <RECORD> node", op);
  }
  trace(DEBUG, "File <" + path + "> loaded successfully", op);
  if (XmlTools::appendChild(stats, parent) != OK) {
    trace(ERROR, "Error attaching <SERVICE_STATS> node", op);
    return FAILED;
  }
  trace(INFORMATION, "Service statistics loaded successfully", op);
  return OK;
}

long FailedConnected::exportToXml(DOMElement*& parent, DOMDocument*& doc) {
  const char* const op = "exportToXml";
  trace(DEBUG, "Exporting object ...", op);
  // Every entry found is the frame's to delete; the files read are marked with their content.
  _carried.clear();
  std::vector<Env::DirEntry> found;
  if (!_folder.empty() && !Env::get()->listEntries(_folder, found)) {
    // The empty text means "delete without comparing" and stays for entries that are not read
    // below. The listing must come before the loads, which replace the mark with a digest; an
    // entry that appears later and is not loaded stays out of the map, so deleteErrorData keeps
    // it.
    for (const Env::DirEntry& entry : found) _carried.emplace(entry.name, std::string());
  }
  // Not fatal: the home, data and traces elements are then missing, but the error code, the copies
  // and the statistics can still be exported.
  const long loaded = loadEnvParams();
  if (loaded != OK) trace(WARNING, "Error loading environment data: " + idefName(loaded), op);

  DOMElement* error = nullptr;
  if (XmlTools::addElement("ERROR", "", error, doc) != OK) {
    trace(ERROR, "Failed to create <ERROR> node", op);
    return ERROR_XML_WRITE;
  }
  // ERROR joins parent before it is filled, so a caller that gets ERROR_XML_WRITE from a later
  // step finds the element already there.
  if (XmlTools::appendChild(error, parent) != OK) {
    trace(ERROR, "Error attaching <ERROR> node to <FAILED_CONNECTED_OPER> node", op);
    return ERROR_XML_WRITE;
  }
  DOMElement* code = nullptr;
  if (XmlTools::addElement("RETURN_CODE", idefName(_errorCode), code, doc) != OK) {
    trace(ERROR, "Failed to create <RETURN_CODE> node", op);
    return ERROR_XML_WRITE;
  }
  if (XmlTools::appendChild(code, error) != OK) {
    trace(ERROR, "Error attaching <RETURN_CODE> node to <ERROR> node", op);
    return ERROR_XML_WRITE;
  }

  // The traces parameter is not in this list because its element carries the text of the trace
  // file, not the parameter's value; it is added further down.
  for (const char* name : {kHomeParam, kDataParam}) {
    std::string value;
    DOMElement* elem = nullptr;
    if (getEnvParam(name, value) != OK || XmlTools::addElement(name, value, elem, doc) != OK) {
      trace(WARNING, std::string("Failed to create <") + name + "> node", op);
      continue;
    }
    if (XmlTools::appendChild(elem, error) != OK) {
      trace(WARNING, std::string("Error attaching <") + name + "> node to <ERROR> node", op);
    }
  }

  // Pairs each copy with its element name; the order here is the order of the elements in ERROR. A
  // copy that saveEnvFiles could not make is logged as NOT_FOUND and skipped.
  const struct {
    const char* file;
    const char* element;
  } copies[] = {{kConfigCopy, "VELORA_CONFIG"},
                {kToolCopy, "INFO_OUTIL"},
                {kCacheCopy, "CACHE_CONFIG"},
                {kVersionCopy, "VELORA_VERSION"},
                {kPdvCopy, "PDV_VERSION"}};
  for (const auto& copy : copies) {
    const long rc = loadFileToXml(copy.file, copy.element, error, doc);
    if (rc != OK) trace(WARNING, std::string("Error loading <") + copy.file + "> file: " + idefName(rc), op);
  }

  std::string traces;
  if (getEnvParam(kTracesParam, traces) == OK) {
    // The name comes from the snapshot on disk: only a bare file name of the snapshot is read.
    if (!isTraceFileName(traces) || loadFileToXml(traces, kTracesParam, error, doc) != OK) {
      trace(WARNING, "Error loading <" + traces + "> file", op);
    }
  }

  const long services = loadServicesToXml(error, doc);
  if (services != OK) trace(WARNING, "Error loading service statistics: " + idefName(services), op);
  trace(DEBUG, "Object exported successfully", op);
  return OK;
}

// The empty map selects the deletion of the whole directory, with no comparison.
long FailedConnected::deleteErrorData(long code) { return deleteErrorData(code, Carried()); }

long FailedConnected::deleteErrorData(long code, const Carried& carried) {
  const char* const op = "deleteErrorData";
  trace(DEBUG, "Deleting error <" + toString(code) + "> information ...", op);
  const std::string snapshots = getSnapshotDir();
  if (snapshots.empty()) {
    trace(WARNING, "The basket directory is not known yet: VELORA is not initialized", op);
    return FAILED;
  }
  const std::string path = snapshots + toString(code);
  // Declared outside the lambda, which fills it by reference, because the closing message needs
  // the names after the lock is released.
  std::string kept;
  const long rc = BasketSize::follow(
      path,
      [&](Env::FileLock* lock) -> long {
        Env* env = Env::get();
        std::vector<Env::DirEntry> entries;
        // With nothing to compare, or no directory to list, the whole path is handed to
        // deleteDirectory.
        if (carried.empty() || !env->pathExists(path)) return tools::deleteDirectory(path);
        std::vector<std::string> gone;
        // A failure saved through a new lock file (another program deleted ours) while the files
        // were compared would go with them: once locked again they are compared anew.
        for (bool lockedAgain = true; lockedAgain;) {
          // The lists of an earlier pass are out of date once the lock had to be taken again, so
          // each pass starts from empty ones.
          kept.clear();
          gone.clear();
          if (env->listEntries(path, entries)) return ERROR_FILE_OPENING;
          for (const Env::DirEntry& entry : entries) {
            const std::string file = path + PATH_SEPARATOR + entry.name;
            // Three cases follow: not in the map, in it with an empty digest (goes unread), or in
            // it with a digest to compare. If a failure is counted after the export, the
            // statistics file gives another digest and stays, while the unchanged environment file
            // goes.
            const auto sent = carried.find(entry.name);
            bool stays = false;
            if (sent == carried.end()) {
              // Made since the export; the statistics' lock holds nothing to send.
              stays = entry.name != std::string(kStatsFile) + kStatsLockSuffix;
            } else if (!sent->second.empty()) {
              std::string content;
              // An entry stays only when it is a regular file, reads within the limit and gives a
              // different digest; one that cannot be read is not kept.
              stays = entry.kind == Env::DirEntry::REGULAR && readBounded(file, kMaxFileBytes, content) == OK &&
                      digestOf(content) != sent->second;
            }
            if (stays) {
              kept += (kept.empty() ? "" : ", ") + entry.name;
            } else {
              // Only noted here: nothing may be deleted until the lock is confirmed below, since
              // another pass can still change the choice.
              gone.push_back(file);
            }
          }
          // Reset before the check, so that without a lock the loop ends after one pass. recheck
          // sets it when the lock had to be taken again.
          lockedAgain = false;
          if (lock != nullptr && lock->recheck(lockedAgain)) return ERROR_FILE_WRITING;
        }
        // Nothing stays, so the directory goes too, along with the statistics' lock file. The next
        // failure of this code then creates a full snapshot.
        if (kept.empty()) return tools::deleteDirectory(path);
        long result = OK;
        for (const std::string& file : gone) {
          // A failed deletion does not stop the others; it is remembered and becomes FAILED for
          // the caller.
          if (tools::deleteDirectory(file) != OK) result = ERROR_FILE_WRITING;
        }
        return result;
      },
      "FailedConnected::deleteErrorData");
  if (rc != OK) {
    trace(WARNING, "Error deleting folder <" + path + ">: " + idefName(rc), op);
    return FAILED;
  }
  // The directory still exists in this case, so the next failure of this code only updates its
  // statistics.
  if (!kept.empty()) {
    trace(INFORMATION,
          "Error code <" + idefName(code) + "(" + toString(code) + ")> information sent; <" + kept +
              "> changed since and kept for the next basket",
          op);
    return OK;
  }
  trace(INFORMATION, "Error code <" + idefName(code) + "(" + toString(code) + ")> information deleted successfully",
        op);
  return OK;
}

}  // namespace VLR
