/*
 * Keeps a record of the workstation and decides whether the installed libraries may be used
 * together. The workstation's texts come from an XML description whose last parse is shared by all
 * records behind a lock. The library check first compares the version file with the versions
 * compiled in; if they disagree, the list goes to the server, and an approval is written back for
 * the next call. Both the file and the request are built from the same ordered library list, which
 * depends on the hybrid flag fixed when the record is constructed. Reading and writing of the
 * version file must therefore change together.
 */
#include "identity/Tool.h"

#include <map>
#include <mutex>
#include <vector>

#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "api/VELORA.h"
#include "api/VLR_Types.h"
#include "api/hybridApiVersion.h"
#include "framework/Error.h"
#include "framework/Exchange.h"
#include "identity/SourceStamp.h"
#include "platform/Config.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileKit.h"
#include "platform/HttpComManager.h"
#include "platform/HttpConnection.h"
#include "platform/Log.h"
#include "platform/StringKit.h"
#include "platform/UtilityKit.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

namespace {

// Names the configuration parameter that holds the description's path without its drive prefix.
const char* const kDescriptionKey = "tool::directory";
const char* const kPreviousGeneration = "velora_v7.dll";
const char* const kVersionFileName = "VELORA_VERSION.info";
const char* const kService = "S05Action.do";
// Ends each line of the version file, whatever the platform's own convention is.
const char* const kLineEnd = "\r\n";

// Puts the class name before the operation, so "loadFromFile" is logged as "Tool::loadFromFile".
void trace(long level, const std::string& message, const char* operation) {
  logTrace(level, message, std::string("Tool::") + operation);
}

// The loader's cache of the libraries in its directories: installing a library rewrites it.
const char* const kLoaderCache = "/etc/ld.so.cache";

// The outcome of the last search for the previous generation, and what it depended on.
struct HybridProbe {
  // Guards the three fields below and stays held during the search itself, so records built at the
  // same time wait for one search instead of each starting their own.
  std::mutex lock;
  // Needed beside the stamp: on the first call the stamp alone could not tell "never searched"
  // from "searched with an equal stamp".
  bool searched = false;
  Env::FileStamp loaderCache;
  // Holds YES or NO; a failed search is remembered just as a successful one is.
  long found = NO;
};
// Allocated once and never deleted, so it stays usable by records built while static objects are
// being destroyed. The language makes the first initialization thread-safe.
HybridProbe& hybridProbe() {
  static HybridProbe* const probe = new HybridProbe();
  return *probe;
}

// Whether the previous library generation can be loaded in this process, by its bare name in
// the loader's usual search order. One already loaded answers without a search; otherwise the
// loader's directories are searched once, and again when the loader's cache changes.
long detectHybrid() {
  // Asked on each call, before the lock and without touching the stored outcome, so a library
  // loaded after a failed search is still noticed.
  if (tools::DynamicLibrary::isLoaded(kPreviousGeneration)) return YES;
  HybridProbe& probe = hybridProbe();
  std::lock_guard<std::mutex> hold(probe.lock);
  Env::FileStamp loaderCache;
  // The stamp is read before the search. If the cache is rewritten while the search runs, the
  // older stamp is the one stored, the next call sees a difference and searches again. Taken
  // afterwards, it could hide that change.
  Env::get()->fileStamp(kLoaderCache, loaderCache);
  if (!probe.searched || loaderCache != probe.loaderCache) {
    tools::DynamicLibrary previous;
    // Any result other than OK counts as NO; the reason for a failed load is not kept.
    probe.found = previous.open(kPreviousGeneration) == OK ? YES : NO;
    probe.loaderCache = loaderCache;
    probe.searched = true;
  }
  return probe.found;
}

// The workstation description as last read and parsed, kept while its path and stamp stay.
struct Description {
  // Must be held for as long as the parser's tree is in use, not just while the fields are
  // compared, because another thread's load may parse into the same object.
  std::mutex lock;
  // True only when content, parser, path and stamp all belong to one successful parse of a settled
  // file. While it is false, the other fields mean nothing to a later call.
  bool kept = false;
  std::string path;
  Env::FileStamp stamp;
  std::string content;
  tools::XmlParser parser;
};
// Like the probe above, created on first use and never destroyed.
Description& description() {
  static Description* const kept = new Description();
  return *kept;
}

struct Library {
  std::string code;
  std::string major;
  std::string minor;
  // Gives the form in which versions are stored and compared: major "7" and minor "3.1" give
  // "7.3.1".
  std::string version() const { return major + "." + minor; }
};

// The libraries whose versions the server approves, in their fixed order; the previous
// generation last, only when it is loadable.
std::vector<Library> librariesInUse(long hybrid) {
  // Five libraries form the fixed part. checkDllVersion looks them up by code, while the request
  // and the version file list them in this order.
  std::vector<Library> libraries = {
      {getDllCode(), getDllMajorVersion(), getDllMinorVersion()},
      {com::getDllCode(), com::getDllMajorVersion(), com::getDllMinorVersion()},
      {config::getDllCode(), config::getDllMajorVersion(), config::getDllMinorVersion()},
      {tools::getDllCode(), tools::getDllMajorVersion(), tools::getDllMinorVersion()},
      {log::getDllCode(), log::getDllMajorVersion(), log::getDllMinorVersion()},
  };
  if (hybrid == YES) {
    libraries.push_back({hybrid::getDllCode(), hybrid::getDllMajorVersion(), hybrid::getDllMinorVersion()});
  }
  return libraries;
}

// Empty until the configuration knows the data directory: the file must never land in the
// current directory instead.
std::string versionFilePath() {
  std::string data;
  // A failed lookup and an empty directory are treated alike; callers need to test only for an
  // empty path.
  if (config::Config::getVeloraData(data) != OK || data.empty()) return std::string();
  // The three parts are joined as they stand, so the separators have to be in the parts
  // themselves.
  return data + INFO_DIR + kVersionFileName;
}

}  // namespace

