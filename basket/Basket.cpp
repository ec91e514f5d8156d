#include "basket/Basket.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "api/VLR_Types.h"
#include "basket/BasketSize.h"
#include "basket/FailedConnected.h"
#include "basket/RecordFile.h"
#include "framework/Exchange.h"
#include "framework/FrameBuilder.h"
#include "framework/InternalAccess.h"
#include "platform/Checksum.h"
#include "platform/Config.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/HttpComManager.h"
#include "platform/HttpConnection.h"
#include "platform/Log.h"
#include "platform/UserSign.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

std::string Basket::_rootBasketDir;
std::string Basket::_basketDir;
std::map<std::string, Basket::BasketFile> Basket::_fileList;
std::map<long, std::map<std::string, std::string>> Basket::_sentFailedConnected;

namespace {

using tools::XmlTools;

const char* const kService = "S02Action.do";
const char* const kServerNameKey = "com::server::name";
const char* const kFailedConnectedFile = "Failed_Connected_Reparation.log";
const char* const kSnapshotDirName = "failed_connected";
// What callers pass to getNumberOfTraces for the whole basket, a backslash ending the directory;
// the library's own directory text ("basket/") is taken too.
const char* const kWholeBasketDocumented = "basket\\";

const unsigned long kMaxFrameSize = 65536UL;
const std::size_t kAnswerCapacity = 32768;
const std::size_t kRequestCapacity = 131072;
const unsigned long kDefaultDiskSpace = 4194304UL;
const unsigned long kDefaultBasketSize = 32768UL;
const std::uint64_t kKilobyte = 1024U;
const std::uint64_t kMegabyte = 1048576U;

void trace(long level, const std::string& message, const char* location) { logTrace(level, message, location); }

// A byte count as the 32-bit count the quotas compare.
unsigned long boundedCount(std::uint64_t bytes) {
  return static_cast<unsigned long>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
}

// A size key read with its unit key, in bytes. A missing key keeps the default, to which no unit
// applies; the product is computed in 64 bits and bounded to the 32-bit count.
struct QuotaKey {
  const char* key;
  const char* unitKey;
  const char* otherUnit;  // the unit text that changes the factor
  std::uint64_t factor;   // bytes per unit without the unit key
  std::uint64_t otherFactor;
  unsigned long defaultBytes;
  const char* what;  // "disk space" or "size"
};

const QuotaKey kDiskSpace = {
    "basket::disk_space", "basket::disk_space::unit", "Kb", kMegabyte, kKilobyte, kDefaultDiskSpace, "disk space"};
const QuotaKey kBasketSize = {"basket::size", "basket::size::unit", "Mb",  kKilobyte,
                              kMegabyte,      kDefaultBasketSize,   "size"};

unsigned long readLimit(const QuotaKey& quota, const char* location) {
  unsigned long limit = quota.defaultBytes;
  std::string text;
  if (config::Config::getConfigParameter(quota.key, text) != OK) return limit;
  unsigned long value = 0;
  if (!fromString(text, value)) {
    trace(WARNING,
          std::string("Failed to convert MAX Basket ") + quota.what + ", the default value is <" + toString(limit) +
              "> Bytes",
          location);
    return limit;
  }
  std::string unit;
  const bool other = config::Config::getConfigParameter(quota.unitKey, unit) == OK && unit == quota.otherUnit;
  const std::uint64_t bytes = static_cast<std::uint64_t>(value) * (other ? quota.otherFactor : quota.factor);
  const std::uint64_t bound = std::numeric_limits<std::uint32_t>::max();
  if (bytes > bound) {
    trace(WARNING,
          std::string("MAX Basket ") + quota.what + " of <" + text + "> does not fit in 32 bits, bounded to <" +
              toString(bound) + "> Bytes",
          location);
    return static_cast<unsigned long>(bound);
  }
  return static_cast<unsigned long>(bytes);
}

}  // namespace

// ---- Basket::BasketFile

Basket::BasketFile::BasketFile(const std::string& name, const char* nodeName, const char* version, long toSign)
    : _name(name), _nodeName(nodeName), _version(version), _toSign(toSign), _status(NO), _nbTraces(0) {}

std::string Basket::BasketFile::getFilePath() const {
  return (_name == kFailedConnectedFile ? _rootBasketDir : _basketDir) + _name;
}

// ---- Directories, table and quotas

