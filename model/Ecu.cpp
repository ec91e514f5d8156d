#include "model/Ecu.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "model/Download.h"
#include "model/Telecoding.h"
#include "platform/Log.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

namespace {

const char* const kEcu = "ECU";
const char* const kPrimary = "primaire";
const char* const kIea = "IEA";
const char* const kHard = "HARD";
const char* const kSoft = "SOFT";
const char* const kFsave = "FSAVE";
const char* const kPartNumber = "PART_NUMBER";
const char* const kTelecoding = "TELECODAGE";
const char* const kDownload = "DOWNLOAD";

// The FSAVE is exchanged in two-character pieces; the last one takes the rest of the text.
const struct {
  const char* name;
  std::string::size_type start;
  std::string::size_type length;
} kFsavePieces[] = {{"f", 0, 2}, {"s", 2, 2}, {"a", 4, 2}, {"v", 6, 2}, {"e", 8, std::string::npos}};

// A copy of an upgrade of a kind this library knows; null for none.
Upgrade* copyOf(const Upgrade* source) {
  if (const auto* telecoding = dynamic_cast<const Telecoding*>(source)) return new Telecoding(*telecoding);
  if (const auto* download = dynamic_cast<const Download*>(source)) return new Download(*download);
  return nullptr;
}

// Adds a child with a text to parent, logging the failure as the ECU's export names it.
long addTextChild(const char* name, const std::string& value, DOMElement*& parent, DOMDocument*& doc,
                  const std::string& location) {
  DOMElement* child = nullptr;
  if (XmlTools::addElement(name, value, child, doc) != OK) {
    logTrace(ERROR, std::string("Failed to add ") + name + " node", location);
    return FAILED;
  }
  if (XmlTools::appendChild(child, parent) != OK) {
    if (std::string(name) == kPartNumber) {
      logTrace(ERROR, std::string("Error attaching ") + name + " node to <ECU> node", location);
    } else {
      logTrace(ERROR, std::string("Error attaching <") + name + "> node to <ECU> node", location);
    }
    return FAILED;
  }
  return OK;
}

// Reads an optional child's text into field: a missing child or one without text leaves it.
void readOptional(const DOMElement* elem, const char* name, std::string& field, const std::string& location) {
  DOMElement* child = nullptr;
  if (XmlTools::getChildElementByTagName(elem, name, child) != OK) {
    logTrace(WARNING, std::string("Failed to retrieve ") + name + " node", location);
    return;
  }
  std::string value;
  if (XmlTools::getElementValue(child, value) != OK) {
    logTrace(INFORMATION, std::string("Empty node: ") + name, location);
    return;
  }
  field = value;
}

}  // namespace

Ecu::Ecu(const std::string& ieaCode) : BusinessContainer(NOT_INITIALIZED), isPrimary(YES), ieaCode(ieaCode) {}

Ecu::Ecu(long isPrimary, const std::string& ieaCode, const std::string& partNumber)
    : BusinessContainer(INITIALIZED), isPrimary(isPrimary), ieaCode(ieaCode), partNumber(partNumber) {}

Ecu::Ecu(long isPrimary, const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
         const std::string& fsave)
    : BusinessContainer(INITIALIZED), isPrimary(isPrimary), ieaCode(ieaCode), hardRef(hardRef) {
  software.ref = softRef;
  software.fsave = fsave;
}

Ecu::Ecu(const Ecu& other)
    : BusinessContainer(other),
      software(other.software),
      isPrimary(other.isPrimary),
      ieaCode(other.ieaCode),
      hardRef(other.hardRef),
      upgrade(copyOf(other.upgrade)),
      calRef(other.calRef),
      partNumber(other.partNumber) {}

Ecu& Ecu::operator=(const Ecu& other) {
  if (this == &other) return *this;
  // The copy is made before the old upgrade goes, so a failed allocation leaves the target whole.
  Upgrade* copied = copyOf(other.upgrade);
  BusinessContainer::operator=(other);
  software = other.software;
  isPrimary = other.isPrimary;
  ieaCode = other.ieaCode;
  hardRef = other.hardRef;
  calRef = other.calRef;
  partNumber = other.partNumber;
  delete upgrade;
  upgrade = copied;
  return *this;
}

Ecu::~Ecu() { delete upgrade; }

std::string Ecu::dump() const {
  std::string text = BusinessContainer::dump() + "\n" + "\r\nPrimary: " + toString(isPrimary) + "\r\nIEA: " + ieaCode +
                     "\r\nHARD: " + hardRef + "\r\nSOFT: " + software.getRef() + "\r\nFSAVE: " + software.getFsave() +
                     "\r\nPN: " + partNumber;
  if (upgrade != nullptr) text += "\r\nUpgrade\r\n-------------- " + upgrade->dump() + "\n";
  return text;
}

long Ecu::getIsPrimary() const { return isPrimary; }

std::string Ecu::getIeaCode() const { return ieaCode; }

std::string Ecu::getHardRef() const { return hardRef; }

std::string Ecu::getSoftRef() const { return software.getRef(); }

std::string Ecu::getFsave() const { return software.getFsave(); }

std::string Ecu::getSoftRefType() const { return software.getRefType(); }

std::string Ecu::getCalRef() const { return calRef; }

std::string Ecu::getPartNumber() const { return partNumber; }

void Ecu::setIeaCode(const std::string& value) { ieaCode = value; }

void Ecu::setHardRef(const std::string& value) { hardRef = value; }

