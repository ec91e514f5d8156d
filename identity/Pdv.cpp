/*
 * Establishes which dealer site the program runs at and whether that identity still holds.
 * loadPass drives the work: it reads the site information through a loaded library, compares its
 * change date and time with those in a small text file, and asks the server only when they differ
 * or the file is unusable. An accepted answer is written back to that file, so the next run can
 * pass without the server. The file path and the loaded library are shared by the whole process,
 * while identity and site values belong to each object. init must have run before the file can be
 * read or written.
 */
#include "identity/Pdv.h"

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "framework/Exchange.h"
#include "framework/InternalAccess.h"
#include "identity/SourceStamp.h"
#include "platform/Config.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileKit.h"
#include "platform/HttpConnection.h"
#include "platform/Log.h"
#include "platform/StringKit.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

// One path for all objects, built by init() and empty until then.
std::string Pdv::_passFile;

namespace {

const char* const kPassFileName = "PDV_VERSION.info";
const char* const kService = "S03Action.do";
const char* const kServerNameKey = "com::server::name";
const char* const kLibraryPathKey = "pdv::path";
const char* const kDefaultLibraryPath = "APP/COMMON/Sitebook.dll";
// The site library is looked for from the root of the file system, never from the current
// directory.
const char* const kLibraryRoot = "/";

const char* const kVersionKey = "VERSION";
// These two names must stay spelled as in kSiteKeys: checkPass and storePass look the change date
// and time up by them, and a mismatch would read as empty text.
const char* const kDateKey = "INFO_DATEMODIF";
const char* const kTimeKey = "INFO_HEUREMODIF";

// The site information read from the library: key and the library's identifier of its value.
struct SiteKey {
  const char* key;
  int identifier;
};
// The identifiers 19 and 20 are also written out in siteUnchanged and in the reading loop of
// loadPdvInfo, so a change here has to be made there too.
const SiteKey kSiteKeys[] = {
    {"INFO_ADRESSE", 5},    {"INFO_BOITEPOSTALE", 7}, {"INFO_CODECLIENT", 1},  {"INFO_CODEPOSTAL", 6},
    {"INFO_DATEMODIF", 19}, {"INFO_FAX", 12},         {"INFO_HEUREMODIF", 20}, {"INFO_MAIL", 13},
    {"INFO_PAYS", 2},       {"INFO_PREFIXE", 10},     {"INFO_TEL", 11},        {"INFO_VILLE", 8},
};

// Values of 64 characters or more are not taken.
const int kMaxValueLength = 63;
// Twice the 64 units that the longest accepted value of 63 and a terminator would take.
const std::size_t kValueBufferLength = 128;
const std::size_t kSessionBlockSize = 64;

using GetVersionFn = int (*)(char16_t*, int);
using OpenSessionFn = int (*)(void*);
using ReadValueFn = int (*)(int, char16_t*, int, void*);
using CloseSessionFn = int (*)();

const char* const kLineEnd = "\r\n";

void trace(long level, const std::string& message, const char* operation) {
  logTrace(level, message, std::string("Pdv::") + operation);
}

// The text before the first separator, and everything after it (empty without one).
void splitAtFirst(const std::string& text, char separator, std::string& head, std::string& tail) {
  // "2.10.3" split at "." gives "2" and "10.3". Without a separator substr(0, npos) takes the
  // whole text, so "5" gives "5" and an empty tail, which checkPass refuses as a version.
  const std::string::size_type p = text.find(separator);
  head = text.substr(0, p);
  tail = p == std::string::npos ? std::string() : text.substr(p + 1);
}

// The first length 16-bit characters of a value as library text.
std::string siteText(const char16_t* buffer, int length) {
  std::string text;
  tools::utf16ToAnsi(buffer, static_cast<std::size_t>(length), text);
  // The conversion can give more bytes than there were 16-bit units; the text is then cut to
  // length bytes.
  if (text.size() > static_cast<std::size_t>(length)) text.resize(static_cast<std::size_t>(length));
  return text;
}

// The site library as last loaded, kept loaded while its path and stamp stay, with what its last
// whole reading gave. Values are read whole again only when the site's change date or time moves
// (or cannot be read): the site library stamps every change of the site information with them.
struct SiteLibrary {
  // Held by loadPdvInfo from the stamp check to the end, library calls included, so two objects
  // never have sessions open at once or see half-replaced values.
  std::mutex lock;
  tools::DynamicLibrary library;
  std::string path;
  Env::FileStamp stamp;
  // The second result of taking the stamp: while it is false the stamp is not relied on, and the
  // next loadPdvInfo loads the library again even if path and stamp match.
  bool settled = false;
  GetVersionFn getVersion = nullptr;
  OpenSessionFn openSession = nullptr;
  CloseSessionFn closeSession = nullptr;
  ReadValueFn readValue = nullptr;