long Basket::init() {
  const char* const location = "Basket::init";
  std::string data;
  config::Config::getVeloraData(data);
  _fileList.clear();
  // Without a data directory the basket would land in the current directory.
  if (data.empty()) {
    _rootBasketDir.clear();
    _basketDir.clear();
    trace(WARNING, "Error reading the data directory: " + idefName(ERROR_CONFIG), location);
    return ERROR_CONFIG;
  }
  _basketDir = data + BASKET_DIR;
  RecordFile::pruneEmptyDirectories(_basketDir, location);
  _rootBasketDir = _basketDir;

  std::string server;
  const long rc = config::Config::getConfigParameter(kServerNameKey, server);
  if (rc != OK) {
    trace(WARNING, std::string("Error reading parameter ") + kServerNameKey + ": " + idefName(rc), location);
    return ERROR_CONFIG;
  }
  if (!tools::isPlainComponent(server)) {
    trace(WARNING,
          std::string("Error reading parameter ") + kServerNameKey + ": <" + server +
              "> is not a directory name: " + idefName(ERROR_CONFIG),
          location);
    return ERROR_CONFIG;
  }
  _basketDir += server + PATH_SEPARATOR;
  Env* env = Env::get();
  env->createDir(_basketDir);
  env->createDir(_rootBasketDir + kSnapshotDirName + PATH_SEPARATOR);
  // What a process killed between writing and renaming left behind.
  tools::removeLeftoverTemporaryFiles(_rootBasketDir);
  initFileList();
  copyMergeOldFiles();
  BasketSize::remeasure(location);
  return OK;
}

bool Basket::isReady() { return !_fileList.empty() && !_rootBasketDir.empty() && _basketDir != _rootBasketDir; }

std::string Basket::getBasketDir() { return _basketDir; }

std::string Basket::getRootBasketDir() { return _rootBasketDir; }

std::string Basket::getSetAsideDir() {
  return _rootBasketDir.empty() ? std::string() : RecordFile::asideDir(_rootBasketDir);
}

long Basket::initFileList() {
  _fileList.clear();
  const struct {
    const char* key;
    const char* name;
    const char* node;
    long toSign;
  } table[] = {
      {"01", "Management_Orders.log", "ORDERS", NO},
      {"02", "Low_Level_Ack.log", "ACKS_VELORA", NO},
      {"03", "Local_Reparation.log", "OPERATIONS_LOCALES", NO},
      {"04", kFailedConnectedFile, "FAILED_CONNECTED_OPER", NO},
      {"05", "Acknowledgement.log", "ACKS", NO},
      {"06", "Photo.log", "PHOTOS", YES},
      {"07", "Local_Post_Equipment.log", "POST_EQUIPEMENTS", YES},
      {"08", "Local_KMx.log", "KM7", YES},
  };
  for (const auto& entry : table) {
    const char* version = std::string(entry.key) == "03" ? "2" : "1";
    _fileList.emplace(entry.key, BasketFile(entry.name, entry.node, version, entry.toSign));
  }
  return OK;
}

long Basket::copyMergeOldFiles() {
  const char* const location = "Basket::copyMergeOldFiles";
  trace(DEBUG, "Copying old files ... ", location);
  Env* env = Env::get();
  std::unique_ptr<Env::FileLock> lock;
  bool locked = false;
  for (const auto& entry : _fileList) {
    const BasketFile& file = entry.second;
    if (file._name == kFailedConnectedFile) continue;
    const std::string oldPath = _rootBasketDir + file._name;
    if (tools::doesFileExist(oldPath) != YES) {
      trace(DEBUG, "Old File <" + file._name + "> not found", location);
      continue;
    }
    if (!env->isRegularFile(oldPath)) {
      trace(WARNING, "Error opening old file <" + oldPath + ">", location);
      continue;
    }
    // Another process may be sending or writing this basket: move and merge under its lock.
    if (!locked && !(locked = RecordFile::lockBasket(_rootBasketDir, lock, location))) return OK;
    const std::string newPath = file.getFilePath();
    if (!env->pathExists(newPath)) {
      std::error_code ec;
      if (tools::renameFile(oldPath, newPath, NO, ec) == OK) {
        trace(INFORMATION, "Old File <" + file._name + "> moved to new storage directory", location);
      } else if (ec.value() != 2) {
        trace(WARNING,
              "Error moving old file <" + file._name + ">, windows System Error Code = '" + toString(ec.value()) + "'",
              location);
      }
      continue;
    }
    RecordFile::Failure failure;
    const long rc = RecordFile::merge(oldPath, newPath, failure);
    if (rc == OK) {
      trace(INFORMATION, "Old File <" + file._name + "> merged to the new one", location);
    } else if (rc == ERROR_FILE_OPENING) {
      trace(WARNING,
            (failure.path == oldPath ? "Error opening old file <" : "Error opening new file <") + failure.path + ">",
            location);
    } else {
      trace(WARNING,
            "Error merging old file <" + file._name + ">, windows System Error Code = '" +
                toString(failure.error.value()) + "'",
            location);
    }
  }
  return OK;
}

