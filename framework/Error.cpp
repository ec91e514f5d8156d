#include "framework/Error.h"

#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

Error::Error() = default;

Error::~Error() = default;

std::string Error::dump() const { return "\r\nCode: " + code + "\r\nComment: " + comment + "\r\nLevel: " + level; }

std::string Error::getCode() const { return code; }

std::string Error::getComment() const { return comment; }

std::string Error::getLevel() const { return level; }

std::string Error::getDate() const { return date; }

void Error::setCode(const std::string& value) { code = value; }

void Error::setComment(const std::string& value) { comment = value; }

void Error::setLevel(const std::string& value) { level = value; }

long Error::importFromXml(const DOMElement* elem) {
  const std::string location = "Error::importFromXml";
  logTrace(DEBUG, "Importing object ...", location);
  code.clear();
  comment.clear();
  level.clear();
  date.clear();

  DOMElement* codeElem = nullptr;
  if (XmlTools::getElementByTagName(elem, "CODE", codeElem) != OK) {
    logTrace(ERROR, "Failed to retrieve <CODE> node", location);
    return FAILED;
  }
  if (XmlTools::getAttribute(codeElem, "valeur", code) != OK) {
    logTrace(ERROR, "Failed to obtain error code", location);
    return FAILED;
  }

  DOMElement* commentElem = nullptr;
  if (XmlTools::getElementByTagName(codeElem, "COMMENT", commentElem) != OK) {
    logTrace(ERROR, "Failed to retrieve <COMMENT> node", location);
    return FAILED;
  }
  if (XmlTools::getElementValue(commentElem, comment) == FAILED) {
    logTrace(WARNING, "Failed to retrieve COMMENT node value", location);
  }

  DOMElement* levelElem = nullptr;
  if (XmlTools::getElementByTagName(codeElem, "LEVEL", levelElem) != OK) {
    logTrace(ERROR, "Failed to retrieve LEVEL node", location);
    return FAILED;
  }
  if (XmlTools::getElementValue(levelElem, level) == FAILED) {
    logTrace(ERROR, "Failed to retrieve LEVEL node value", location);
    return FAILED;
  }

  // The verdict's date is the return element's own child, never one inside "CODE".
  DOMElement* dateElem = nullptr;
  if (XmlTools::getChildElementByTagName(elem, "DATE", dateElem) != OK) {
    logTrace(ERROR, "Failed to retrieve <DATE> node", location);
    return FAILED;
  }
  if (XmlTools::getElementValue(dateElem, date) == FAILED) {
    logTrace(ERROR, "Failed to retrieve DATE node value", location);
  }

  logTrace(DEBUG, "Object imported successfully", location);
  return OK;
}

}  // namespace VLR