  // True only after a reading has run to its end; it is cleared first and set last, so an
  // interrupted reading is not reused.
  bool read = false;
  std::map<std::string, std::string> values;           // the keys whose value was read
  // Kept so that an object served from the kept values logs the same lines as one that read them
  // itself.
  std::vector<std::pair<long, std::string>> messages;  // the reading's messages, in order
  bool hasVersion = false;
  std::string version;
  bool stamped = false;  // the change date and time were both read
  std::string changeDate;
  std::string changeTime;

  // The function pointers lead into the library's code and must not outlive it, so they are
  // cleared together with the close. The old values may stay, because read = false keeps
  // siteUnchanged from accepting them.
  void forget() {
    library.close();
    getVersion = nullptr;
    openSession = nullptr;
    closeSession = nullptr;
    readValue = nullptr;
    read = false;
  }
};
SiteLibrary& siteLibrary() {
  // Allocated once and never deleted, so no destructor unloads the library or destroys the mutex
  // while the process is ending and other code may still use them.
  static SiteLibrary* const kept = new SiteLibrary();
  return *kept;
}

// The entry points a loaded library lacks, named; empty when it has them all.
std::string missingEntryPoints(const SiteLibrary& site) {
  // The names here serve the message only, but should match those passed to symbol() in
  // loadPdvInfo. With the first and last absent the answer is "entry point(s) missing: getVersion,
  // readSitebookValue".
  const std::pair<bool, const char*> entries[] = {{site.getVersion != nullptr, "getVersion"},
                                                  {site.openSession != nullptr, "openSitebookSession"},
                                                  {site.closeSession != nullptr, "closeSitebookSession"},
                                                  {site.readValue != nullptr, "readSitebookValue"}};
  std::string missing;
  for (const auto& entry : entries) {
    if (!entry.first) missing += (missing.empty() ? "" : ", ") + std::string(entry.second);
  }
  return missing.empty() ? missing : "entry point(s) missing: " + missing;
}

// One value by the library's length protocol: OK with its text, else the length asked (not
// within 1 to 63) or the read's own code.
struct SiteRead {
  int length = 0;
  int rc = 0;
  std::string text;
  // rc alone is not enough: it stays 0 when the length was refused and no second call was made.
  bool ok() const { return length >= 1 && length <= kMaxValueLength && rc == 0; }
};
SiteRead readSite(const SiteLibrary& site, int identifier, char16_t* buffer, unsigned char* session) {
  SiteRead read;
  // A first call with length 0 asks how long the value is, and a second call with that length
  // fetches it. For "FR" the first answers 2 and the second fills two units and answers 0. A
  // length of 0, a negative one or one above 63 ends the read before anything is fetched.
  read.length = site.readValue(identifier, buffer, 0, session);
  if (read.length < 1 || read.length > kMaxValueLength) return read;
  read.rc = site.readValue(identifier, buffer, read.length, session);
  if (read.rc == 0) read.text = siteText(buffer, read.length);
  return read;
}

// True when the site's change date and time read now are those of the kept reading.
bool siteUnchanged(const SiteLibrary& site, char16_t* buffer, unsigned char* session) {
  // Needs an open session. Without a whole earlier reading that had both stamps there is nothing
  // to compare with, so the answer is false and everything is read again; the same holds if either
  // stamp cannot be read now.
  if (!site.read || !site.stamped) return false;
  const SiteRead date = readSite(site, 19, buffer, session);
  const SiteRead time = readSite(site, 20, buffer, session);
  return date.ok() && time.ok() && date.text == site.changeDate && time.text == site.changeTime;
}

// Before init, or after it failed, the path names no file: nothing may be written there.
bool passFileKnown() {
  // init() puts the directory in first and the file name last, so a path that still ends in a
  // separator is one it left half built.
  const std::string file = Pdv::getPassFile();
  return !file.empty() && file.back() != PATH_SEPARATOR[0];
}

}  // namespace

