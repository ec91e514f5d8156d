#include "cache/File.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "platform/Checksum.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ToolsConstants.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

namespace {

const char* const kFile = "FILE";
const char* const kId = "ID";
const char* const kName = "NAME";
const char* const kType = "TYPE";
const char* const kSignature = "SIGNATURE";
const char* const kValidKey = "VALID_KEY";
const char* const kUri = "URI";
const char* const kChecksum = "CHECKSUM";
const char* const kSize = "TAILLE";
const char* const kCached = "CACHED";
const char* const kSignatureAttribute = "signature";

// Short type texts the server may send instead of an IDef name.
long typeFromShortName(const std::string& text, long current) {
  static const std::pair<const char*, long> kShortNames[] = {
      {"CODE", CODE_FILE}, {"SWIL1", SWIL1_FILE}, {"SWIL2", SWIL2_FILE}, {"BIN", BIN_FILE}, {"PRM", PRM_FILE}};
  for (const auto& entry : kShortNames) {
    if (text == entry.first) return entry.second;
  }
  return current;
}

// The child's text, or false after the warning the import gives for a missing or unreadable one.
bool readChild(const DOMElement* element, const char* child, std::string& text, const std::string& location) {
  DOMElement* found = nullptr;
  if (XmlTools::getChildElementByTagName(element, child, found) != OK) {
    logTrace(WARNING, std::string("Failed to retrieve <") + child + "> node", location);
    return false;
  }
  if (XmlTools::getElementValue(found, text) != OK) {
    logTrace(WARNING, std::string("Failed to retrieve <") + child + "> node value", location);
    return false;
  }
  return true;
}

}  // namespace

File::File(const std::string& id)
    : BusinessContainer(NOT_INITIALIZED), id(id), type(UNDEFINED), size(0), isCached(NO) {}

File::~File() = default;

std::string File::dump() const {
  return "\r\nFile\r\n-------------- " + BusinessContainer::dump() + "\n" + "\r\n ID: " + id +
         "\r\n Type: " + idefName(type) + "\r\n Name: " + name + "\r\n Signature: " + signature +
         "\r\n Valid Key: " + validKey + "\r\n Server URI: " + serverUri + "\r\n Client URI: " + clientUri +
         "\r\n Checksum: " + checksum + "\r\n Size: " + toString(size) + "\r\n Cached: " + idefName(isCached);
}

std::string File::getId() const { return id; }
long File::getType() const { return type; }
std::string File::getName() const { return name; }
std::string File::getSignature() const { return signature; }
std::string File::getValidKey() const { return validKey; }
std::string File::getServerUri() const { return serverUri; }
std::string File::getClientUri() const { return clientUri; }
std::string File::getTempUri() const { return tempUri; }
std::string File::getChecksum() const { return checksum; }
unsigned long File::getSize() const { return size; }
long File::getIsCached() const { return isCached; }

void File::setId(const std::string& value) { id = value; }
void File::setType(long value) { type = value; }
void File::setName(const std::string& value) { name = value; }
void File::setSignature(const std::string& value) { signature = value; }
void File::setValidKey(const std::string& value) { validKey = value; }
void File::setServerUri(const std::string& value) { serverUri = value; }
void File::setClientUri(const std::string& value) { clientUri = value; }
void File::setTempUri(const std::string& value) { tempUri = value; }
void File::setChecksum(const std::string& value) { checksum = value; }
void File::setSize(unsigned long value) { size = value; }
void File::setIsCached(long value) { isCached = value; }

std::string File::getTempDir() const { return tools::dirName(tempUri); }

std::string File::getTempFileName() const { return tools::baseName(tempUri); }