void Ecu::setSoftRef(const std::string& value) { software.ref = value; }

void Ecu::setFsave(const std::string& value) { software.fsave = value; }

void Ecu::setSoftRefType(const std::string& value) { software.refType = value; }

void Ecu::setCalRef(const std::string& value) { calRef = value; }

void Ecu::setPartNumber(const std::string& value) { partNumber = value; }

std::string Ecu::getSoftwareVersion() const { return software.getVersion(); }

void Ecu::setSoftwareVersion(const std::string& value) { software.version = value; }

Upgrade* Ecu::getUpgrade() const { return upgrade; }

void Ecu::setUpgrade(Upgrade* newUpgrade) {
  if (newUpgrade == upgrade) return;
  delete upgrade;
  upgrade = newUpgrade;
}

long Ecu::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const std::string location = "Ecu::exportToXml";
  logTrace(DEBUG, "Exporting object ...", location);
  if (XmlTools::addElement(kEcu, "", elem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to add ") + kEcu + " node", location);
    return FAILED;
  }
  if (XmlTools::addAttribute(kPrimary, isPrimary == YES ? "1" : "0", elem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to add ") + kPrimary + " attribute to " + kEcu + " node", location);
    return FAILED;
  }
  if (addTextChild(kIea, ieaCode, elem, doc, location) != OK) return FAILED;
  if (addTextChild(kHard, hardRef, elem, doc, location) != OK) return FAILED;
  if (addTextChild(kSoft, software.getRef(), elem, doc, location) != OK) return FAILED;

  DOMElement* fsaveElem = nullptr;
  if (XmlTools::addElement(kFsave, "", fsaveElem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to add ") + kFsave + " node", location);
    return FAILED;
  }
  const std::string fsave = software.getFsave();
  for (const auto& piece : kFsavePieces) {
    if (fsave.size() <= piece.start) break;
    if (XmlTools::addAttribute(piece.name, fsave.substr(piece.start, piece.length), fsaveElem, doc) != OK) {
      logTrace(ERROR, std::string("Failed to add ") + piece.name + " attribute to " + kFsave + " node", location);
      return FAILED;
    }
  }
  if (XmlTools::appendChild(fsaveElem, elem) != OK) {
    logTrace(ERROR, "Error attaching <FSAVE> node to <ECU> node", location);
    return FAILED;
  }
  if (addTextChild(kPartNumber, partNumber, elem, doc, location) != OK) return FAILED;

  // Telecoding data is never sent back to the server.
  if (auto* download = dynamic_cast<Download*>(upgrade)) {
    DOMElement* downloadElem = nullptr;
    if (download->exportToXml(downloadElem, doc) != OK) {
      logTrace(ERROR, "Error exporting Upgrade", location);
      return FAILED;
    }
    if (XmlTools::appendChild(downloadElem, elem) != OK) {
      logTrace(ERROR, "Error attaching Upgrade node", location);
      return FAILED;
    }
  }
  logTrace(DEBUG, "Object exported successfully", location);
  return OK;
}

long Ecu::importFromXml(const DOMElement* elem) {
  const std::string location = "Ecu::importFromXml";
  logTrace(DEBUG, "Importing object ...", location);

  std::string primary;
  if (XmlTools::getAttribute(elem, kPrimary, primary) != OK) {
    logTrace(WARNING, std::string("Failed to get ") + kPrimary + " attribut of " + kEcu + " node", location);
  } else if (primary == "1") {
    isPrimary = YES;
  } else if (primary == "0") {
    isPrimary = NO;
  }

  readOptional(elem, kIea, ieaCode, location);
  readOptional(elem, kHard, hardRef, location);
  readOptional(elem, kSoft, software.ref, location);
  DOMElement* fsaveElem = nullptr;
  if (XmlTools::getChildElementByTagName(elem, kFsave, fsaveElem) != OK) {
    logTrace(WARNING, std::string("Failed to retrieve ") + kFsave + " node", location);
  } else {
    std::string fsave;
    for (const auto& piece : kFsavePieces) {
      std::string value;
      if (XmlTools::getAttribute(fsaveElem, piece.name, value) != OK) {
        logTrace(INFORMATION, std::string("Empty attribute: ") + piece.name, location);
        continue;
      }
      fsave += value;
    }
    software.fsave = fsave;
  }
  readOptional(elem, kPartNumber, partNumber, location);

  DOMElement* upgradeElem = nullptr;
  Upgrade* fresh = nullptr;
  if (XmlTools::getChildElementByTagName(elem, kTelecoding, upgradeElem) == OK) {
    logTrace(INFORMATION, "Upgrade type is: Telecoding", location);
    fresh = new Telecoding();
  } else if (XmlTools::getChildElementByTagName(elem, kDownload, upgradeElem) == OK) {
    logTrace(INFORMATION, "Upgrade type is: Download", location);
    fresh = new Download();
  } else {
    logTrace(WARNING, std::string("Failed to retrieve ") + kTelecoding + " or " + kDownload + " node", location);
  }
  if (fresh != nullptr) {
    setUpgrade(fresh);
    const long code = fresh->importFromXml(upgradeElem);
    if (code != OK) {
      // Data that failed its import (a missing or wrong digest among others) never reaches a
      // caller through getUpgrade.
      logTrace(ERROR, "Error importing Upgrade: " + idefName(code), location);
      setUpgrade(nullptr);
      return code;
    }
  }
  logTrace(DEBUG, "Object imported successfully", location);
  return OK;
}

}  // namespace VLR
