#include "model/EcuPartner.h"

#include <utility>

#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

namespace {

const char* const kEcu = "ECU";
const char* const kHard = "HARD";
const char* const kSoft = "SOFT";
const char* const kVersion = "version";
const char* const kIsoCode = "ISO_CODE";
const char* const kRegulationRef = "REGULATION_REFERENCE";

}  // namespace

EcuPartner::EcuPartner(const std::string& ieaCode) : Ecu(ieaCode) {}

EcuPartner::EcuPartner(const EcuPartner& other) = default;

EcuPartner& EcuPartner::operator=(const EcuPartner& other) {
  if (this == &other) return *this;
  Ecu::operator=(other);
  isoCode = other.isoCode;
  hardVersion = other.hardVersion;
  regulationRef = other.regulationRef;
  return *this;
}

EcuPartner::~EcuPartner() = default;

std::string EcuPartner::dump() const {
  return BusinessContainer::dump() + "\n" + Ecu::dump() + "\n" + "\r\nISO code: " + isoCode +
         "\r\nHARD Version: " + hardVersion + "\r\nSOFT Version: " + getSoftVersion() +
         "\r\nRegulation Reference: " + regulationRef;
}

std::string EcuPartner::getIsoCode() const { return isoCode; }

std::string EcuPartner::getHardVersion() const { return hardVersion; }

std::string EcuPartner::getSoftVersion() const { return getSoftwareVersion(); }

std::string EcuPartner::getRegulationRef() const { return regulationRef; }

void EcuPartner::setIsoCode(const std::string& value) { isoCode = value; }

void EcuPartner::setHardVersion(const std::string& value) { hardVersion = value; }

void EcuPartner::setSoftVersion(const std::string& value) { setSoftwareVersion(value); }

void EcuPartner::setRegulationRef(const std::string& value) { regulationRef = value; }

long EcuPartner::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const std::string location = "EcuPartner::exportToXml";
  logTrace(DEBUG, "Exporting object ...", location);
  const long code = Ecu::exportToXml(elem, doc);
  if (code != OK) {
    logTrace(ERROR, "Error exporting generic ECU: " + idefName(code), location);
    return code;
  }
  const std::pair<const char*, std::string> versions[] = {{kHard, hardVersion}, {kSoft, getSoftVersion()}};
  for (const auto& version : versions) {
    DOMElement* child = nullptr;
    if (XmlTools::getChildElementByTagName(elem, version.first, child) != OK) {
      logTrace(WARNING, std::string("Failed to retrieve <") + version.first + "> node", location);
      continue;
    }
    if (XmlTools::addAttribute(kVersion, version.second, child, doc) != OK) {
      logTrace(ERROR, std::string("Failed to add <") + kVersion + "> attribute to <" + version.first + "> node",
               location);
      return FAILED;
    }
  }
  const std::pair<const char*, const std::string*> children[] = {{kIsoCode, &isoCode},
                                                                 {kRegulationRef, &regulationRef}};
  for (const auto& child : children) {
    DOMElement* childElem = nullptr;
    if (XmlTools::addElement(child.first, *child.second, childElem, doc) != OK) {
      logTrace(ERROR, std::string("Failed to create <") + child.first + "> node", location);
      return FAILED;
    }
    if (XmlTools::appendChild(childElem, elem) != OK) {
      logTrace(ERROR, std::string("Error attaching <") + child.first + "> node to <" + kEcu + "> node", location);
      return FAILED;
    }
  }
  logTrace(DEBUG, "Object exported successfully", location);
  return OK;
}

long EcuPartner::importFromXml(const DOMElement* elem) {
  const std::string location = "EcuPartner::importFromXml";
  logTrace(DEBUG, "Importing object ...", location);
  const long code = Ecu::importFromXml(elem);
  if (code != OK) {
    logTrace(ERROR, "Error importing generic ECU: " + idefName(code), location);
    return code;
  }
  for (const char* name : {kHard, kSoft}) {
    const bool hard = std::string(name) == kHard;
    DOMElement* child = nullptr;
    if (XmlTools::getChildElementByTagName(elem, name, child) != OK) {
      logTrace(WARNING, std::string("Failed to retrieve <") + name + "> node", location);
      continue;
    }
    std::string version;
    if (XmlTools::getAttribute(child, kVersion, version) != OK) {
      logTrace(WARNING, std::string("Failed to get '") + kVersion + "' attribut of <" + name + "> node", location);
      continue;
    }
    if (hard) {
      hardVersion = version;
    } else {
      setSoftwareVersion(version);
    }
  }
  const std::pair<const char*, std::string*> children[] = {{kIsoCode, &isoCode}, {kRegulationRef, &regulationRef}};
  for (const auto& child : children) {
    DOMElement* childElem = nullptr;
    if (XmlTools::getChildElementByTagName(elem, child.first, childElem) != OK) {
      logTrace(WARNING, std::string("Failed to retrieve <") + child.first + "> node", location);
      continue;
    }
    std::string value;
    if (XmlTools::getElementValue(childElem, value) != OK) {
      logTrace(INFORMATION, std::string("Empty node: ") + child.first, location);
      continue;
    }
    *child.second = value;
  }
  logTrace(DEBUG, "Object imported successfully", location);
  return OK;
}

}  // namespace VLR