// The flag is determined here once; copies take it over, and a later change in what can be loaded
// does not reach an existing record.
Tool::Tool() : BusinessContainer(NOT_INITIALIZED), code("x"), hybrid(detectHybrid()) {}

// The approved version and its date start empty here; they are filled by loadDllVersion, not by
// the caller.
Tool::Tool(const std::string& code, const std::string& serialNb, const std::string& majorVersion,
           const std::string& minorVersion, const std::string& cdComment)
    : BusinessContainer(INITIALIZED),
      code(code),
      serialNb(serialNb),
      majorVersion(majorVersion),
      minorVersion(minorVersion),
      cdComment(cdComment),
      hybrid(detectHybrid()) {}

Tool::~Tool() = default;

// The hybrid flag is not part of the text.
std::string Tool::dump() const {
  return BusinessContainer::dump() + "\n" + "\r\nCode: " + code + "\r\nSerial Number: " + serialNb +
         "\r\nMajor Version: " + majorVersion + "\r\nMinor Version: " + minorVersion + "\r\nCD Comment: " + cdComment +
         "\r\nMajor DLL Version: " + majorDllVersion + "\r\nMinor DLL Version: " + minorDllVersion +
         "\r\nDLL Version Date: " + dllVersionDate;
}

std::string Tool::getCode() const { return code; }
std::string Tool::getSerialNb() const { return serialNb; }
std::string Tool::getMajorVersion() const { return majorVersion; }
std::string Tool::getMinorVersion() const { return minorVersion; }
std::string Tool::getCdComment() const { return cdComment; }
// The setters change the text alone: a record built by the default constructor remains
// NOT_INITIALIZED after them.
void Tool::setCode(const std::string& value) { code = value; }
void Tool::setSerialNb(const std::string& value) { serialNb = value; }
void Tool::setMajorVersion(const std::string& value) { majorVersion = value; }
void Tool::setMinorVersion(const std::string& value) { minorVersion = value; }
void Tool::setCdComment(const std::string& value) { cdComment = value; }
long Tool::isVeloraHybrid() const { return hybrid; }
std::string Tool::getMajorDllVersion() const { return majorDllVersion; }
std::string Tool::getMinorDllVersion() const { return minorDllVersion; }
std::string Tool::getDllVersionDate() const { return dllVersionDate; }