// infoLoaded starts as NO in both constructors, so the first loadPass of each object fetches the
// site information.
Pdv::Pdv() : BusinessContainer(NOT_INITIALIZED), infoLoaded(NO) {}

Pdv::Pdv(const std::string& id, const std::string& majorVersion, const std::string& minorVersion)
    : BusinessContainer(INITIALIZED), id(id), majorVersion(majorVersion), minorVersion(minorVersion), infoLoaded(NO) {}

Pdv::~Pdv() = default;

std::string Pdv::dump() const {
  return BusinessContainer::dump() + "\n" + "\r\nID: " + id + "\r\nMajor Version: " + majorVersion +
         "\r\nMinor Version: " + minorVersion;
}

std::string Pdv::getId() const { return id; }
std::string Pdv::getMajorVersion() const { return majorVersion; }
std::string Pdv::getMinorVersion() const { return minorVersion; }
std::string Pdv::getUpdateDate() const { return updateDate; }
std::string Pdv::getUpdateTime() const { return updateTime; }
void Pdv::setId(const std::string& value) { id = value; }
void Pdv::setMajorVersion(const std::string& value) { majorVersion = value; }
void Pdv::setMinorVersion(const std::string& value) { minorVersion = value; }
void Pdv::setUpdateDate(const std::string& value) { updateDate = value; }
void Pdv::setUpdateTime(const std::string& value) { updateTime = value; }

std::string Pdv::getPassFile() { return _passFile; }

// Puts the shared state back to that before init() and before any library was loaded. Objects that
// already hold site information keep it.
void InternalAccess::resetPdvForTesting() {
  Pdv::_passFile.clear();
  SiteLibrary& site = siteLibrary();
  std::lock_guard<std::mutex> hold(site.lock);
  site.forget();
}

// The new element comes back through elem without being attached to a parent. After FAILED, elem
// may already point to an incomplete element, so only the return code tells whether it can be
// used.
long Pdv::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const char* const op = "exportToXml";
  trace(DEBUG, "Exporting object ...", op);
  if (XmlTools::addElement("PDV", "", elem, doc) != OK) {
    trace(ERROR, "Failed to add PDV node", op);
    return FAILED;
  }
  if (XmlTools::addAttribute("id", id, elem, doc) != OK) {
    trace(ERROR, "Failed to add id attribute to PDV node", op);
    return FAILED;
  }
  DOMElement* version = nullptr;
  if (XmlTools::addElement("VERSION", "", version, doc) != OK) {
    trace(ERROR, "Failed to add VERSION node", op);
    return FAILED;
  }
  if (XmlTools::addAttribute("majeure", majorVersion, version, doc) != OK) {
    trace(ERROR, "Failed to add majeure attribute to VERSION node", op);
    return FAILED;
  }
  if (XmlTools::addAttribute("mineure", minorVersion, version, doc) != OK) {
    trace(ERROR, "Failed to add mineure attribute to VERSION node", op);
    return FAILED;
  }
  if (XmlTools::appendChild(version, elem) != OK) {
    trace(ERROR, "Error attaching <VERSION> node to <PDV> node", op);
    return FAILED;
  }
  trace(DEBUG, "Object exported successfully", op);
  return OK;
}