long File::importFromXml(const DOMElement* element) {
  const std::string location = "File::importFromXml";
  logTrace(DEBUG, "Importing object ...", location);
  std::string text;

  // The identifier and the name become cache and temporary paths: only one plain component is
  // taken. Anything else is data the answer cannot be trusted with (NOT_CERTIFIED), and the
  // refusal ends the import before anything reaches the disk.
  if (readChild(element, kId, text, location)) {
    if (!tools::isPlainComponent(text)) {
      logTrace(ERROR, std::string("Invalid <") + kId + "> node value: <" + text + ">", location);
      return NOT_CERTIFIED;
    }
    id = text;
  }

  if (readChild(element, kType, text, location)) {
    long mapped = getIdefFromName(text);
    std::string mappedName;
    if (mapped != IDEF_UNKNOWN) {
      type = mapped;
      mappedName = idefName(mapped);
    } else {
      mapped = typeFromShortName(text, IDEF_UNKNOWN);
      if (mapped != IDEF_UNKNOWN) {
        type = mapped;
        mappedName = idefName(mapped);
      }
    }
    logTrace(DEBUG, std::string("<") + kType + ">" + " = <" + text + ">", location);
    logTrace(DEBUG, "fileType = <" + mappedName + ">", location);
  }

  if (isCached != YES) {
    DOMElement* found = nullptr;
    if (XmlTools::getChildElementByTagName(element, kName, found) != OK) {
      logTrace(ERROR, std::string("Failed to retrieve <") + kName + "> node", location);
      return FAILED;
    }
    if (XmlTools::getElementValue(found, text) != OK) {
      logTrace(WARNING, std::string("Failed to retrieve <") + kName + "> node value", location);
      return FAILED;
    }
    if (!tools::isPlainComponent(text)) {
      logTrace(ERROR, std::string("Invalid <") + kName + "> node value: <" + text + ">", location);
      return NOT_CERTIFIED;
    }
    name = text;
  }

  if (readChild(element, kSignature, text, location)) signature = text;

  if (readChild(element, kValidKey, text, location)) {
    DOMElement* found = nullptr;
    XmlTools::getChildElementByTagName(element, kValidKey, found);
    std::string attribute;
    if (XmlTools::getAttribute(found, kSignatureAttribute, attribute) != OK) {
      logTrace(ERROR, std::string("Failed to retrieve '") + kSignatureAttribute + "' attribute value", location);
      return NOT_CERTIFIED;
    }
    std::string digest;
    tools::MD5::getStringSignature(text, digest);
    if (digest != attribute) {
      logTrace(ERROR, std::string("Failed to validate signature on <") + kValidKey + ">", location);
      return NOT_CERTIFIED;
    }
    validKey = text;
  }

  if (readChild(element, kUri, text, location)) serverUri = text;
  if (readChild(element, kChecksum, text, location)) checksum = text;

  if (readChild(element, kSize, text, location) && !fromString(text, size)) {
    logTrace(WARNING, std::string("Failed to convert <") + kSize + "> node value: " + text, location);
  }

  logTrace(DEBUG, "Object imported successfully", location);
  return OK;
}

long File::exportToXml(DOMElement*& element, DOMDocument*& document) {
  const std::string location = "File::exportToXml";
  logTrace(DEBUG, "Exporting object ...", location);
  if (XmlTools::addElement(kFile, "", element, document) != OK) {
    logTrace(ERROR, std::string("Failed to add ") + kFile + " node", location);
    return FAILED;
  }
  const std::pair<const char*, std::string> children[] = {{kId, id},
                                                          {kName, name},
                                                          {kType, idefName(type)},
                                                          {kSignature, signature},
                                                          {kValidKey, validKey},
                                                          {kUri, serverUri},
                                                          {kChecksum, checksum},
                                                          {kSize, toString(size)},
                                                          {kCached, idefName(isCached)}};
  for (const auto& child : children) {
    DOMElement* childElement = nullptr;
    if (XmlTools::addElement(child.first, child.second, childElement, document) != OK) {
      logTrace(ERROR, std::string("Failed to create <") + child.first + "> node", location);
      return FAILED;
    }
    if (XmlTools::appendChild(childElement, element) != OK) {
      logTrace(ERROR, std::string("Error attaching <") + child.first + "> node to <" + kFile + ">", location);
      return FAILED;
    }
  }
  logTrace(DEBUG, "Object exported successfully", location);
  return OK;
}