// The code is compared as text, so "02" gives "ZD" while "2" and the default "x" give the empty
// string.
const char* Tool::getBrand() const {
  if (code == "01") return "ZB";
  if (code == "02" || code == "03" || code == "04" || code == "05" || code == "06") return "ZD";
  return "";
}

long Tool::writeToFile(const std::string&) { return NOT_RELEVENT; }

// Each failure returns before importFromXml is reached, which is what leaves the record's fields
// and state as they were.
long Tool::loadFromFile(const std::string& givenPath) {
  const char* const op = "loadFromFile";
  trace(DEBUG, "Loading object from file ...", op);
  std::string path = givenPath;
  if (path.empty()) {
    std::string relative;
    if (config::Config::getConfigParameter(kDescriptionKey, relative) != OK) {
      trace(ERROR, std::string("Error reading <") + kDescriptionKey + "> parameter", op);
      return ERROR_CONFIG;
    }
    std::string drive;
    config::Config::getDriveLeter(drive);
    // No separator is added: a prefix "D:" and a value "/conf/tool.xml" give "D:/conf/tool.xml".
    path = drive + relative;
  }

  // The description is read and parsed again only when it changed; the messages stay those of
  // a reading.
  Description& kept = description();
  // Held until the function returns, since importFromXml walks the shared parser's tree.
  std::lock_guard<std::mutex> hold(kept.lock);
  Env::FileStamp stamp;
  // Taken before the read, so a file changed in between has a different stamp next time. False
  // when the stamp cannot be had or the file was modified less than two seconds ago.
  const bool settled = SourceStamp::take(path, stamp);
  // Reuse needs all four conditions: something kept, a settled stamp, the same path and the same
  // stamp. Loading another path therefore replaces the kept description.
  if (!kept.kept || !settled || kept.path != path || kept.stamp != stamp) {
    // Cleared before content is overwritten. Otherwise a failed read or parse would leave the old
    // path and stamp vouching for content that no longer belongs to them.
    kept.kept = false;
    if (tools::readFile(path, kept.content) != OK) {
      trace(ERROR, "Error opening file " + path, op);
      return ERROR_FILE_OPENING;
    }
  }
  trace(DEBUG, "File <" + path + "> content: \n" + kept.content + "\n", op);
  trace(DEBUG, "File <" + path + "> size: " + toString(kept.content.size()), op);

  // Still false exactly when the file was read just above; a reused description skips the parse.
  if (!kept.kept) {
    if (kept.parser.parse(kept.content) != OK) {
      trace(ERROR, "Error parsing input XML data stream to a DOM document", op);
      return ERROR_XML_PARSE;
    }
    // A file modified one second ago is parsed and used for this call, but settled is false, so
    // the next call reads it again. Path and stamp are stored either way and count only while the
    // flag is true.
    kept.kept = settled;
    kept.path = path;
    kept.stamp = stamp;
  }
  trace(DEBUG, "Input XML data stream parsed successfully", op);
  // The result needs no test, because missing items are only logged; the record becomes
  // INITIALIZED even when some were not found.
  importFromXml(kept.parser.getRootElement());
  state = INITIALIZED;
  trace(DEBUG, "Object loaded successfully", op);
  return OK;
}