// Fills info in three stages: make sure the right library is loaded, refresh the shared values if
// the site changed, then copy them into this object. infoLoaded becomes YES only at the end, so a
// failed call is tried again in full by the next one.
long Pdv::loadPdvInfo() {
  const char* const op = "loadPdvInfo";
  trace(DEBUG, "Retrieving PDV informations ...", op);
  if (infoLoaded == YES) return OK;

  std::string path;
  if (config::Config::getConfigParameter(kLibraryPathKey, path) != OK) {
    trace(WARNING,
          std::string("Parameter <") + kLibraryPathKey + "> is not specified, defaulting to '" + kDefaultLibraryPath +
              "'",
          op);
    path = kDefaultLibraryPath;
  }
  // A configured path that starts at the root already is not given a second separator.
  const std::string::size_type start = path.find_first_not_of(PATH_SEPARATOR[0]);
  // Leading separators are dropped before the root is put in front: "//opt/site.so" becomes
  // "/opt/site.so", and the relative default becomes "/APP/COMMON/Sitebook.dll". A path of
  // separators alone becomes "/".
  const std::string libraryPath = kLibraryRoot + (start == std::string::npos ? std::string() : path.substr(start));

  // Loaded once while the library's file stays as it was.
  SiteLibrary& site = siteLibrary();
  std::lock_guard<std::mutex> hold(site.lock);
  Env::FileStamp stamp;
  // The stamp is taken before the file is opened. If the file is replaced between the two steps,
  // the kept stamp is the older one, and the next call sees a difference and loads again.
  const bool settled = SourceStamp::take(libraryPath, stamp);
  // Any one of these forces a new load: nothing open, a stamp not settled, another path, or
  // another file stamp.
  if (!site.library.isOpen() || !site.settled || site.path != libraryPath || site.stamp != stamp) {
    // A library written over in place may have lost its code under it: it is neither called nor
    // unloaded again; a file renamed into its place (another file) is loaded as new.
    if (site.library.changedInPlace() && site.library.loadedFrom(libraryPath)) {
      trace(ERROR,
            "Site library <" + libraryPath +
                "> was changed in place while loaded: it is not used again until the process restarts or the file "
                "is replaced by a rename",
            op);
      // Returns before forget(), which would close the library; the kept state stays untouched.
      return ERROR_FILE_OPENING;
    }
    site.forget();
    std::string reason;
    if (site.library.open(libraryPath, &reason) == OK) {
      site.getVersion = reinterpret_cast<GetVersionFn>(site.library.symbol("getVersion"));
      site.openSession = reinterpret_cast<OpenSessionFn>(site.library.symbol("openSitebookSession"));
      site.closeSession = reinterpret_cast<CloseSessionFn>(site.library.symbol("closeSitebookSession"));
      site.readValue = reinterpret_cast<ReadValueFn>(site.library.symbol("readSitebookValue"));
      // On a successful open this replaces the reason, so from here an empty reason means that all
      // four entry points were found. On a failed open the loader's reason stays.
      reason = missingEntryPoints(site);
    }
    if (!reason.empty()) {
      site.forget();
      trace(ERROR, "Failed to load DLL <" + libraryPath + ">", op);
      // The loader's words tell a wrong path from a file that is no library or lacks an entry point.
      trace(ERROR, "Reason: " + reason, op);
      return ERROR_FILE_OPENING;
    }
    // Recorded only once the library is complete. After a failure the library is closed, so the
    // next call tries the load again whatever path and stamp still say.
    site.path = libraryPath;
    site.stamp = stamp;
    site.settled = settled;
  }

  // Each site key gets an empty entry first, so a value that cannot be read is later found as
  // empty text rather than as NOT_FOUND. emplace leaves entries that already exist alone.
  for (const SiteKey& key : kSiteKeys) info.emplace(key.key, std::string());

  unsigned char session[kSessionBlockSize] = {};
  char16_t buffer[kValueBufferLength] = {};
  const int opened = site.openSession(session);
  if (opened != 0) {
    trace(ERROR, "Unable to open session: " + toString(opened), op);
    // No session was opened, so none is closed, and infoLoaded stays NO.
    return ERROR_FILE_OPENING;
  }

  // Only the two change stamps are read from the library here; the other values, and the library's
  // version, come from the last whole reading.
  if (siteUnchanged(site, buffer, session)) {
    site.closeSession();
    for (const auto& message : site.messages) trace(message.first, message.second, op);
  } else {
    site.read = false;
    site.values.clear();
    site.messages.clear();
    site.stamped = false;
    // Logs a message and keeps it for replay, so messages of this reading should go through note
    // and not straight to trace.
    auto note = [&site, op](long level, const std::string& message) {
      site.messages.emplace_back(level, message);
      trace(level, message, op);
    };
    bool dateRead = false;
    bool timeRead = false;
    for (const SiteKey& key : kSiteKeys) {
      const SiteRead read = readSite(site, key.identifier, buffer, session);
      if (read.length < 1 || read.length > kMaxValueLength) {
        note(WARNING, std::string("Failed to retrieve information: ") + key.key);
        // One unreadable value does not fail the load: the key stays out of site.values and the
        // empty entry made above remains in info.
        continue;
      }
      if (read.rc != 0) {
        note(ERROR, std::string("Error reading <") + key.key + ">: " + toString(read.rc));
        continue;
      }
      site.values[key.key] = read.text;
      note(INFORMATION, std::string(key.key) + " = <" + read.text + ">");
      // The change date and time are kept apart from the other values as well, because
      // siteUnchanged compares them on the next load.
      if (key.identifier == 19) {
        site.changeDate = read.text;
        dateRead = true;
      } else if (key.identifier == 20) {
        site.changeTime = read.text;
        timeRead = true;
      }
    }
    site.closeSession();
    // The version follows the same two-call length protocol as the values but takes no session, so
    // it can be read after the session is closed.
    const int versionLength = site.getVersion(buffer, 0);
    site.hasVersion =
        versionLength >= 1 && versionLength <= kMaxValueLength && site.getVersion(buffer, versionLength) == 0;
    site.version = site.hasVersion ? siteText(buffer, versionLength) : std::string();
    // If one of the two stamps is missing, later objects cannot tell whether the site changed, and
    // each reads all values again.
    site.stamped = dateRead && timeRead;
    site.read = true;
  }

  // Assignment replaces the empty entries made above. The version has no such entry, so its key
  // exists only when the version was read, and getPdvInfo answers NOT_FOUND otherwise.
  for (const auto& value : site.values) info[value.first] = value.second;
  if (site.hasVersion) info.emplace(kVersionKey, site.version);
  infoLoaded = YES;
  return OK;
}

