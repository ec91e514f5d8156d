#include "connected/ConnectedLowLevelAck.h"

#include "api/VLR_Types.h"
#include "framework/InternalAccess.h"
#include "platform/Log.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

namespace {
const char* const kLocation = "ConnectedLowLevelAck::writeToBuffer";
const std::size_t kRequestCapacity = 2048;
}  // namespace

using tools::XmlTools;

ConnectedLowLevelAck::ConnectedLowLevelAck(const Token& token, const std::string& returnCode)
    : LowLevelAcknowledgement(token, returnCode), Connected(), parser(new tools::XmlParser()) {}

ConnectedLowLevelAck::~ConnectedLowLevelAck() = default;

long ConnectedLowLevelAck::writeToBuffer(std::string& request) {
  logTrace(DEBUG, "Exporting object ...", kLocation);
  request.clear();
  if (parser->init("VELORA") != OK) {
    logTrace(ERROR, "Failed to initialize XML Parser", kLocation);
    return FAILED;
  }
  DOMDocument* doc = parser->getDocument();
  DOMElement* root = parser->getRootElement();

  Token token(_token);
  DOMElement* elem = nullptr;
  if (InternalAccess::exportToXml(token, elem, doc) != OK) {
    logTrace(ERROR, "Error exporting Token", kLocation);
    return FAILED;
  }
  if (XmlTools::appendChild(elem, root) != OK) {
    logTrace(ERROR, "Error attaching JETON node", kLocation);
    return FAILED;
  }
  const struct {
    const char* name;
    const std::string& value;
  } items[] = {{"CODE_RETOUR", _returnCode}, {"DATE", _date}};
  for (const auto& item : items) {
    elem = nullptr;
    if (XmlTools::addElement(item.name, item.value, elem, doc) != OK) {
      logTrace(ERROR, std::string("Failed to create ") + item.name + " node", kLocation);
      return FAILED;
    }
    if (XmlTools::appendChild(elem, root) != OK) {
      logTrace(ERROR, std::string("Error attaching ") + item.name + " node to VELORA node", kLocation);
      return FAILED;
    }
  }
  request.reserve(kRequestCapacity);
  if (parser->write(request) != OK) {
    logTrace(ERROR, "Error serializing DOM document to an output XML data stream", kLocation);
    return FAILED;
  }
  logTrace(INFORMATION, "DOM document serialized successfully to an output XML data stream", kLocation);
  logTrace(DEBUG, "Output XML data stream: " + request, kLocation);
  logTrace(DEBUG, "Object exported successfully", kLocation);
  return OK;
}

long ConnectedLowLevelAck::loadFromBuffer(const std::string&) { return NA; }

}  // namespace VLR