long Tool::importFromXml(const DOMElement* elem) {
  const char* const op = "importFromXml";
  trace(DEBUG, "Importing object ...", op);
  // Values are read into this local first and copied to a field only after the read, so a missing
  // attribute or node does not wipe what the field held.
  std::string text;

  if (XmlTools::getAttribute(elem, "code", text) == OK) {
    code = text;
    trace(INFORMATION, "Tool CODE = <" + code + ">", op);
  } else {
    trace(ERROR, "Failed to obtain Tool code", op);
  }

  DOMElement* serial = nullptr;
  // Two steps can fail here, finding the node and reading its value. For the value, FAILED is the
  // one result that leaves the field alone.
  if (XmlTools::getElementByTagName(elem, "NUM_SERIE", serial) != OK) {
    trace(ERROR, "Failed to retrieve NUM_SERIE node", op);
  } else if (XmlTools::getElementValue(serial, text) == FAILED) {
    trace(ERROR, "Failed to retrieve NUM_SERIE node value", op);
  } else {
    serialNb = text;
    trace(INFORMATION, "Tool SERIAL_NB = <" + serialNb + ">", op);
  }

  DOMElement* version = nullptr;
  if (XmlTools::getElementByTagName(elem, "VERSION", version) != OK) {
    trace(ERROR, "Failed to retrieve VERSION node", op);
  } else {
    // The two attributes are read independently: a missing "mineure" does not prevent "majeure"
    // from being taken.
    if (XmlTools::getAttribute(version, "majeure", text) == OK) {
      majorVersion = text;
    } else {
      trace(ERROR, "Failed to retrieve majeure attribute", op);
    }
    if (XmlTools::getAttribute(version, "mineure", text) == OK) {
      minorVersion = text;
    } else {
      trace(WARNING, "Failed to retrieve mineure attribute", op);
    }
  }
  trace(INFORMATION, "Tool VERSION = <" + majorVersion + "." + minorVersion + ">", op);

  DOMElement* cd = nullptr;
  if (XmlTools::getElementByTagName(elem, "CD", cd) != OK) {
    trace(WARNING, "Failed to retrieve CD node", op);
  } else if (XmlTools::getElementValue(cd, text) == FAILED) {
    trace(WARNING, "Failed to retrieve CD node value", op);
  } else {
    cdComment = text;
  }
  trace(DEBUG, "Tool CD comment = <" + cdComment + ">", op);
  trace(INFORMATION, "Object imported successfully", op);
  return OK;
}

// Builds the element from the top down and stops at the first required part that fails. By then
// elem may already point to an unfinished element, so a caller must use it only after OK. Placing
// the finished element in a parent is left to the caller.
long Tool::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const char* const op = "exportToXml";
  trace(DEBUG, "Exporting object ...", op);

  // The three helpers log their own failure and return a bool, which lets the steps below be
  // chained with || so that nothing runs after a failed step.
  auto create = [&doc, op](const char* name, const std::string& text, DOMElement*& out) {
    if (XmlTools::addElement(name, text, out, doc) == OK) return true;
    trace(ERROR, std::string("Failed to create <") + name + "> node", op);
    return false;
  };
  auto attribute = [&doc, op](const char* name, const std::string& value, DOMElement*& target, const char* element) {
    if (XmlTools::addAttribute(name, value, target, doc) == OK) return true;
    trace(ERROR, std::string("Failed to add <") + name + "> attribute to <" + element + "> node", op);
    return false;
  };
  auto attach = [op](DOMElement* child, const char* childName, DOMElement*& parent, const char* parentName) {
    if (XmlTools::appendChild(child, parent) == OK) return true;
    trace(ERROR, std::string("Error attaching <") + childName + "> node to <" + parentName + "> node", op);
    return false;
  };

  // The node must exist before an attribute can be put on it; the order of the operands ensures
  // that.
  if (!create("OUTIL", "", elem) || !attribute("code", code, elem, "OUTIL")) return FAILED;
  DOMElement* serial = nullptr;
  if (!create("NUM_SERIE", serialNb, serial) || !attach(serial, "NUM_SERIE", elem, "OUTIL")) return FAILED;
  DOMElement* version = nullptr;
  if (!create("VERSION", "", version) || !attribute("majeure", majorVersion, version, "VERSION") ||
      !attribute("mineure", minorVersion, version, "VERSION") || !attach(version, "VERSION", elem, "OUTIL")) {
    return FAILED;
  }
  DOMElement* cd = nullptr;
  if (!create("CD", cdComment, cd) || !attach(cd, "CD", elem, "OUTIL")) return FAILED;

  // Filled completely before it is attached to "OUTIL" further down.
  DOMElement* velora = nullptr;
  if (!create("VELORA", "", velora) || !attribute("hybridation", hybrid == YES ? "yes" : "no", velora, "VELORA")) {
    return FAILED;
  }
  DOMElement* dllVersion = nullptr;
  // Before a successful loadDllVersion these texts are normally empty, and they are exported as
  // empty attributes rather than left out.
  if (!create("VERSION", "", dllVersion) || !attribute("majeure", majorDllVersion, dllVersion, "VERSION") ||
      !attribute("mineure", minorDllVersion, dllVersion, "VERSION") ||
      !attach(dllVersion, "VERSION", velora, "VELORA")) {
    return FAILED;
  }
  // The distribution is informative: without it the element is still sent.
  DOMElement* distribution = nullptr;
  if (create("DISTRIBUTION", "RA/RI", distribution)) attach(distribution, "DISTRIBUTION", velora, "VELORA");
  if (!attach(velora, "VELORA", elem, "OUTIL")) return FAILED;

  trace(DEBUG, "Object exported successfully", op);
  return OK;
}