// value is emptied first, so callers that ignore the return code, as those in this class do, get
// empty text for an unknown key and not a leftover.
long Pdv::getPdvInfo(const std::string& key, std::string& value) {
  trace(DEBUG, "Retrieving PDV information <" + key + ">", "getPdvInfo");
  value.clear();
  const auto found = info.find(key);
  if (found == info.end()) return NOT_FOUND;
  value = found->second;
  return OK;
}

// Builds the path in steps in the shared field itself: information directory, server name, file
// name. On ERROR_CONFIG the field keeps the directory part alone, which passFileKnown recognises.
long Pdv::init() {
  const char* const op = "init";
  std::string data;
  config::Config::getVeloraData(data);
  _passFile = data + INFO_DIR;

  std::string server;
  const long rc = config::Config::getConfigParameter(kServerNameKey, server);
  if (rc != OK) {
    trace(WARNING, std::string("Error reading parameter ") + kServerNameKey + ": " + idefName(rc), op);
    return ERROR_CONFIG;
  }
  // The name becomes a directory: anything but one plain component would lead elsewhere.
  if (!tools::isPlainComponent(server)) {
    trace(WARNING, std::string("Invalid parameter ") + kServerNameKey + ": <" + server + "> is not a directory name",
          op);
    return ERROR_CONFIG;
  }
  // Reached only with a checked name: one holding a separator could otherwise put the directory
  // outside the information directory.
  _passFile += server + PATH_SEPARATOR;
  tools::createDirectory(_passFile);
  _passFile += kPassFileName;
  return OK;
}