long Basket::isMaxSizeExceeded() {
  if (isReady()) return isMaxSizeExceeded(BasketSize::measure("Basket::isMaxSizeExceeded"));
  std::string data;
  config::Config::getVeloraData(data);
  return isMaxSizeExceeded(data.empty() ? 0 : tools::getDirSize(data + BASKET_DIR));
}

long Basket::isMaxSizeExceeded(std::uint64_t bytes) {
  const char* const location = "Basket::isMaxSizeExceeded";
  const unsigned long size = boundedCount(bytes);
  trace(DEBUG, "Current Basket size is <" + toString(size) + "> Bytes", location);
  const unsigned long limit = readLimit(kDiskSpace, location);
  trace(DEBUG, "Max Basket disk space is <" + toString(limit) + "> Bytes", location);
  if (size > limit) {
    trace(WARNING, "Max Basket disk space (" + toString(limit) + " Bytes) exeeded: " + toString(size) + " Bytes",
          location);
    return TRUE;
  }
  return FALSE;
}

unsigned long Basket::getBasketSize() {
  // Records set aside are no longer sent, so they do not count as something to send. The kept
  // figure holds both parts, so that what another program does to the set-aside files never
  // moves the other.
  unsigned long size = 0;
  if (isReady()) {
    size = boundedCount(BasketSize::measureWaiting("Basket::getBasketSize"));
  } else if (!_rootBasketDir.empty()) {
    const unsigned long tree = tools::getDirSize(_rootBasketDir);
    const unsigned long aside = tools::getDirSize(RecordFile::asideDir(_rootBasketDir));
    size = tree > aside ? tree - aside : 0;
  }
  trace(DEBUG, "Current Basket size is <" + toString(size) + "> Bytes", "Basket::getBasketSize");
  return size;
}

long Basket::isOverFlow() {
  const char* const location = "Basket::isOverFlow";
  const unsigned long size = getBasketSize();
  trace(INFORMATION, "Current Basket size is <" + toString(size) + "> Bytes", location);
  const unsigned long limit = readLimit(kBasketSize, location);
  trace(INFORMATION, "Max Basket size is <" + toString(limit) + "> Bytes", location);
  if (size > limit) {
    trace(WARNING, "Max Basket size (" + toString(limit) + " Bytes) exeeded: " + toString(size) + " Bytes", location);
    return TRUE;
  }
  return FALSE;
}

unsigned long Basket::getNumberOfTraces(const char* name) {
  const std::string wanted = name == nullptr ? std::string() : std::string(name);
  if (wanted == BASKET_DIR || wanted == kWholeBasketDocumented) {
    unsigned long total = 0;
    for (const auto& entry : _fileList) total += getFileLinesNumber(entry.second._name);
    return total;
  }
  for (const auto& entry : _fileList) {
    if (entry.second._name == wanted) return getFileLinesNumber(wanted);
  }
  trace(WARNING, "Unknown record file <" + wanted + ">", "Basket::getNumberOfTraces");
  return 0;
}

unsigned long Basket::getFileLinesNumber(const std::string& name) {
  if (!isReady()) return 0;
  for (const auto& entry : _fileList) {
    if (entry.second._name == name) return RecordFile::countLines(entry.second.getFilePath());
  }
  return 0;
}

// ---- Sending

Basket::Basket() : Operation(kService), Connected(), _size(0), _tool(), _pdv(), _error() {}

Basket::~Basket() = default;

long Basket::getErrorCode(std::string& code, std::string& level) {
  code = _error.getCode();
  level = _error.getLevel();
  trace(DEBUG, "aCode=<" + code + ">, aLevel=<" + level + ">", "Basket::getErrorCode");
  return OK;
}

long Basket::getErrorComment(std::string& comment) {
  comment = _error.getComment();
  trace(DEBUG, "aComment = <" + comment + ">", "Basket::getErrorComment");
  return OK;
}

namespace {

// Whether the send lock (when taken) still counts, locked again when another program deleted it:
// that waits for a send let in meanwhile to end. False, logged, when it cannot be taken again.
bool stillSending(Env::FileLock* sending, const char* location) {
  bool lockedAgain = false;
  if (sending == nullptr) return true;
  if (const std::error_code ec = sending->recheck(lockedAgain)) {
    trace(ERROR, "Error locking the basket's send again: " + ec.message(), location);
    return false;
  }
  if (lockedAgain) trace(WARNING, "The basket's send lock file was deleted meanwhile, locked again", location);
  return true;
}

}  // namespace