// Expects the layout that storeDllVersion writes: the hybrid mark and approved version on the
// first line, the date on the second, then one "code|version" line per library. An unreadable or
// unsuitable file is no error, just a FALSE that sends the caller to the server.
long Tool::checkDllVersion() {
  const char* const op = "checkDllVersion";
  trace(DEBUG, "Validating DLL version ...", op);
  const std::string path = versionFilePath();
  std::string content;
  if (path.empty() || tools::readFile(path, content) != OK) {
    trace(WARNING, "File <" + path + "> does not exits", op);
    return FALSE;
  }
  const std::vector<std::string> lines = tools::splitLines(content);

  std::string mark;
  std::string major;
  std::string minor;
  if (!lines.empty()) {
    mark = getField(lines[0], 1, "|");
    const std::string version = getField(lines[0], 2, "|");
    // The minor version is everything after the first ".", so a dotted minor reads back whole.
    const std::string::size_type dot = version.find('.');
    // "7.3.1" gives major "7" and minor "3.1". Without a dot, substr takes the whole text as major
    // and minor stays empty, which is refused below.
    major = version.substr(0, dot);
    minor = dot == std::string::npos ? std::string() : version.substr(dot + 1);
  }
  // Set ahead of the checks, so the date may change even when the result is FALSE; the server's
  // verdict, once read, replaces it.
  if (lines.size() >= 2) dllVersionDate = lines[1];
  std::map<std::string, std::string> stored;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    // For a code listed twice the first line counts, as emplace does not overwrite; the repeated
    // line does not add to the size compared below either.
    stored.emplace(getField(lines[i], 1, "|"), getField(lines[i], 2, "|"));
  }

  trace(INFORMATION, "File <" + path + "> content: ", op);
  trace(INFORMATION, "Hybridation = <" + mark + ">", op);
  trace(INFORMATION, "Version = <" + major + "." + minor + ">", op);
  trace(INFORMATION, "Date = <" + dllVersionDate + ">", op);
  for (const auto& entry : stored) {
    trace(INFORMATION, "DLL code = <" + entry.first + "> | version = <" + entry.second + ">", op);
  }

  // The list of libraries depends on the flag, so an approval given for the other setting does not
  // apply.
  if ((mark == "Y" && hybrid == NO) || (mark == "N" && hybrid == YES)) {
    trace(WARNING, "Wrong hybrid VELORA indicator", op);
    return FALSE;
  }
  // An empty file ends here, because all three texts are then empty; initDllVersion relies on
  // that.
  if (mark.empty() || major.empty() || minor.empty()) {
    trace(WARNING, "Missing or corrupted data in file <" + path + ">", op);
    return FALSE;
  }
  const std::vector<Library> libraries = librariesInUse(hybrid);
  for (const Library& library : libraries) {
    const auto found = stored.find(library.code);
    if (found == stored.end()) {
      trace(WARNING, "DLL <" + library.code + "> version information is missing", op);
      return FALSE;
    }
    // An exact text comparison with no ordering: "7.2" and "7.20" differ, and a newer library is
    // refused just like an older one.
    if (found->second != library.version()) {
      trace(WARNING,
            "DLL <" + library.code + "> " + library.version() +
                " version is not matching with the current configuration: " + found->second,
            op);
      return FALSE;
    }
  }
  // The loop shows that nothing in use is missing; this catches the opposite case, such as six
  // entries in the file when five libraries are in use.
  if (stored.size() != libraries.size()) {
    trace(WARNING, "Number of DLL is not matching with the current configuration", op);
    return FALSE;
  }
  // Assigned after the last check, so a rejected file never supplies the approved version.
  majorDllVersion = major;
  minorDllVersion = minor;
  trace(INFORMATION, "VELORA validated successfully: version " + major + "." + minor + " , hybrid: " + idefName(hybrid),
        op);
  return TRUE;
}