// Reads a file of three lines: "id|major.minor", the server's date, and "change date:change time".
// The fields are filled as the lines are read, so even a FALSE answer can leave the recorded
// identity in the object, and exportInfoToBuffer then sends it to the server.
long Pdv::checkPass() {
  const char* const op = "checkPass";
  trace(DEBUG, "Validating PDV version information ...", op);
  std::string content;
  if (tools::readFile(_passFile, content) != OK) {
    trace(WARNING, "File <" + _passFile + "> does not exist", op);
    return ERROR_FILE_OPENING;
  }
  const std::vector<std::string> lines = tools::splitLines(content);
  const std::string inconsistent = "Inconsistent file <" + _passFile + ">";

  // A file emptied by initPass holds no identity, so it cannot validate the site.
  if (lines.empty()) {
    trace(WARNING, inconsistent, op);
    return FALSE;
  }
  id = getField(lines[0], 1, "|");
  // For "S12|4.2" the id is "S12" and the version splits into "4" and "2". A version without a dot
  // leaves the minor part empty and is refused further down.
  splitAtFirst(getField(lines[0], 2, "|"), '.', majorVersion, minorVersion);
  state = INITIALIZED;

  if (lines.size() < 2) {
    trace(WARNING, inconsistent, op);
    return FALSE;
  }
  serverDate = lines[1];

  if (lines.size() < 3) {
    trace(WARNING, inconsistent, op);
    return FALSE;
  }
  // A change time may itself hold ":": only the first one separates it from the date.
  splitAtFirst(lines[2], ':', updateDate, updateTime);

  // Checked only after all three lines are taken, so an incomplete identity still leaves the parts
  // that were present in the fields.
  if (id.empty() || majorVersion.empty() || minorVersion.empty()) {
    trace(WARNING, inconsistent, op);
    return FALSE;
  }

  trace(INFORMATION, "File <" + _passFile + "> content: ", op);
  trace(INFORMATION, "ID = <" + id + ">", op);
  trace(INFORMATION, "Version = <" + majorVersion + "." + minorVersion + ">", op);
  trace(INFORMATION, "Date CORVEX = <" + serverDate + ">", op);
  trace(INFORMATION, "Date last update infopdv.xml = <" + updateDate + ">", op);
  trace(INFORMATION, "Time last update infopdv.xml = <" + updateTime + ">", op);

  std::string currentDate;
  std::string currentTime;
  // These come from info, so loadPdvInfo must have succeeded on this object first; loadPass sees
  // to that order.
  getPdvInfo(kDateKey, currentDate);
  getPdvInfo(kTimeKey, currentTime);
  if (currentDate == updateDate && currentTime == updateTime) {
    trace(INFORMATION, "PDV<" + id + "> version validated successfully: " + majorVersion + "." + minorVersion, op);
    return TRUE;
  }
  // The object takes over the current stamps, but the file keeps the old ones until storePass
  // runs. If the server cannot be asked or refuses, the next check therefore fails again.
  updateDate = currentDate;
  updateTime = currentTime;
  trace(INFORMATION, "File Sitebook.xml has been updated on " + updateDate + ":" + updateTime, op);
  return FALSE;
}

long Pdv::storePass() {
  const char* const op = "storePass";
  trace(DEBUG, "Saving PDV information ...", op);
  std::string date;
  std::string time;
  // The stamps written are those of the loaded site information, not updateDate and updateTime,
  // which checkPass leaves alone when it stops at a short file.
  getPdvInfo(kDateKey, date);
  getPdvInfo(kTimeKey, time);
  if (!passFileKnown()) {
    trace(WARNING, "Error opening file <" + _passFile + "> for writing", op);
    return ERROR_FILE_OPENING;
  }
  // checkPass finds the fields by line number, so a line break inside a value would shift
  // everything after it; oneLine is applied to each part for that reason.
  const std::string content = tools::oneLine(id) + "|" + tools::oneLine(majorVersion) + "." +
                              tools::oneLine(minorVersion) + kLineEnd + tools::oneLine(serverDate) + kLineEnd +
                              tools::oneLine(date) + ":" + tools::oneLine(time) + kLineEnd;
  if (tools::writeFileAtomic(_passFile, content) != OK) {
    trace(WARNING, "Error opening file <" + _passFile + "> for writing", op);
    return ERROR_FILE_OPENING;
  }
  return OK;
}