void Basket::resetSendState() {
  _size = 0;
  _sentFailedConnected.clear();
  for (auto& entry : _fileList) {
    entry.second._status = NO;
    entry.second._nbTraces = 0;
    entry.second._sentPrefix.clear();
  }
}

long Basket::_execute() {
  const char* const location = "Basket::execute";
  trace(INFORMATION, "Executing operaiton ...", location);
  if (!isReady()) {
    trace(ERROR, "Basket is not initialized: " + idefName(NO_INITIALIZATION), location);
    return NO_INITIALIZATION;
  }
  // Two senders reading the same records would both send them: a second one waits here for the
  // first to finish, then sends what is left. Without the lock records may go twice, none is lost.
  std::unique_ptr<Env::FileLock> sending;
  RecordFile::lockSending(_rootBasketDir, sending, location);
  unsigned long framesLockedAgain = 0;
  // Nothing of an earlier run may stand for this one: not its frame, not its verdict.
  resetSendState();
  _error = Error();
  if (getBasketSize() == 0) {
    trace(WARNING, "Basket is empty - there are no informations to be sent", location);
    return EMPTY;
  }
  const long toolRc = InternalAccess::loadFromFile(_tool, "");
  if (toolRc != OK) {
    trace(ERROR, "Error loading Tool information: " + idefName(toolRc), location);
    return toolRc;
  }
  com::HttpComManager::init();
  com::HttpConnection* connection = com::HttpComManager::getConnection();
  if (connection == nullptr) {
    trace(ERROR, "Failed to establish connection with CORVEX", location);
    return FAILED;
  }
  std::string user;
  std::string signature;
  if (tools::UserSign::init(_tool.getBrand()) != OK || tools::UserSign::getUserSignature(user, signature) != OK) {
    trace(ERROR, "Failed to obtain user signature", location);
    return NO_SIGNATURE;
  }
  connection->setUser(user, signature);

  std::string activated = "YES";
  if (config::Config::getConfigParameter("pdv::activated", activated) != OK) {
    trace(WARNING, "Parameter <pdv::activated> is not specified", location);
  }
  if (activated != "YES") {
    trace(INFORMATION, "Using VELORA without PDV information", location);
  } else {
    const long pdvRc = _pdv.loadPass(connection, _error);
    if (pdvRc != OK) {
      trace(ERROR, "Error retrieving PDV information", location);
      return _error.getLevel() == "E" ? OK : pdvRc;
    }
  }
  const long versionRc = _tool.loadDllVersion(connection, _error);
  if (versionRc != OK) {
    trace(ERROR, "Error retrieving DLL version: " + idefName(versionRc), location);
    return _error.getLevel() == "E" ? OK : versionRc;
  }
  _error = Error();

  std::string request;
  for (bool make = true;;) {
    if (make) {
      const long frameRc = writeToBuffer(request);
      if (frameRc != OK) {
        trace(ERROR, "Error building the basket frame: " + idefName(frameRc), location);
        resetSendState();
        return FAILED;
      }
    }
    // Another program deleted the send lock: a second send let in may have sent these records.
    // Locked again once it ended, the frame is made anew from what it left, unless it is still
    // what waits.
    if (!stillSending(sending.get(), location)) {
      resetSendState();
      return FAILED;
    }
    if (sending == nullptr || sending->timesLockedAgain() == framesLockedAgain) break;
    framesLockedAgain = sending->timesLockedAgain();
    make = !frameStillWaiting();
    if (!make) continue;
    trace(WARNING, "Another send ran meanwhile, the basket frame is made again", location);
    if (getBasketSize() == 0) {
      resetSendState();
      trace(WARNING, "Basket is empty - there are no informations to be sent", location);
      return EMPTY;
    }
  }
  trace(INFORMATION, "Basket size is <" + toString(_size) + "> bytes", location);

  Exchange exchange(connection, kService, location);
  const long sent = exchange.post(request, kAnswerCapacity);
  if (sent != OK) {
    resetSendState();
    return sent;
  }
  const long loaded = loadFromBuffer(exchange.getResponse());
  if (loaded != OK) {
    trace(ERROR, "Error deserializing object:" + idefName(loaded), location);
    resetSendState();
    _error = Error();
    return loaded;
  }
  trace(INFORMATION,
        std::string("RESPONSE <") + kService + "> imported successfully, Operation ID = <" + getOperationId() + ">",
        location);

  const std::string level = _error.getLevel();
  if (level == "E") {
    trace(WARNING, "Basket refused by CORVEX, nothing deleted", location);
    resetSendState();
  } else if (level == "I" || level == "W") {
    // Should another send have got in meanwhile, it ends first: its purge and this one never mix.
    // Each cuts only what its file still begins with, so nothing is cut twice whatever happens.
    stillSending(sending.get(), location);
    for (const auto& sent : _sentFailedConnected) {
      const long rc = FailedConnected::deleteErrorData(sent.first, sent.second);
      if (rc != OK) {
        trace(ERROR, "Error deleting Failed Connected <" + toString(sent.first) + "> data: " + idefName(rc), location);
      }
    }
    _sentFailedConnected.clear();
    const long purged = purge();
    if (purged != OK) trace(WARNING, "Error purging local files: " + idefName(purged), location);
    initFileList();
  } else {
    // A verdict that neither accepts nor refuses deletes nothing: the records go again.
    trace(ERROR, "Unknown verdict level <" + level + ">, nothing deleted: " + idefName(FAILED), location);
    resetSendState();
    _error = Error();
    return FAILED;
  }
  trace(INFORMATION, "Operaiton executed successfully", location);
  return OK;
}

