#include "framework/FrameBuilder.h"

#include "api/VLR_Types.h"
#include "framework/BusinessContainer.h"
#include "framework/InternalAccess.h"
#include "platform/Log.h"
#include "platform/UserSign.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

long FrameBuilder::appendRecord(BusinessContainer& record, DOMElement* parent, DOMDocument* doc,
                                const std::string& exportFailed, const std::string& attachFailed,
                                const std::string& location) {
  DOMElement* elem = nullptr;
  if (InternalAccess::exportToXml(record, elem, doc) != OK) {
    logTrace(ERROR, exportFailed, location);
    return FAILED;
  }
  if (XmlTools::appendChild(elem, parent) != OK) {
    logTrace(ERROR, attachFailed, location);
    return FAILED;
  }
  return OK;
}

void FrameBuilder::appendUser(DOMElement* parent, const std::string& parentName, DOMDocument* doc,
                              const std::string& location) {
  DOMElement* user = nullptr;
  DOMElement* id = nullptr;
  if (XmlTools::addElement("USER", "", user, doc) != OK) {
    logTrace(ERROR, "Failed to create <USER> node", location);
  } else if (XmlTools::addElement("ID", tools::UserSign::getUserId(), id, doc) != OK) {
    logTrace(ERROR, "Failed to create <ID> node", location);
  } else if (XmlTools::appendChild(id, user) != OK) {
    logTrace(ERROR, "Error attaching <ID> node to <USER> node", location);
  } else if (XmlTools::appendChild(user, parent) != OK) {
    logTrace(ERROR, "Error attaching <USER> node to <" + parentName + "> node", location);
  }
}

long FrameBuilder::serialize(tools::XmlParser& parser, std::string& request, std::size_t capacity,
                             const std::string& location) {
  request.clear();
  request.reserve(capacity);
  if (parser.write(request) != OK) {
    logTrace(ERROR, "Error serializing DOM document to an output XML data stream", location);
    return FAILED;
  }
  logTrace(INFORMATION, "Object serialized successfully to an output XML data stream", location);
  logTrace(DEBUG, "Output XML data stream: " + request, location);
  return OK;
}

}  // namespace VLR