// With hybrid NO, major "7" and minor "3.1", the first line is "N|7.3.1". The approved version
// comes from the record, while the library lines come from the versions compiled in, so the record
// must hold the server's answer before this is called.
long Tool::storeDllVersion() {
  const char* const op = "storeDllVersion";
  trace(DEBUG, "Saving DLL version ...", op);
  const std::string path = versionFilePath();
  if (path.empty()) {
    trace(WARNING, "The data directory is not known yet: nothing saved", op);
    return NO_INITIALIZATION;
  }
  // The server's texts pass through oneLine because checkDllVersion finds its lines by position: a
  // line break inside the date would push the library lines out of place.
  std::string content = std::string(hybrid == YES ? "Y|" : "N|") + tools::oneLine(majorDllVersion) + "." +
                        tools::oneLine(minorDllVersion) + kLineEnd + tools::oneLine(dllVersionDate) + kLineEnd;
  for (const Library& library : librariesInUse(hybrid)) content += library.code + "|" + library.version() + kLineEnd;
  // The file is replaced as a whole, so a reader does not meet a half-written list.
  if (tools::writeFileAtomic(path, content) != OK) {
    trace(WARNING, "Error opening file <" + path + "> for writing", op);
    return ERROR_FILE_OPENING;
  }
  return OK;
}

// The new nodes are created in doc, which must be the document that dlls belongs to, since DOM
// nodes cannot be attached across documents.
long Tool::addDll(const std::string& dllCode, const std::string& major, const std::string& minor, DOMElement*& dlls,
                  DOMDocument*& doc) {
  const char* const op = "addDll";
  DOMElement* dll = nullptr;
  if (XmlTools::addElement("DLL", "", dll, doc) != OK) {
    trace(ERROR, "Failed to add <DLL> node", op);
    return FAILED;
  }
  DOMElement* codeElem = nullptr;
  if (XmlTools::addElement("CODE_DLL", dllCode, codeElem, doc) != OK) {
    trace(ERROR, "Failed to add <CODE_DLL> node", op);
    return FAILED;
  }
  if (XmlTools::appendChild(codeElem, dll) != OK) {
    trace(ERROR, "Error attaching <CODE_DLL> node to <DLL> node", op);
    return FAILED;
  }
  DOMElement* version = nullptr;
  if (XmlTools::addElement("VERSION", "", version, doc) != OK) {
    trace(ERROR, "Failed to add <VERSION> node", op);
    return FAILED;
  }
  if (XmlTools::addAttribute("majeure", major, version, doc) != OK) {
    trace(ERROR, "Failed to add 'majeure' attribute to <VERSION> node", op);
    return FAILED;
  }
  if (XmlTools::addAttribute("mineure", minor, version, doc) != OK) {
    trace(ERROR, "Failed to add 'mineure' attribute to <VERSION> node", op);
    return FAILED;
  }
  if (XmlTools::appendChild(version, dll) != OK) {
    trace(ERROR, "Error attaching <VERSION> node to <DLL> node", op);
    return FAILED;
  }
  // Attached last, once it is complete: a failure in any earlier step leaves dlls without a
  // partial entry.
  if (XmlTools::appendChild(dll, dlls) != OK) {
    trace(ERROR, "Error attaching <DLL> node to <DLLS> node", op);
    return FAILED;
  }
  return OK;
}