bool Basket::frameStillWaiting() {
  if (!_sentFailedConnected.empty()) return false;
  for (const auto& entry : _fileList) {
    const BasketFile& file = entry.second;
    if ((file._status == YES || file._status == PARTIALLY) && !file._sentPrefix.empty() &&
        !RecordFile::beginsWith(file.getFilePath(), file._sentPrefix)) {
      return false;
    }
  }
  return true;
}

long Basket::writeToBuffer(std::string& request) {
  const char* const location = "Basket::writeToBuffer";
  trace(DEBUG, "Writing object to buffer ...", location);
  request.clear();
  resetSendState();
  std::unique_ptr<tools::XmlParser> parser(new tools::XmlParser());
  if (parser->init("VELORA") != OK) {
    trace(ERROR, "Failed to initialize XML Parser", location);
    return ERROR_XML_INITIALIZE;
  }
  DOMDocument* doc = parser->getDocument();
  DOMElement* root = parser->getRootElement();
  if (XmlTools::addAttribute("version", "1", root, doc) != OK) {
    trace(ERROR, "Failed to add <version> attribute to <VELORA> node", location);
    return ERROR_XML_WRITE;
  }
  if (XmlTools::addAttribute("hybridation", details.isHybrid() == YES ? "yes" : "no", root, doc) != OK) {
    trace(ERROR, "Failed to add hybridation attribute to VELORA node", location);
    return ERROR_XML_WRITE;
  }
  if (XmlTools::addAttribute("test", details.isTest() == YES ? "yes" : "no", root, doc) != OK) {
    trace(ERROR, "Failed to add test attribute to VELORA node", location);
    return ERROR_XML_WRITE;
  }
  DOMElement* basket = nullptr;
  if (XmlTools::addElement("PANIER", "", basket, doc) != OK) {
    trace(ERROR, "Failed to create PANIER node", location);
    return ERROR_XML_WRITE;
  }
  if (XmlTools::appendChild(basket, root) != OK) {
    trace(ERROR, "Error attaching PANIER node to VELORA node", location);
    return ERROR_XML_WRITE;
  }
  const struct {
    BusinessContainer* object;
    const char* exportFailed;
    const char* attachFailed;
  } identities[] = {
      {&_pdv, "Error exporting Pdv", "Error attaching <PDV> node"},
      {&details, "Error exporting Details", "Error attaching <DETAIL> node"},
      {&_tool, "Error exporting Tool", "Error attaching <TOOL> node"},
  };
  for (const auto& identity : identities) {
    if (FrameBuilder::appendRecord(*identity.object, basket, doc, identity.exportFailed, identity.attachFailed,
                                   location) != OK) {
      return ERROR_XML_WRITE;
    }
  }
  FrameBuilder::appendUser(basket, "PANIER", doc, location);
  trace(DEBUG, "MAX Basket size: <" + toString(kMaxFrameSize) + ">", location);

  const long snapshots = readFailedConnected(basket, doc);
  if (snapshots != OK) {
    trace(ERROR, "Error loading Failed Connected data: " + idefName(snapshots), location);
    resetSendState();
    return snapshots;
  }
  trace(DEBUG, "Current Basket size (Failed Connected only): <" + toString(_size) + ">", location);

  for (auto& entry : _fileList) {
    BasketFile& file = entry.second;
    const long rc = readLogFile(file, basket, doc);
    if (rc == OK) {
      trace(DEBUG, "Current Basket size: <" + toString(_size) + ">", location);
    } else if (rc == PARTIALLY) {
      trace(WARNING,
            "Max Basket size(" + toString(kMaxFrameSize) + " bytes) has been reached: <" + toString(_size) + " bytes>",
            location);
      break;
    } else {
      trace(ERROR, "Error loading file <" + file._name + ">: " + idefName(rc), location);
      resetSendState();
      return rc;
    }
  }

  if (FrameBuilder::serialize(*parser, request, kRequestCapacity, location) != OK) {
    resetSendState();
    return FAILED;
  }
  return OK;
}