// Sends the identity as it stands, which may be empty or the one last recorded, together with the
// site values. The server's answer then replaces the identity.
long Pdv::exportInfoToBuffer(std::string& request) {
  const char* const op = "exportInfoToBuffer";
  trace(DEBUG, "Exporting PDV information ...", op);
  tools::XmlParser parser;
  if (parser.init("VELORA") != OK) {
    trace(ERROR, "Failed to initialize XML Parser", op);
    return FAILED;
  }
  DOMDocument* doc = parser.getDocument();
  DOMElement* root = parser.getRootElement();

  // Appends a new element with its text to parent and answers it.
  auto add = [&doc](DOMElement* parent, const char* name, const std::string& text) {
    DOMElement* child = nullptr;
    XmlTools::addElement(name, text, child, doc);
    XmlTools::appendChild(child, parent);
    return child;
  };
  // A value that was not read gives empty text, so its element is still sent, only empty.
  auto value = [this](const char* key) {
    std::string text;
    getPdvInfo(key, text);
    return text;
  };

  DOMElement* pdv = add(root, "PDV", "");
  DOMElement* pass = add(pdv, "PASS", "");
  add(pass, "ID_PDV", id);
  DOMElement* version = add(pass, "VERSION", "");
  XmlTools::addAttribute("majeure", majorVersion, version, doc);
  XmlTools::addAttribute("mineure", minorVersion, version, doc);
  add(pdv, "CODE_CLIENT", value("INFO_CODECLIENT"));
  add(pdv, "CODE_PAYS", value("INFO_PAYS"));
  DOMElement* address = add(pdv, "ADRESSE", "");
  add(address, "ADRESSE_POSTALE", value("INFO_ADRESSE"));
  add(address, "VILLE", value("INFO_VILLE"));
  add(address, "CODE_POSTAL", value("INFO_CODEPOSTAL"));
  add(address, "BP", value("INFO_BOITEPOSTALE"));
  add(pdv, "PREFIXE_TEL", value("INFO_PREFIXE"));
  add(pdv, "TELEPHONE", value("INFO_TEL"));
  add(pdv, "FAX", value("INFO_FAX"));
  add(pdv, "MAIL", value("INFO_MAIL"));
  add(pdv, "DATE", value(kDateKey));

  request.clear();
  request.reserve(2048);
  if (parser.write(request) != OK) {
    trace(ERROR, "Error serializing DOM document to an output XML data stream", op);
    return FAILED;
  }
  trace(INFORMATION, "Data serialized successfully to an output XML data stream", op);
  trace(DEBUG, "Output XML data stream: " + request, op);
  return OK;
}

// The identity fields are overwritten while the answer is read, before its verdict is known. After
// FAILED they may hold a mix of old and new values, so the return code and error decide, not the
// fields.
long Pdv::importInfoFromBuffer(const std::string& response, Error& error) {
  const char* const op = "importInfoFromBuffer";
  trace(DEBUG, "Importing PDV information ...", op);
  Exchange answer(nullptr, kService, std::string("Pdv::") + op);
  if (answer.parse(response) != OK) return FAILED;
  const DOMElement* root = answer.getRoot();

  DOMElement* pdv = nullptr;
  DOMElement* pass = nullptr;
  DOMElement* idElem = nullptr;
  if (XmlTools::getElementByTagName(root, "PDV", pdv) != OK) {
    trace(ERROR, "Failed to retrieve <PDV> node", op);
    return FAILED;
  }
  if (XmlTools::getElementByTagName(pdv, "PASS", pass) != OK) {
    trace(ERROR, "Failed to retrieve <PASS> node", op);
    return FAILED;
  }
  if (XmlTools::getElementByTagName(pass, "ID_PDV", idElem) != OK) {
    trace(ERROR, "Failed to retrieve <ID_PDV> node", op);
    return FAILED;
  }
  // Only FAILED is reported, and even then reading goes on: an empty id is refused later by
  // loadPass, which checks all three parts.
  if (XmlTools::getElementValue(idElem, id) == FAILED) {
    trace(WARNING, "Failed to retrieve ID_PDV node value", op);
  }

  DOMElement* version = nullptr;
  if (XmlTools::getElementByTagName(pass, "VERSION", version) != OK) {
    trace(ERROR, "Failed to retrieve <VERSION> node", op);
    return FAILED;
  }
  // A failed read leaves the field empty, which the validation then refuses.
  if (XmlTools::getAttribute(version, "majeure", majorVersion) != OK) {
    trace(ERROR, "Failed to retrieve 'majeure' attribute", op);
  }
  if (XmlTools::getAttribute(version, "mineure", minorVersion) != OK) {
    trace(ERROR, "Failed to retrieve 'mineure' attribute", op);
  }
  state = INITIALIZED;

  // The verdict is read last and fills error. Its date becomes serverDate, which storePass writes
  // as the second line of the file.
  if (answer.readVerdict(error) != OK) return FAILED;
  serverDate = error.getDate();
  return OK;
}