long Tool::exportDllVersionsToBuffer(std::string& request) {
  const char* const op = "exportDllVersionsToBuffer";
  trace(DEBUG, "Exporting data ...", op);
  // The document lives in this local parser, so it has to be serialized into request before the
  // function returns.
  tools::XmlParser parser;
  if (parser.init("VELORA") != OK) {
    trace(ERROR, "Failed to initialize XML Parser", op);
    return FAILED;
  }
  DOMDocument* doc = parser.getDocument();
  DOMElement* root = parser.getRootElement();
  DOMElement* dlls = nullptr;
  if (XmlTools::addElement("DLLS", "", dlls, doc) != OK) {
    trace(ERROR, "Failed to add DLLS node", op);
    return FAILED;
  }
  if (XmlTools::appendChild(dlls, root) != OK) {
    trace(ERROR, "Error attaching <DLLS> node to <VELORA> node", op);
    return FAILED;
  }
  for (const Library& library : librariesInUse(hybrid)) {
    if (addDll(library.code, library.major, library.minor, dlls, doc) != OK) return FAILED;
  }

  // Cleared only after the tree is complete; a failure before this point leaves the caller's
  // string untouched.
  request.clear();
  // A starting capacity to spare reallocations, not a limit on the request's length.
  request.reserve(1024);
  if (parser.write(request) != OK) {
    trace(ERROR, "Error serializing DOM document to an output XML data stream", op);
    return FAILED;
  }
  trace(INFORMATION, "Data serialized successfully to an output XML data stream", op);
  trace(DEBUG, "Output XML data stream: " + request, op);
  return OK;
}

long Tool::importVeloraVersionFromBuffer(const std::string& response, Error& error) {
  const char* const op = "importVeloraVersionFromBuffer";
  // No connection is passed because this exchange only parses a response already received.
  Exchange answer(nullptr, kService, std::string("Tool::") + op);
  if (answer.parse(response) != OK) return ERROR_XML_PARSE;
  const DOMElement* root = answer.getRoot();
  // The verdict is read before the version, as its level decides whether a version is expected at
  // all.
  if (answer.readVerdict(error) != OK) return ERROR_XML_PARSE;
  dllVersionDate = error.getDate();
  // OK here means that the answer was understood, not that it approves. The approved version is
  // left alone and loadDllVersion turns the level into a failure.
  if (error.getLevel() == "E") return OK;

  DOMElement* version = nullptr;
  if (XmlTools::getElementByTagName(root, "VERSION", version) != OK) {
    trace(ERROR, "Failed to retrieve <VERSION> node", op);
    return ERROR_XML_PARSE;
  }
  // A failed read leaves the field empty, which the validation then refuses.
  if (XmlTools::getAttribute(version, "majeure", majorDllVersion) != OK) {
    trace(ERROR, "Failed to retrieve 'majeure' attribute", op);
  }
  if (XmlTools::getAttribute(version, "mineure", minorDllVersion) != OK) {
    trace(ERROR, "Failed to retrieve 'mineure' attribute", op);
  }

  DOMElement* hybridElem = nullptr;
  // The element must be present, but its value is read only to log a failure; the record keeps the
  // flag it detected itself.
  if (XmlTools::getElementByTagName(root, "HYBRID", hybridElem) != OK) {
    trace(ERROR, "Failed to retrieve <HYBRID> node", op);
    return ERROR_XML_PARSE;
  }
  std::string unused;
  if (XmlTools::getElementValue(hybridElem, unused) == FAILED) {
    trace(ERROR, "Failed to retrieve HYBRID node value", op);
  }
  return OK;
}