long File::verifySignature() {
  const std::string location = "File::verifySignature";
  logTrace(DEBUG, "Validating file signature <" + serverUri + "> ...", location);
  std::string digest;
  if (tools::MD5::getFileSignature(tempUri, digest) != OK) return NOT_CERTIFIED;
  if (digest == signature) {
    logTrace(INFORMATION, "File signature validated successfully", location);
    return OK;
  }
  logTrace(ERROR, "Error validating signature: CORVEX: <" + signature + "> | VELORA: <" + digest + ">", location);
  return NOT_CERTIFIED;
}

long File::renameFile(std::string from, std::string to, long overwrite) {
  const std::string location = "File::renameFile";
  logTrace(DEBUG, "Renaming file <" + from + "> to <" + to + "> ...", location);
  if (tools::doesPathExist(to) == YES) {
    logTrace(WARNING, "Destination file <" + to + "> already exists, removing file ...", location);
    if (overwrite != YES) return ERROR_FILE_WRITING;
  }
  // The destination is replaced in one step (through a copy beside it across file systems), so
  // a failure leaves the earlier file whole.
  std::error_code reason;
  const long rc = tools::renameFile(from, to, overwrite == YES ? YES : NO, reason);
  if (rc != OK) {
    logTrace(WARNING, "Error renaming <" + idefName(type) + "> file to <" + to + ">: " + reason.message(), location);
    return ERROR_FILE_WRITING;
  }
  logTrace(INFORMATION, "File <" + from + "> renamed to <" + to + ">", location);
  return OK;
}

long File::writeToFile() {
  const std::string location = "File::writeToFile";
  const std::string typeName = idefName(type);
  logTrace(INFORMATION, "Saving file <" + typeName + "> to <" + clientUri + "> ...", location);

  const std::string::size_type last = clientUri.find_last_of(tools::PATH_SEPARATOR[0]);
  if (last == std::string::npos) {
    logTrace(ERROR, "Invalid URI: <" + clientUri + ">", location);
    return NO_PATH;
  }
  if (last == 0 || last + 1 == clientUri.size()) {
    logTrace(ERROR, "Directory and/or file not specified: <" + clientUri + ">", location);
    return NO_PATH;
  }
  logTrace(INFORMATION, "Temp URI: <" + tempUri + ">", location);

  const std::string where = " (VELORA URI: <" + clientUri + ">, CORVEX URI: <" + serverUri + ">)";
  // The copy is checked before it reaches the cache or the caller's path, so a bad download
  // leaves both as they were.
  const long certified = verifySignature();
  if (certified != OK) {
    logTrace(ERROR, "Error certifying file <" + name + "> of type <" + typeName + ">" + where, location);
    return certified;
  }
  logTrace(INFORMATION, "File <" + name + "> of type <" + typeName + "> certified successfully", location);

  if (isCached != YES) {
    if (!id.empty()) {
      File* self = this;
      const long cached = Cache::addFile(self);
      if (cached != OK) {
        logTrace(WARNING, "Adding file <" + id + "> to VELORA cache: " + idefName(cached), location);
      }
    } else {
      logTrace(INFORMATION, "Identification key not defined for file <" + name + ">", location);
    }
  }

  const long moved = renameFile(tempUri, clientUri, YES);
  if (moved != OK) {
    logTrace(ERROR, "Failed to rename file <" + tempUri + "> to a file <" + clientUri + ">", location);
    return moved;
  }
  logTrace(INFORMATION, "File <" + name + "> of type <" + typeName + "> saved successfully" + where, location);
  return OK;
}

}  // namespace VLR