// Runs in a fixed order: load the site information, try the file, and only then send the request,
// import the answer, judge it and store it. The verdict is cleared at the start, so returns made
// before the import leave it empty without calling failed().
long Pdv::loadPass(com::HttpConnection* connection, Error& error) {
  const char* const op = "loadPass";
  error.setCode("");
  error.setLevel("");
  // Only a refusal of level "E" keeps the server's verdict; every other failure leaves none,
  // so that a half-read "000000" never passes for an acceptance.
  auto failed = [&error](long rc) {
    error.setCode("");
    error.setLevel("");
    return rc;
  };

  trace(DEBUG, "Loading PDV version from file ...", op);
  const long loaded = loadPdvInfo();
  if (loaded != OK) {
    trace(ERROR, "Failed to load Sitebook information", op);
    return loaded;
  }
  std::string version;
  getPdvInfo(kVersionKey, version);
  trace(INFORMATION, "Using Sitebook API version: " + version, op);

  // Compared with TRUE and not merely tested, because checkPass also answers ERROR_FILE_OPENING; a
  // missing file has to lead to the server just as FALSE does.
  if (checkPass() == TRUE) {
    error.setCode("000000");
    error.setLevel("I");
    return OK;
  }

  ExchangeLog texts;
  texts.sent = false;
  Exchange exchange(connection, kService, std::string("Pdv::") + op, texts);
  // The connection is checked before the request is built, so a null one is settled here; the file
  // check above needs no connection.
  if (exchange.checkConnection() != OK) return NO_CONNECTION;
  std::string request;
  if (exportInfoToBuffer(request) != OK) {
    trace(ERROR, "Error serializing PDV version information", op);
    return ERROR_XML_WRITE;
  }
  const long sent = exchange.post(request, 2048);
  if (sent != OK) return sent;

  const long imported = importInfoFromBuffer(exchange.getResponse(), error);
  if (imported != OK) {
    trace(ERROR, "Error deserializing PDV version information:" + idefName(imported), op);
    return failed(imported);
  }
  trace(DEBUG, std::string("RESPONSE <") + kService + "> imported successfully", op);

  // The import itself succeeded, so the refusal is the server's own. error is returned as read,
  // and nothing is stored.
  if (error.getLevel() == "E") {
    trace(ERROR, "Error validating PDV information", op);
    return FAILED;
  }
  // An answer that is no refusal but lacks a part of the identity is still a failure, and its
  // verdict is cleared. Storing it would write a file that checkPass refuses.
  if (id.empty() || majorVersion.empty() || minorVersion.empty()) {
    trace(ERROR, "Error validating PDV version returned by CORVEX", op);
    return failed(FAILED);
  }
  // A failed save does not undo the acceptance. The file then does not record it, so the next
  // validation is likely to ask the server again.
  if (storePass() != OK) {
    trace(WARNING, "Error saving PDV version information", op);
  }
  trace(INFORMATION,
        "PDV info loaded successfully: ID=<" + id + ">, version=<" + majorVersion + "." + minorVersion + ">", op);
  return OK;
}

long Pdv::initPass(com::HttpConnection* connection, Error& error) {
  // Nothing is emptied while no file path is known. The identity fields of this object are not
  // cleared, so the request still carries what they hold.
  if (passFileKnown()) tools::writeFileAtomic(_passFile, "");
  return loadPass(connection, error);
}

}  // namespace VLR