long Basket::loadFromBuffer(const std::string& response) {
  const char* const location = "Basket::loadFromBuffer";
  trace(DEBUG, "Input XML data stream: " + response, location);
  Exchange exchange(nullptr, kService, location);
  if (exchange.parse(response) != OK) return FAILED;
  return exchange.readVerdict(_error) == OK ? OK : FAILED;
}

namespace {

void removeSnapshot(const std::string& path, const std::string& message, const char* location) {
  if (tools::deleteDirectory(path) == OK) {
    trace(WARNING, message, location);
  } else {
    trace(ERROR, "Error deleting <" + path + ">", location);
  }
}

}  // namespace

long Basket::readFailedConnected(DOMElement*& basket, DOMDocument*& doc) {
  const char* const location = "Basket::readFailedConnected";
  trace(DEBUG, "Loading Failed Connected ...", location);
  DOMElement* snapshots = nullptr;
  if (XmlTools::addElement("FAILED_CONNECTED", "", snapshots, doc) != OK) {
    trace(ERROR, "Failed to create <FAILED_CONNECTED> node", location);
    return ERROR_XML_WRITE;
  }
  if (XmlTools::addAttribute("version", "1", snapshots, doc) != OK) {
    trace(ERROR, "Failed to add 'version' attribute to <FAILED_CONNECTED> node", location);
    return ERROR_XML_WRITE;
  }
  const std::string dir = FailedConnected::getSnapshotDir();
  Env* env = Env::get();
  // Snapshots are written under the basket's lock: read under it, none is taken half made. Held
  // to the end of the reading (the frame's snapshots are small); without it they wait.
  std::unique_ptr<Env::FileLock> lock;
  const bool locked = RecordFile::lockBasket(_rootBasketDir, lock, location);
  if (!locked) trace(WARNING, "Failed Connected data not read, it waits for the next basket", location);
  std::vector<std::string> names;
  // A missing snapshot directory means no snapshots.
  std::error_code reason;
  const long listed = locked ? FailedConnected::listSnapshotDir(names, reason) : OK;
  if (listed != OK) {
    trace(WARNING, "Error reading directory <" + dir + ">: " + (reason ? toString(reason.value()) : idefName(listed)),
          location);
    return ERROR_FILE_OPENING;
  }
  // Oldest failure codes first, whatever order the file system lists them in.
  std::map<unsigned long, std::string> codes;
  for (const std::string& name : names) {
    trace(DEBUG, "Next item: <" + name + ">", location);
    const std::string path = dir + name;
    if (!env->isDirectory(path)) {
      if (env->deleteFile(path)) {
        trace(ERROR, "Error deleting <" + path + ">", location);
      } else {
        trace(WARNING, "Unknown item found in Basket space: file <" + name + "> deleted", location);
      }
      continue;
    }
    unsigned long value = 0;
    if (!FailedConnected::readDirectoryName(name, value)) {
      removeSnapshot(path, "Failed to convert <" + name + "> to <unsigned long> constant, directory deleted", location);
      continue;
    }
    if (checkIdef(value) == IDEF_UNKNOWN) {
      removeSnapshot(path, "Failed to convert <" + name + "> to IDef constant, directory deleted", location);
      continue;
    }
    codes.emplace(value, name);
  }

  unsigned long count = 0;
  for (const auto& code : codes) {
    const long idef = static_cast<long>(code.first);
    const std::string& name = code.second;
    const std::string path = dir + name;
    trace(DEBUG, "Processing Failed Connected <" + idefName(idef) + ">", location);
    const unsigned long size = tools::getDirSize(path);
    // A snapshot that no frame can carry would wait for ever.
    if (size > kMaxFrameSize) {
      removeSnapshot(path,
                     "Failed Connected <" + idefName(idef) + "> of " + toString(size) +
                         " Bytes does not fit in a basket frame, directory deleted",
                     location);
      continue;
    }
    if (_size + size > kMaxFrameSize) {
      trace(WARNING, "Not enougth space in Basket for Failed Connected <" + idefName(idef) + ">", location);
      continue;
    }
    Operation* noOperation = nullptr;
    std::unique_ptr<FailedConnected> snapshot(new FailedConnected(idef, noOperation));
    if (snapshot->exportToXml(snapshots, doc) == OK) {
      _sentFailedConnected[idef] = snapshot->carried();
      ++count;
      _size += size;
      trace(INFORMATION, "Failed Connected <" + name + "> (" + idefName(idef) + ") processed successfully", location);
    } else {
      removeSnapshot(path, "Failed to load <" + name + "> error data, directory deleted", location);
    }
  }
  if (XmlTools::addAttribute("nb", toString(count), snapshots, doc) != OK) {
    trace(ERROR, "Failed to add 'nb' attribute to <FAILED_CONNECTED> node", location);
    return ERROR_XML_WRITE;
  }
  if (XmlTools::appendChild(snapshots, basket) != OK) {
    trace(ERROR, "Error attaching <FAILED_CONNECTED> node to <PANIER> node", location);
    return ERROR_XML_WRITE;
  }
  trace(DEBUG, "<" + toString(count) + "> FailedConnected loaded successfully", location);
  return OK;
}

