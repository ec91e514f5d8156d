#include "model/Telecoding.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "platform/Checksum.h"
#include "platform/Log.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

namespace {

const char* const kData = "DATA";
const char* const kDote = "DOTE";
const char* const kSignature = "SIGNATURE";
const char* const kMnemonics = "nb_mnemo";
const char* const kMajorVersion = "version_maj";

}  // namespace

Telecoding::Telecoding() = default;

Telecoding::~Telecoding() = default;

long Telecoding::exportToXml(DOMElement*&, DOMDocument*&) { return NOT_RELEVENT; }

long Telecoding::importFromXml(const DOMElement* elem) {
  const std::string location = "Telecoding::importFromXml";
  logTrace(DEBUG, "Importing Object ...", location);

  DOMElement* dataElem = nullptr;
  if (XmlTools::getChildElementByTagName(elem, kData, dataElem) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kData + " node", location);
    return FAILED;
  }
  std::string text;
  if (XmlTools::getElementValue(dataElem, text) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kData + " node value", location);
    return FAILED;
  }
  data = text;
  if (XmlTools::getAttribute(dataElem, kMnemonics, text) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kMnemonics + " attribute from " + kData + " node", location);
    return FAILED;
  }
  if (!fromString(text, mnemonicNumber)) {
    logTrace(ERROR, "Failed to convert Mnemonic Number: " + text, location);
    return FAILED;
  }

  DOMElement* doteElem = nullptr;
  if (XmlTools::getChildElementByTagName(elem, kDote, doteElem) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kDote + " node", location);
    return FAILED;
  }
  if (XmlTools::getElementValue(doteElem, text) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kDote + " node value", location);
    return FAILED;
  }
  doteReference = text;
  if (XmlTools::getAttribute(doteElem, kMajorVersion, text) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kMajorVersion + " attribute from " + kDote + " node",
             location);
    return FAILED;
  }
  doteVersion = text;

  DOMElement* signatureElem = nullptr;
  if (XmlTools::getChildElementByTagName(elem, kSignature, signatureElem) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve <") + kSignature + "> node", location);
    return FAILED;
  }
  if (XmlTools::getElementValue(signatureElem, text) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve <") + kSignature + "> node value", location);
    return FAILED;
  }
  signature = text;

  const long code = verifySignature();
  if (code == OK) logTrace(DEBUG, "Object imported successfully", location);
  return code;
}

long Telecoding::verifySignature() {
  const std::string location = "Telecoding::verifySignature";
  logTrace(DEBUG, "Validating signature ...", location);
  std::string digest;
  tools::MD5::getStringSignature(data, digest);
  // An empty signature never matches: the digest of any text has 32 digits.
  if (!digest.empty() && digest == signature) {
    logTrace(INFORMATION, "Signature validated successfully: <" + signature + ">", location);
    return OK;
  }
  logTrace(ERROR, "Error validating signature: CORVEX <" + signature + "> | VELORA <" + digest + ">", location);
  return NOT_CERTIFIED;
}

std::string Telecoding::dump() const {
  return "\r\nTelecoding\r\n-------------- \r\nData: " + data + "\r\nSignature: " + signature +
         "\r\nDOTE Reference: " + doteReference + "\r\nDOTE Version: " + doteVersion +
         "\r\nMnemonic Number: " + toString(mnemonicNumber) + "\r\nLocal File Name: " + toString(localFileName);
}

std::string Telecoding::getData() const { return data; }

std::string Telecoding::getDoteReference() const { return doteReference; }

std::string Telecoding::getDoteVersion() const { return doteVersion; }

unsigned long Telecoding::getMnemonicNumber() const { return mnemonicNumber; }

std::string Telecoding::getLocalFileName() const { return localFileName; }

void Telecoding::setData(const std::string& value) { data = value; }

void Telecoding::setMnemonicNumber(unsigned long value) { mnemonicNumber = value; }

void Telecoding::setLocalFileName(const std::string& value) { localFileName = value; }

}  // namespace VLR
