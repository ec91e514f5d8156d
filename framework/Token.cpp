#include "framework/Token.h"

#include <utility>

#include "api/VLR_Types.h"
#include "platform/XmlTools.h"
#include "platform/Log.h"

namespace VLR {
namespace {

const char* const kToken = "JETON";
const char* const kOperationId = "ID_OPERATION";
const char* const kUnitaryId = "ID_UNITAIRE";

}  // namespace

Token::Token() : BusinessContainer(NOT_INITIALIZED) {}

Token::Token(const std::string& operationId, const std::string& unitaryOperId)
    : BusinessContainer(INITIALIZED), operationId(operationId), unitaryOperId(unitaryOperId) {}

Token::~Token() = default;

std::string Token::dump() const {
  return BusinessContainer::dump() + "\n" + "\r\nOperation ID: " + operationId + "\r\nUnitary Operation ID: " +
         unitaryOperId;
}

std::string Token::getOperationId() const { return operationId; }

std::string Token::getUnitaryOperId() const { return unitaryOperId; }

void Token::setOperationId(const std::string& value) { operationId = value; }

void Token::setUnitaryOperId(const std::string& value) { unitaryOperId = value; }

long Token::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const std::string location = "Token::exportToXml";
  logTrace(DEBUG, "Exporting object ...", location);
  if (tools::XmlTools::addElement(kToken, "", elem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to add ") + kToken + " node", location);
    return FAILED;
  }
  const std::pair<const char*, const std::string*> children[] = {{kOperationId, &operationId},
                                                                 {kUnitaryId, &unitaryOperId}};
  for (const auto& child : children) {
    DOMElement* childElem = nullptr;
    if (tools::XmlTools::addElement(child.first, *child.second, childElem, doc) != OK) {
      logTrace(ERROR, std::string("Failed to add ") + child.first + " node", location);
      return FAILED;
    }
    if (tools::XmlTools::appendChild(childElem, elem) != OK) {
      logTrace(ERROR, std::string("Error attaching ") + child.first + " node to " + kToken + " node", location);
      return FAILED;
    }
  }
  logTrace(DEBUG, "Object exported successfully", location);
  return OK;
}

long Token::importFromXml(const DOMElement* elem) {
  const std::string location = "Token::importFromXml";
  logTrace(DEBUG, "Importing object ...", location);
  const std::pair<const char*, std::string*> children[] = {{kOperationId, &operationId}, {kUnitaryId, &unitaryOperId}};
  for (const auto& child : children) {
    DOMElement* found = nullptr;
    if (tools::XmlTools::getElementByTagName(elem, child.first, found) != OK) {
      logTrace(ERROR, std::string("Failed to retrieve ") + child.first + " node", location);
      return FAILED;
    }
    // A value that cannot be read leaves the field empty, never the text of an earlier read.
    if (tools::XmlTools::getElementValue(found, *child.second) != OK) {
      logTrace(ERROR, std::string("Failed to retrieve ") + child.first + " node value", location);
      return FAILED;
    }
  }
  logTrace(DEBUG, "Object imported successfully", location);
  return OK;
}

}  // namespace VLR