namespace {

// A record line as the frame carries it, so that the signature covers exactly the bytes the
// server reads: controls become a space (XML would drop or fold them) and the bytes Windows-1252
// leaves without a character become "?", as the XML writer writes them.
std::string frameText(const std::string& line) {
  std::string out = line;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      c = ' ';
    } else if (u == 0x81 || u == 0x8d || u == 0x8f || u == 0x90 || u == 0x9d) {
      c = '?';
    }
  }
  return out;
}

// Moves the records of the file that no frame can carry, whole, to the file's place under the
// set-aside directory, which the send never reads. True when some were moved.
bool setAsideOversized(const Basket::BasketFile& file, const char* location) {
  const std::string root = Basket::getRootBasketDir();
  const std::string path = file.getFilePath();
  const std::string aside = RecordFile::asidePath(root, path);
  std::unique_ptr<Env::FileLock> lock;
  if (!RecordFile::lockBasket(root, lock, location)) return false;
  // The line is copied, then its file rewritten: the figure is marked changing in between, so
  // that a kill there leaves it to be measured.
  BasketSize size(*lock);
  size.begin();
  RecordFile::Moved moved;
  RecordFile::Failure failure;
  const long rc = RecordFile::setAside(path, aside, false, moved, failure, lock.get());
  size.add(moved.copied, aside);
  size.remove(moved.removed, path);
  size.commit(true);
  if (rc != OK) {
    trace(ERROR,
          "Error moving the records longer than a basket frame out of <" + path + ">, its later records wait: <" +
              failure.path + ">: " + failure.error.message(),
          location);
    return false;
  }
  if (moved.lines > 0) {
    trace(WARNING,
          "File <" + path + "> held " + toString(moved.lines) + " record(s) longer than a basket frame (" +
              toString(kMaxFrameSize) + " Bytes): moved whole to <" + aside + ">",
          location);
  }
  return moved.lines > 0;
}

}  // namespace