// Works from the cheapest source to the dearest: the file first, then the server. The connection
// is not looked at until the file has failed to match, so a null one does no harm while the file
// is current.
long Tool::loadDllVersion(com::HttpConnection* connection, Error& error) {
  const char* const op = "loadDllVersion";
  // Emptied at the start, so the early returns below, up to the failed post, leave no verdict from
  // a previous call.
  error.setCode("");
  error.setLevel("");
  // Only a refusal of level "E" keeps the server's verdict; every other failure leaves none,
  // so that a half-read "000000" never passes for an approval.
  auto failed = [&error](long rc) {
    error.setCode("");
    error.setLevel("");
    return rc;
  };

  trace(DEBUG, "Loading DLL version from file ...", op);
  // The file carries no verdict of its own, so a match is reported with the same code and level
  // texts that a caller reads after a server approval.
  if (checkDllVersion() == TRUE) {
    error.setCode("000000");
    error.setLevel("I");
    return OK;
  }
  ExchangeLog texts;
  texts.sendFailed = "Error sending request: ";
  texts.sent = false;
  Exchange exchange(connection, kService, std::string("Tool::") + op, texts);
  if (exchange.checkConnection() != OK) return NO_CONNECTION;
  std::string request;
  if (exportDllVersionsToBuffer(request) != OK) {
    trace(ERROR, "Error serializing DLLs version info", op);
    return FAILED;
  }
  // The exchange's own failure code is passed on unchanged; error has not been filled yet at this
  // point.
  const long sent = exchange.post(request, 512);
  if (sent != OK) return sent;

  const long imported = importVeloraVersionFromBuffer(exchange.getResponse(), error);
  if (imported != OK) {
    trace(ERROR, "Error deserializing VELORA version: " + idefName(imported), op);
    // The verdict may have been read before the import failed, for example when "VERSION" is
    // missing, so it has to be emptied again.
    return failed(imported);
  }
  trace(DEBUG, std::string("RESPONSE <") + kService + "> imported successfully", op);

  // Returns plain FAILED instead of going through the helper, which would erase the refusal that
  // the caller is meant to see.
  if (error.getLevel() == "E") {
    trace(ERROR, "Error validating VELORA version", op);
    return FAILED;
  }
  // Both parts are required, because checkDllVersion would reject a stored file in which either is
  // empty.
  if (majorDllVersion.empty() || minorDllVersion.empty()) {
    trace(ERROR, "Error validating VELORA version returned by CORVEX", op);
    return failed(FAILED);
  }
  // A failed save does not undo the approval; its cost is that the next call may have to ask the
  // server again.
  if (storeDllVersion() != OK) {
    trace(WARNING, "Error saving VELORA version information", op);
  }
  trace(INFORMATION, "DLL version loaded successfully: " + majorDllVersion + "." + minorDllVersion, op);
  return OK;
}

long Tool::initDllVersion(com::HttpConnection* connection, Error& error) {
  const std::string path = versionFilePath();
  // Returns before loadDllVersion could empty error, hence the clearing here.
  if (path.empty()) {
    error.setCode("");
    error.setLevel("");
    trace(ERROR, "The data directory is not known yet: VELORA is not initialized", "initDllVersion");
    return NO_INITIALIZATION;
  }
  // An empty file yields an empty mark, so checkDllVersion answers FALSE and the server is asked.
  // If that request fails, the file stays empty and the next loadDllVersion asks again.
  tools::writeFileAtomic(path, "");
  return loadDllVersion(connection, error);
}

}  // namespace VLR