long Basket::readLogFile(BasketFile& file, DOMElement*& basket, DOMDocument*& doc) {
  const char* const location = "Basket::readLogFile";
  trace(DEBUG, "Loading data from file <" + file._name + ">...", location);
  long result = OK;
  DOMElement* elem = nullptr;
  if (XmlTools::addElement(file._nodeName, "", elem, doc) != OK) {
    trace(ERROR, std::string("Failed to create <") + file._nodeName + "> node", location);
    return FAILED;
  }
  RecordFile::Taken taken;
  long read = RecordFile::readLines(file.getFilePath(), kMaxFrameSize - _size, taken);
  // A record that no frame can carry would hold back its file and every file after it for ever.
  if (read == OK && taken.oversized && setAsideOversized(file, location)) {
    read = RecordFile::readLines(file.getFilePath(), kMaxFrameSize - _size, taken);
  }
  bool readable = true;
  if (read == NOT_FOUND) {
    trace(DEBUG, "File <" + file._name + "> not found", location);
  } else if (read != OK) {
    // Sent nothing of it, so nothing of it can be purged; the files after it still go.
    readable = false;
    trace(ERROR, "Error reading file <" + file._name + ">, not sent: " + idefName(read), location);
  }
  std::string signedText;
  for (const std::string& line : taken.lines) {
    const std::string text = frameText(line);
    DOMElement* record = nullptr;
    if (XmlTools::addElement("O", text, record, doc) != OK) {
      trace(ERROR, "Failed to create <O> node", location);
      return FAILED;
    }
    if (XmlTools::appendChild(record, elem) != OK) {
      trace(ERROR, "Error attaching <O> node", location);
      return FAILED;
    }
    signedText += "<O>" + text + "</O>";
  }
  const unsigned long n = static_cast<unsigned long>(taken.lines.size());
  if (read == OK) {
    if (taken.cut) {
      trace(INFORMATION, "File <" + file._name + "> loaded partially (" + toString(n) + " lines) ", location);
      file._status = PARTIALLY;
      result = PARTIALLY;
    }
    trace(INFORMATION, "File <" + file._name + "> loaded successfully", location);
  }
  if (XmlTools::addAttribute("version", file._version, elem, doc) != OK) {
    trace(ERROR, "Failed to add <version> attribute", location);
    return FAILED;
  }
  if (XmlTools::addAttribute("nb", toString(n), elem, doc) != OK) {
    trace(ERROR, "Failed to add <nb> attribute", location);
    return FAILED;
  }
  if (file._toSign == YES && n > 0) {
    trace(DEBUG, std::string("Signing <") + file._nodeName + "> node ...", location);
    std::string digest;
    tools::MD5::getStringSignature(signedText, digest);
    if (XmlTools::addAttribute("signature", digest, elem, doc) != OK) {
      trace(ERROR, "Failed to add <signature> attribute", location);
      return FAILED;
    }
    trace(INFORMATION, std::string("Node <") + file._nodeName + "> signed successfully: <" + digest + ">", location);
  }
  if (XmlTools::appendChild(elem, basket) != OK) {
    trace(ERROR, std::string("Error attaching <") + file._nodeName + "> node to <PANIER> node", location);
    return FAILED;
  }
  trace(DEBUG, std::string("Node <") + file._nodeName + "> created successfully", location);
  _size += taken.bytes;
  if (readable) {
    if (file._status == NO) file._status = YES;
    file._nbTraces = n;
    file._sentPrefix = std::move(taken.prefix);
  }
  return result;
}

long Basket::purge() {
  const char* const location = "Basket::purge";
  trace(DEBUG, "Deleting files ... ", location);
  // The files are read again and cut under the lock, so that a record another process appends
  // meanwhile is kept, and two senders never both cut the same lines.
  std::unique_ptr<Env::FileLock> lock;
  if (!RecordFile::lockBasket(_rootBasketDir, lock, location)) return FAILED;
  BasketSize size(*lock);
  size.begin();
  for (auto& entry : _fileList) {
    BasketFile& file = entry.second;
    if (file._status != YES && file._status != PARTIALLY) continue;
    if (file._status == PARTIALLY && file._nbTraces == 0) continue;
    const std::string path = file.getFilePath();
    if (file._status == PARTIALLY) {
      trace(DEBUG, "Truncating file <" + file._name + "> (delete " + toString(file._nbTraces) + " traces)...",
            location);
    }
    bool deleted = false;
    std::error_code reason;
    const long rc = RecordFile::removePrefix(path, file._sentPrefix, deleted, reason, lock.get());
    if (rc == OK) {
      size.remove(file._sentPrefix.size(), path);
      if (deleted) {
        trace(INFORMATION, "File <" + file._name + "> deleted successfully", location);
      } else if (!file._sentPrefix.empty()) {
        trace(INFORMATION, "File <" + file._name + "> truncated successfully", location);
      }
    } else if (rc == NOT_FOUND) {
      // Someone else changed its head since the frame was read: its records go again rather
      // than risk cutting one that was never sent.
      trace(WARNING, "File <" + file._name + "> changed since it was sent, kept whole", location);
    } else {
      // Its records stay and go again with the next send.
      trace(ERROR, "Error purging file <" + path + ">: " + reason.message(), location);
      return FAILED;
    }
  }
  size.commit(true);
  return OK;
}

long InternalAccess::purgeBasket(Basket& basket) { return basket.purge(); }

void InternalAccess::resetBasketForTesting() {
  Basket::_rootBasketDir.clear();
  Basket::_basketDir.clear();
  Basket::_fileList.clear();
  Basket::_sentFailedConnected.clear();
}

}  // namespace VLR
