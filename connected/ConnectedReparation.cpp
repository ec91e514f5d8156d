#include "connected/ConnectedReparation.h"

#include <memory>
#include <new>

#include "api/Conversions.h"
#include "api/GlobalConstants.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/FailedConnected.h"
#include "basket/LocalLowLevelAck.h"
#include "connected/ConnectedLowLevelAck.h"
#include "connected/DownloadAnswer.h"
#include "connected/OrderSequence.h"
#include "framework/Exchange.h"
#include "framework/FrameBuilder.h"
#include "framework/InternalAccess.h"
#include "identity/Pdv.h"
#include "identity/Tool.h"
#include "model/Download.h"
#include "model/Ecu.h"
#include "model/EcuPartner.h"
#include "model/Telecoding.h"
#include "model/Vehicle.h"
#include "platform/Config.h"
#include "platform/HttpComManager.h"
#include "platform/HttpConnection.h"
#include "platform/Log.h"
#include "platform/StringKit.h"
#include "platform/UserSign.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

namespace {

using tools::XmlTools;

const char* const kExecute = "ConnectedReparation::execute";
const char* const kAckService = "S01Action.do";
const char* const kOrdersService = "S06Action.do";
const char* const kDownloadService = "S04Action.do";
const char* const kDownloadBddService = "S04BDDAction.do";
const char* const kRoot = "VELORA";
const char* const kOrdersRoot = "ORDERS";

const long kMaxRefreshes = 3;
const unsigned long kBasketThreshold = 2048UL;
const std::size_t kResponseCapacity = 0x80000;
const std::size_t kRequestCapacity = 32768;
const std::size_t kAckAnswerCapacity = 1024;
const std::size_t kOrdersCapacity = 32768;

void trace(long level, const std::string& message, const char* location) { logTrace(level, message, location); }

bool isDownloadService(const std::string& service) {
  return service == kDownloadService || service == kDownloadBddService;
}

ExchangeLog exchangeLog(const char* sendFailed, bool logResponse) {
  ExchangeLog log;
  log.sendFailed = sendFailed;
  log.response = logResponse;
  return log;
}

// The text of the element named name below root into value ("" when absent or unreadable).
void readOptional(const DOMElement* root, const std::string& name, std::string& value, const char* location) {
  value.clear();
  DOMElement* elem = nullptr;
  if (XmlTools::getElementByTagName(root, name, elem) != OK) {
    trace(WARNING, "Failed to retrieve " + name + " node", location);
    return;
  }
  if (XmlTools::getElementValue(elem, value) == FAILED) {
    trace(WARNING, "Failed to retrieve " + name + " node value", location);
  }
}

// Keeps the outermost run's refresh count and token apart from the repeated runs it starts:
// each call of execute starts from no refresh and no token, so that nothing of an earlier
// call's answer is acknowledged or sent again.
class RunScope {
 public:
  RunScope(int& depth, long& count, Token& token) : depth_(depth) {
    if (depth_++ == 0) {
      count = 0;
      token = Token();
    }
  }
  ~RunScope() { --depth_; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  int& depth_;
};

}  // namespace

ConnectedReparation::ConnectedReparation(const char* const& serviceId)
    : Reparation(serviceId),
      Connected(),
      pdv(new Pdv()),
      lowLevelAck(nullptr),
      parser(new tools::XmlParser()),
      httpConnection(nullptr),
      nextAction(),
      fileUris(),
      ordersIndicator(NO),
      orderSequence(nullptr),
      refreshCount_(0),
      runDepth_(0) {}

ConnectedReparation::~ConnectedReparation() {
  delete orderSequence;
  delete parser;
  delete lowLevelAck;
  delete pdv;
}

// ---------------------------------------------------------------------------------------------
// Driver

long ConnectedReparation::_execute() {
  RunScope scope(runDepth_, refreshCount_, token);
  return run();
}

long ConnectedReparation::run() {
  const std::string service = getServiceId();
  trace(INFORMATION, "Executing operation <" + service + "> ...", kExecute);

  long rc = InternalAccess::loadFromFile(*tool, "");
  if (rc != OK) {
    trace(ERROR, "Error loading Tool information: " + idefName(rc), kExecute);
    saveConnectedFailed(rc);
    return rc;
  }

  com::HttpComManager::init();
  httpConnection = com::HttpComManager::getConnection();
  if (httpConnection == nullptr) {
    trace(ERROR, "Failed to get HTTP connection", kExecute);
    saveConnectedFailed(FAILED);
    return NO_CONNECTION;
  }

  std::string user, signature;
  user.reserve(64);
  signature.reserve(32);
  if (tools::UserSign::init(tool->getBrand()) != OK || tools::UserSign::getUserSignature(user, signature) != OK) {
    trace(ERROR, "Failed to obtain user signature", kExecute);
    saveConnectedFailed(NO_SIGNATURE);
    return NO_SIGNATURE;
  }
  httpConnection->setUser(user, signature);

  std::string activated = "YES";
  if (config::Config::getConfigParameter("pdv::activated", activated) != OK) {
    trace(WARNING, "Parameter <pdv::activated> is not specified, defaulting to 'YES'", kExecute);
  }
  const bool pdvActivated = activated == "YES";
  if (pdvActivated) {
    rc = pdv->loadPass(httpConnection, error);
    if (rc != OK) {
      trace(ERROR, "Error retrieving PDV information", kExecute);
      saveConnectedFailed(rc);
      return identityFailure(rc);
    }
  } else {
    trace(INFORMATION, "Using VELORA without PDV information", kExecute);
  }
  rc = tool->loadDllVersion(httpConnection, error);
  if (rc != OK) {
    trace(ERROR, "Error retrieving DLL version: " + idefName(rc), kExecute);
    saveConnectedFailed(rc);
    return identityFailure(rc);
  }

  {
    Basket basket;
    if (basket.getBasketSize() > kBasketThreshold) {
      basket.setTest(getTest());
      if (basket.execute() != OK) trace(WARNING, "Error sending Basket data", kExecute);
    }
  }

  std::string request;
  if (writeToBuffer(request) != OK) {
    trace(ERROR, "Error serializing Connected Reparation", kExecute);
    saveConnectedFailed(ERROR_XML_WRITE);
    return ERROR_XML_WRITE;
  }
  Exchange exchange(httpConnection, service, kExecute, exchangeLog("Error sending request: ", true));
  rc = exchange.post(request, kResponseCapacity);
  if (rc != OK) {
    saveConnectedFailed(rc);
    return rc;
  }
  const std::string& response = exchange.getResponse();
  rc = loadFromBuffer(response);
  if (rc != OK) {
    trace(ERROR, "Error parsing XML frame: " + response, kExecute);
    trace(WARNING, "Failed to parse XML stream, converting non ASCII caracters ...", kExecute);
    std::string ascii;
    ascii.reserve(kResponseCapacity);
    tools::convertToAscii(response, "?", ascii);
    trace(INFORMATION, "Retrying to parse XML stream ...", kExecute);
    rc = loadFromBuffer(ascii);
    if (rc != OK) {
      trace(ERROR, "Error deserializing object: " + idefName(rc), kExecute);
      if (!token.getOperationId().empty()) {
        sendLowLevelAck(rc == NOT_CERTIFIED ? "TDD889" : "TDS996");
      } else {
        saveConnectedFailed(rc);
      }
      return rc;
    }
  }
  trace(INFORMATION,
        "RESPONSE <" + service + "> imported successfully, Operation ID = <" + token.getOperationId() + ">", kExecute);

  const std::string code = error.getCode();
  if (pdvActivated && (code == "MSS060" || code == "MSS081")) {
    trace(INFORMATION, "Incorrect PDV ID or version, reinitializing PDV information ...", kExecute);
    return refresh(true);
  }
  if (code == "MSD882") {
    trace(INFORMATION, "Incorrect VELORA version, reinitializing VELORA information ...", kExecute);
    return refresh(false);
  }

  sendLowLevelAck("000000");
  trace(INFORMATION, "Operation <" + service + "> executed successfully", kExecute);

  if (ordersIndicator == YES) retrieveManagementOrders();

  if (isDownloadService(nextAction) && getUpgadeType() == DOWNLOAD) {
    rc = getDownload();
    if (rc != OK) rc = getDownload();
    if (rc != OK) return rc;
  }
  // The dump is long: it is built only for a log that writes it.
  if (log::Log::getTraceLevel() <= DEBUG) trace(DEBUG, "Dump: \n" + dump(), kExecute);
  state = EXECUTED;
  return OK;
}

long ConnectedReparation::identityFailure(long code) {
  state = EXECUTED;
  // Only a refusal is a verdict for the caller; a check that failed after an acceptance (or
  // without any answer) reports its own code.
  if (!error.getCode().empty() && error.getLevel() == "E") return OK;
  return code;
}

long ConnectedReparation::refresh(bool pdvRefresh) {
  ++refreshCount_;
  trace(DEBUG, "Retry N\xb0" + toString(refreshCount_), kExecute);
  if (refreshCount_ > kMaxRefreshes) {
    if (pdvRefresh) {
      trace(WARNING, "Max number of retries exceeded:" + toString(refreshCount_), kExecute);
    } else {
      trace(WARNING, "Max number of retries (" + toString(kMaxRefreshes) + ") exceeded: " + toString(refreshCount_),
            kExecute);
    }
  } else {
    const std::string askingCode = error.getCode();
    const Token answered = token;
    token.setOperationId("");
    token.setUnitaryOperId("");
    const long rc = pdvRefresh ? pdv->initPass(httpConnection, error) : tool->initDllVersion(httpConnection, error);
    if (rc == OK && error.getLevel() != "E") return _execute();
    trace(ERROR, pdvRefresh ? "Error retrieving PDV information" : "Error retrieving DLL version", kExecute);
    // The acknowledgement belongs to the answer that asked for the refresh.
    token = answered;
    if (rc != OK && error.getLevel() != "E") {
      sendLowLevelAck(askingCode);
      return rc;
    }
  }
  sendLowLevelAck(error.getCode());
  state = EXECUTED;
  return OK;
}

long ConnectedReparation::saveConnectedFailed(long code) {
  const char* const location = "ConnectedReparation::saveConnectedFailed";
  trace(DEBUG, "Saving error information ...", location);
  if (Basket::isMaxSizeExceeded() == TRUE) {
    trace(ERROR, "Basket disk quota exeeded", location);
    return DISK_QUOTA_EXCEEDED;
  }
  Operation* self = this;
  std::unique_ptr<FailedConnected> snapshot(new (std::nothrow) FailedConnected(code, self));
  if (!snapshot) {
    trace(WARNING, "Error allocating memory for FailedConnected object", location);
    return FAILED;
  }
  const long rc = snapshot->saveErrorData();
  if (rc != OK) {
    trace(WARNING, "Failed to save error data: " + idefName(rc), location);
    return rc;
  }
  trace(INFORMATION, " saved successfully", location);
  return OK;
}

// ---------------------------------------------------------------------------------------------
// Request and answer

long ConnectedReparation::writeToBuffer(std::string& request) {
  const char* const location = "ConnectedReparation::writeToBuffer";
  trace(DEBUG, "Writing object to buffer ...", location);
  request.clear();
  if (parser->init(kRoot) != OK) {
    trace(ERROR, "Failed to initialize XML Parser", location);
    return ERROR_XML_INITIALIZE;
  }
  DOMDocument* doc = parser->getDocument();
  DOMElement* root = parser->getRootElement();

  if (details.getState() != NOT_INITIALIZED) {
    const struct {
      const char* name;
      const char* value;
    } attributes[] = {{"version", "1"},
                      {"hybridation", details.isHybrid() == YES ? "yes" : "no"},
                      {"test", details.isTest() == YES ? "yes" : "no"}};
    for (const auto& attribute : attributes) {
      if (XmlTools::addAttribute(attribute.name, attribute.value, root, doc) != OK) {
        trace(ERROR, std::string("Failed to add ") + attribute.name + " attribute to " + kRoot + " node", location);
        return FAILED;
      }
    }
  }
  if (FrameBuilder::appendRecord(token, root, doc, "Error exporting Token", "Error attaching JETON node", location) !=
      OK) {
    return FAILED;
  }

  // The user's identifier is a courtesy to the server: its failures never stop the frame.
  FrameBuilder::appendUser(root, "VELORA", doc, location);

  if (pdv != nullptr && FrameBuilder::appendRecord(*pdv, root, doc, "Error exporting Pdv", "Error attaching <PDV> node",
                                                   location) != OK) {
    return FAILED;
  }
  if (FrameBuilder::appendRecord(details, root, doc, "Error exporting Details", "Error attaching <DETAIL> node",
                                 location) != OK) {
    return FAILED;
  }
  if (tool != nullptr && FrameBuilder::appendRecord(*tool, root, doc, "Error exporting Tool",
                                                    "Error attaching <TOOL> node", location) != OK) {
    return FAILED;
  }
  if (vehicle != nullptr && FrameBuilder::appendRecord(*vehicle, root, doc, "Error exporting Vehicle",
                                                       "Error attaching <VEHICLE> node", location) != OK) {
    return FAILED;
  }
  return FrameBuilder::serialize(*parser, request, kRequestCapacity, location);
}

long ConnectedReparation::loadFromBuffer(const std::string& response) {
  const char* const location = "ConnectedReparation::loadFromBuffer";
  trace(DEBUG, "Input XML data stream: " + response, location);
  if (parser->parse(response) != OK) {
    trace(ERROR, "Error parsing input XML data stream", location);
    return ERROR_XML_PARSE;
  }
  trace(DEBUG, "Input XML data stream parsed successfully", location);
  const DOMElement* root = parser->getRootElement();
  std::string name;
  XmlTools::getElementName(root, name);
  if (name != kRoot) {
    trace(ERROR, "Root tag name <" + name + "> is different from " + kRoot, location);
    return FAILED;
  }

  DOMElement* elem = nullptr;
  if (XmlTools::getElementByTagName(root, "JETON", elem) == OK) {
    InternalAccess::importFromXml(token, elem);
  } else {
    trace(ERROR, "Failed to retrieve JETON node", location);
  }
  if (XmlTools::getElementByTagName(root, "VEHICULE", elem) != OK) {
    trace(ERROR, "Failed to retrieve VEHICULE node", location);
    return FAILED;
  }
  if (InternalAccess::importFromXml(*vehicle, elem) == NOT_CERTIFIED) {
    trace(ERROR, "Integrity error: " + idefName(NOT_CERTIFIED), location);
    return NOT_CERTIFIED;
  }
  if (XmlTools::getElementByTagName(root, "RETOUR", elem) != OK) {
    trace(ERROR, "Failed to retrieve RETOUR node", location);
    return FAILED;
  }
  error.importFromXml(elem);

  readOptional(root, "NEXT_ACTION", nextAction, location);
  trace(DEBUG, "Next action: " + nextAction, location);
  std::string orders;
  readOptional(root, "ORDERS", orders, location);
  if (orders == "YES") {
    ordersIndicator = YES;
  } else if (orders == "NO") {
    ordersIndicator = NO;
  } else {
    trace(WARNING, "Wrong or missing order indicator", location);
  }
  trace(DEBUG, "Orders: " + idefName(ordersIndicator), location);
  trace(INFORMATION, "Object loaded successfully from an input XML data stream", location);
  return OK;
}

// ---------------------------------------------------------------------------------------------
// Setters

long ConnectedReparation::setVehicle(const std::string& aVin) {
  const char* const location = "ConnectedReparation::setVehicle";
  trace(DEBUG, "aVin=<" + aVin + ">", location);
  vehicle->setVin(aVin);
  vehicle->setState(INITIALIZED);
  trace(INFORMATION, "Vehicle <" + aVin + "> set successfully", location);
  return OK;
}

long ConnectedReparation::setPrimaryEcu(const std::string& aIeaCode, const std::string& aHardRef,
                                        const std::string& aSoftRef, const std::string& aFsave) {
  trace(DEBUG,
        "aIeaCode=<" + aIeaCode + "> | aHardRef=<" + aHardRef + "> | aSoftRef=<" + aSoftRef + "> | aFsave=<" + aFsave +
            ">",
        "ConnectedReparation::setPrimaryEcu");
  vehicle->addEcu(YES, aIeaCode, aHardRef, aSoftRef, aFsave);
  return OK;
}

long ConnectedReparation::addEcu(const std::string& aIeaCode, const std::string& aHardRef, const std::string& aSoftRef,
                                 const std::string& aFsave) {
  trace(DEBUG,
        "aIeaCode=<" + aIeaCode + "> | aHardRef=<" + aHardRef + "> | aSoftRef=<" + aSoftRef + "> | aFsave=<" + aFsave +
            ">",
        "ConnectedReparation::addEcu");
  vehicle->addEcu(NO, aIeaCode, aHardRef, aSoftRef, aFsave);
  return OK;
}

long ConnectedReparation::addEcu(long aIsPrimary, const std::string& aIeaCode, const std::string& aHardRef,
                                 const std::string& aSoftRef, const std::string& aFsave) {
  trace(DEBUG,
        "aIsPrimary=<" + toString(aIsPrimary) + "> | aIeaCode=<" + aIeaCode + "> | aHardRef=<" + aHardRef +
            "> | aSoftRef=<" + aSoftRef + "> | aFsave=<" + aFsave + ">",
        "ConnectedReparation::addEcu");
  vehicle->addEcu(aIsPrimary, aIeaCode, aHardRef, aSoftRef, aFsave);
  return OK;
}

long ConnectedReparation::setPrimaryEcu(const std::string& aIeaCode, const std::string& aPartNumber) {
  trace(DEBUG, "aIeaCode = <" + aIeaCode + "> | aPartNumber = <" + aPartNumber + ">",
        "ConnectedReparation::setPrimaryEcu");
  vehicle->addEcu(YES, aIeaCode, aPartNumber);
  return OK;
}

long ConnectedReparation::setPrimaryEcuPartner(const std::string& aIeaCode, const std::string& aIsoCode,
                                               const std::string& aHardReference, const std::string& aHardVersion,
                                               const std::string& aSoftReference, const std::string& aSoftVersion,
                                               const std::string& aRegulationReference) {
  trace(DEBUG,
        "aIeaCode = <" + aIeaCode + "> | aIsoCode = <" + aIsoCode + "> | aHardReference = <" + aHardReference +
            "> | aHardVersion = <" + aHardVersion + "> | aSoftReference = <" + aSoftReference + "> | aSoftVersion = <" +
            aSoftVersion + "> | aRegulationReference = <" + aRegulationReference + ">",
        "ConnectedReparation::setPrimaryEcuPartner");
  EcuPartner* partner = new EcuPartner(aIeaCode);
  partner->setIsoCode(aIsoCode);
  partner->setHardRef(aHardReference);
  partner->setHardVersion(aHardVersion);
  partner->setSoftRef(aSoftReference);
  partner->setSoftVersion(aSoftVersion);
  partner->setRegulationRef(aRegulationReference);
  vehicle->addEcu(partner);
  return OK;
}

// ---------------------------------------------------------------------------------------------
// Getters

unsigned long ConnectedReparation::getEcusNumber() { return vehicle->getEcusNumber(); }

long ConnectedReparation::finalEcuAt(unsigned long index, const char* location, const Ecu*& ecu) const {
  ecu = nullptr;
  if (vehicle == nullptr) {
    trace(ERROR, "Vehicle object is not initialized", location);
    return NO_INITIALIZATION;
  }
  if (index == 0 || index > vehicle->finalEcus.size()) {
    trace(WARNING, "ECU <" + toString(index) + "> is not available", location);
    return NOT_FOUND;
  }
  ecu = vehicle->finalEcus[index - 1];
  if (ecu == nullptr) {
    trace(ERROR, "ECU <" + toString(index) + "> not found", location);
    return FAILED;
  }
  return OK;
}

long ConnectedReparation::getEcu(long& aIsPrimary, std::string& aIeaCode, std::string& aHardRef, std::string& aSoftRef,
                                 std::string& aFsave, unsigned long aIndex) {
  const char* const location = "ConnectedReparation::getEcu";
  const Ecu* ecu = nullptr;
  const long found = finalEcuAt(aIndex, location, ecu);
  if (found != OK) return found;
  aIsPrimary = ecu->getIsPrimary();
  aIeaCode = ecu->getIeaCode();
  aHardRef = ecu->getHardRef();
  aSoftRef = ecu->getSoftRef();
  aFsave = ecu->getFsave();
  trace(DEBUG,
        "aIsPrimary=<" + toString(aIsPrimary) + "> | aIeaCode=<" + aIeaCode + "> | aHardRef=<" + aHardRef +
            "> | aSoftRef=<" + aSoftRef + "> | aFsave=<" + aFsave + "> | aIndex=<" + toString(aIndex) + ">",
        location);
  return OK;
}

long ConnectedReparation::getEcu(long& aIsPrimary, std::string& aIeaCode, std::string& aPartNumber,
                                 unsigned long aIndex) {
  const char* const location = "ConnectedReparation::getEcu";
  const Ecu* ecu = nullptr;
  const long found = finalEcuAt(aIndex, location, ecu);
  if (found != OK) return found;
  aIsPrimary = ecu->getIsPrimary();
  aIeaCode = ecu->getIeaCode();
  aPartNumber = ecu->getPartNumber();
  trace(DEBUG,
        "aIsPrimary = <" + toString(aIsPrimary) + "> | aIeaCode = <" + aIeaCode + "> | aPartNumber = <" + aPartNumber +
            "> | aIndex=<" + toString(aIndex) + ">",
        location);
  return OK;
}

long ConnectedReparation::getPrimaryEcu(std::string& aIeaCode, std::string& aHardRef, std::string& aSoftRef,
                                        std::string& aFsave) {
  const char* const location = "ConnectedReparation::getPrimaryEcu";
  const unsigned long count = vehicle == nullptr ? 0 : vehicle->finalEcus.size();
  for (unsigned long index = 1; index <= count; ++index) {
    long isPrimary = NO;
    const long rc = getEcu(isPrimary, aIeaCode, aHardRef, aSoftRef, aFsave, index);
    if (rc != OK) return rc;
    if (isPrimary == YES) {
      trace(DEBUG,
            "aIeaCode = <" + aIeaCode + "> | aHardRef = <" + aHardRef + "> | aSoftRef = <" + aSoftRef +
                "> | aFsave = <" + aFsave + ">",
            location);
      return OK;
    }
  }
  trace(WARNING, "Primary ECU not found", location);
  return FAILED;
}

long ConnectedReparation::getPrimaryEcu(std::string& aIeaCode, std::string& aPartNumber) {
  const char* const location = "ConnectedReparation::getPrimaryEcu";
  const unsigned long count = vehicle == nullptr ? 0 : vehicle->finalEcus.size();
  for (unsigned long index = 1; index <= count; ++index) {
    long isPrimary = NO;
    const long rc = getEcu(isPrimary, aIeaCode, aPartNumber, index);
    if (rc != OK) return rc;
    if (isPrimary == YES) {
      trace(DEBUG, "aIeaCode = <" + aIeaCode + "> | aPartNumber = <" + aPartNumber + ">", location);
      return OK;
    }
  }
  trace(WARNING, "Primary ECU not found", location);
  return FAILED;
}

long ConnectedReparation::getPrimaryEcuPartner(std::string& aIeaCode, std::string& aHardRef, std::string& aHardVersion,
                                               std::string& aSoftRef, std::string& aSoftVersion) {
  const char* const location = "ConnectedReparation::getPrimaryEcuPartner";
  if (vehicle == nullptr) {
    trace(ERROR, "Vehicle object is not initialized", location);
    return NO_INITIALIZATION;
  }
  for (std::size_t i = 0; i < vehicle->finalEcus.size(); ++i) {
    const EcuPartner* partner = dynamic_cast<const EcuPartner*>(vehicle->finalEcus[i]);
    if (partner == nullptr) {
      trace(ERROR, "ECU Partner <" + toString(i + 1) + "> not found", location);
      return FAILED;
    }
    if (partner->getIsPrimary() == YES) {
      aIeaCode = partner->getIeaCode();
      aHardRef = partner->getHardRef();
      aHardVersion = partner->getHardVersion();
      aSoftRef = partner->getSoftRef();
      aSoftVersion = partner->getSoftVersion();
      trace(DEBUG,
            "aIeaCode = <" + aIeaCode + "> | aHardRef = <" + aHardRef + "> | aHardVersion = <" + aHardVersion +
                "> | aSoftRef = <" + aSoftRef + "> | aSoftVersion = <" + aSoftVersion + ">",
            location);
      return OK;
    }
  }
  trace(WARNING, "Primary ECU not found", location);
  return FAILED;
}

Ecu* ConnectedReparation::primaryFinalEcu() const {
  if (vehicle == nullptr) return nullptr;
  for (Ecu* ecu : vehicle->finalEcus) {
    if (ecu != nullptr && ecu->getIsPrimary() == YES) return ecu;
  }
  return nullptr;
}

long ConnectedReparation::getTelecoding(std::string& aDote, std::string& aDoteRef, std::string& aDoteVersion,
                                        unsigned long& aMnemoNumber) {
  const char* const location = "ConnectedReparation::getTelecoding";
  if (vehicle == nullptr) {
    trace(ERROR, "Vehicle object is not initialized", location);
    return NOT_INITIALIZED;
  }
  const Ecu* primary = primaryFinalEcu();
  if (primary == nullptr) {
    trace(WARNING, "Did not found a primary ECU", location);
    return NOT_AVAILABLE;
  }
  const Telecoding* telecoding = dynamic_cast<const Telecoding*>(primary->getUpgrade());
  if (telecoding == nullptr) {
    trace(WARNING, "Telecoding is not available", location);
    return NOT_AVAILABLE;
  }
  aDote = telecoding->getData();
  aDoteRef = telecoding->getDoteReference();
  aDoteVersion = telecoding->getDoteVersion();
  aMnemoNumber = telecoding->getMnemonicNumber();
  trace(DEBUG,
        "aDote=<" + aDote + "> | aDoteRef=<" + aDoteRef + "> | aDoteVersion=<" + aDoteVersion + "> | aMnemoNumber=<" +
            toString(aMnemoNumber) + ">",
        location);
  return OK;
}

long ConnectedReparation::getUpgadeType() {
  const char* const location = "ConnectedReparation::getUpgadeType";
  if (vehicle == nullptr) {
    trace(ERROR, "Vehicle object is not initialized", location);
    return NOT_INITIALIZED;
  }
  const Ecu* primary = primaryFinalEcu();
  if (primary == nullptr) {
    trace(WARNING, "Did not found a primary ECU", location);
    return NOT_AVAILABLE;
  }
  const Upgrade* upgrade = primary->getUpgrade();
  if (dynamic_cast<const Download*>(upgrade) != nullptr) {
    trace(DEBUG, "Upgrade type is Download", location);
    return DOWNLOAD;
  }
  if (dynamic_cast<const Telecoding*>(upgrade) != nullptr) {
    trace(DEBUG, "Upgrade type is Telecoding", location);
    return TELECODING;
  }
  trace(WARNING, "Upgrade non available", location);
  return NOT_AVAILABLE;
}

long ConnectedReparation::getDownload(Download*& aDownload) {
  const char* const location = "ConnectedReparation::getDownload";
  aDownload = nullptr;
  if (vehicle == nullptr) {
    trace(WARNING, "Vehicle object is not initialized", location);
    return NO_INITIALIZATION;
  }
  for (Ecu* ecu : vehicle->finalEcus) {
    if (ecu == nullptr) {
      trace(WARNING, "NULL Ecu object", location);
      return FAILED;
    }
    if (ecu->getIsPrimary() != YES) continue;
    aDownload = dynamic_cast<Download*>(ecu->getUpgrade());
    if (aDownload == nullptr) {
      trace(WARNING, "No Download object found for the current operation", location);
      return NOT_FOUND;
    }
    trace(DEBUG, "There is a Download object associated with current operation", location);
    return OK;
  }
  trace(WARNING, "Primary ECU not found", location);
  return NOT_FOUND;
}

unsigned long ConnectedReparation::getFilesNumber(long aFileType) {
  const char* const location = "ConnectedReparation::getFilesNumber";
  trace(DEBUG, "File type: " + idefName(aFileType), location);
  Download* download = nullptr;
  const unsigned long count = getDownload(download) == OK ? download->getFilesNumber(aFileType) : 0;
  trace(INFORMATION, "There is <" + toString(count) + "> file(s) of type <" + idefName(aFileType) + ">", location);
  return count;
}

long ConnectedReparation::getFileValidKey(long aFileType, std::string& aKey) {
  const char* const location = "ConnectedReparation::getFileValidKey";
  trace(DEBUG, "Searching valid key for file type <" + idefName(aFileType) + "> ...", location);
  aKey.clear();
  Download* download = nullptr;
  long rc = getDownload(download);
  if (rc != OK) {
    trace(INFORMATION, "There is no Valid Key for file type <" + idefName(aFileType) + ">", location);
    return rc;
  }
  File* file = nullptr;
  rc = download->getFileByType(aFileType, file);
  if (rc != OK) {
    trace(INFORMATION, "File type <" + idefName(aFileType) + "> not found", location);
    return rc;
  }
  aKey = file->getValidKey();
  trace(INFORMATION, "The Valid Key associated with file type <" + idefName(aFileType) + "> is <" + aKey + ">",
        location);
  return OK;
}

long ConnectedReparation::addUri(const std::string& aDir, const std::string& aFile, long aFileType) {
  const char* const location = "ConnectedReparation::addUri";
  trace(DEBUG, "aDir=<" + aDir + "> | aFile=<" + aFile + "> | aFileType=<" + idefName(aFileType) + ">", location);
  if (aDir.empty() || aFile.empty()) return NO_PATH;
  const auto found = fileUris.find(aFileType);
  if (found != fileUris.end()) {
    trace(WARNING, "URI for file type <" + idefName(aFileType) + "> is already defined: <" + found->second + ">",
          location);
    return FAILED;
  }
  const std::string path = aDir + PATH_SEPARATOR + aFile;
  fileUris.emplace(aFileType, path);
  trace(INFORMATION, "URI for file type <" + idefName(aFileType) + "> defined successfully: <" + path + ">", location);
  return OK;
}

long ConnectedReparation::setUri(const std::string& aDir, const std::string& aFile) {
  trace(DEBUG, "aDir=<" + aDir + "> | aFile=<" + aFile + ">", "ConnectedReparation::setUri");
  return addUri(aDir, aFile, UNDEFINED);
}

std::string ConnectedReparation::dump() {
  std::string text = "\r\nVehicle\r\n-------------- " + vehicle->dump() + "\n";
  text += "\r\nTool\r\n-------------- " + tool->dump() + "\n";
  text += "\r\nPDV\r\n-------------- " + pdv->dump() + "\n";
  text += "\r\nDetails\r\n-------------- " + details.dump() + "\n";
  text += "\r\nJeton\r\n-------------- " + token.dump() + "\n";
  text += "\r\nError\r\n-------------- " + error.dump() + "\n";
  text += "\r\nDownloaded File(s) URI: ";
  for (const auto& entry : fileUris) text += "\r\t\n " + idefName(entry.first) + " : " + entry.second + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------------
// Low-level acknowledgements

long ConnectedReparation::sendLowLevelAck(const std::string& code) {
  const char* const location = "ConnectedReparation::sendLowLevelAck";
  trace(INFORMATION, "Sending low level ACK <" + token.getOperationId() + "> ...", location);
  delete lowLevelAck;
  lowLevelAck = nullptr;
  ConnectedLowLevelAck* ack = new ConnectedLowLevelAck(token, code);
  lowLevelAck = ack;
  std::string request;
  if (InternalAccess::writeToBuffer(*ack, request) != OK) {
    trace(ERROR, "Error serializing low level ACK", location);
    return FAILED;
  }
  trace(DEBUG, "LOW LEVEL ACK: " + request, location);
  ExchangeLog log;
  log.sent = false;
  log.response = false;
  // A missing connection is a post that failed: the acknowledgement is recorded all the same.
  Exchange exchange(httpConnection, kAckService, location, log);
  const long sent = exchange.post(request, kAckAnswerCapacity);
  if (sent == OK) {
    trace(DEBUG,
          "Connected Low level ACK <" + token.getOperationId() + "|" + token.getUnitaryOperId() + "> sent successfully",
          location);
    return OK;
  }
  trace(WARNING, "Failed to sent low level ACK <" + token.getOperationId() + ">", location);
  return saveLowLevelAck(code);
}

long ConnectedReparation::saveLowLevelAck(const std::string& code) {
  const char* const location = "ConnectedReparation::saveLowLevelAck";
  trace(INFORMATION, "Writing low level ACK <" + token.getOperationId() + "> to a file ...", location);
  delete lowLevelAck;
  lowLevelAck = nullptr;
  LocalLowLevelAck* ack = new LocalLowLevelAck(token, code);
  lowLevelAck = ack;
  const long rc = InternalAccess::writeToFile(*ack, "");
  if (rc != OK) {
    trace(WARNING, "Failed to save low level ACK <" + token.getOperationId() + "> to file", location);
    return rc;
  }
  trace(DEBUG, "Low level ACK <" + token.getOperationId() + "|" + token.getUnitaryOperId() + "> saved successfully",
        location);
  return OK;
}

// ---------------------------------------------------------------------------------------------
// Download

long ConnectedReparation::getDownload() {
  const char* const location = "ConnectedReparation::getDownload";
  Ecu* primary = primaryFinalEcu();
  Download* download = primary == nullptr ? nullptr : dynamic_cast<Download*>(primary->getUpgrade());
  if (download == nullptr) {
    trace(ERROR, "Download object not created", location);
    return FAILED;
  }
  // The service comes from the server's answer: only the download services are asked.
  const std::string service = nextAction;
  if (!isDownloadService(service)) {
    trace(ERROR, "Unknown download service <" + service + ">: " + idefName(FAILED), location);
    return FAILED;
  }
  download->retrieveFilesFromCache();
  trace(INFORMATION, "Executing operaiton <" + service + "> ...", location);

  std::string request;
  long rc = writeToBuffer(request);
  if (rc != OK) {
    trace(ERROR, "Error serializing object: " + idefName(rc), location);
    sendLowLevelAck("TDD996");
    return rc;
  }
  // An archive goes straight to its file: its bytes are never held whole nor logged.
  DownloadAnswer answer(download->getClientUri(), download->needsArchive());
  Exchange exchange(httpConnection, service, location, exchangeLog("Error sending request: ", false));
  rc = exchange.post(request, answer);
  if (rc != OK) {
    sendLowLevelAck(rc == TIMEOUT ? "TDS993" : "TDD992");
    return rc;
  }
  answer.finish();
  auto save = [&]() -> long {
    download->loadFilesUri(fileUris);
    const long saved = download->saveFiles();
    if (saved == OK) {
      sendLowLevelAck("000000");
      return OK;
    }
    sendLowLevelAck(saved == ERROR_ZIP ? "TDD990" : saved == NOT_CERTIFIED ? "TDD889" : "TDD991");
    trace(ERROR, "Error saving file(s): " + idefName(saved), location);
    return saved;
  };
  if (answer.isArchive()) {
    trace(DEBUG, "Archive received: " + toString(answer.size()) + " Bytes, MD5 <" + answer.digest() + ">", location);
    download->setArchiveFile(answer.size(), answer.digest(), answer.written());
    return save();
  }
  const std::string& response = answer.text();
  const long read = loadFromBuffer(response);
  if (read == ERROR_XML_PARSE) {
    // No XML document: taken as the archive. Nothing of the answer was imported: the download
    // is still the one found above.
    download->setData(response);
    return save();
  }
  trace(INFORMATION, "RESPONSE: " + response, location);
  trace(WARNING, "Data stream contains XML frame (not a file)", location);
  sendLowLevelAck("000000");
  // Only a frame read whole carries a verdict of its own; an earlier verdict is no answer.
  return read == OK && !error.getCode().empty() ? OK : FAILED;
}

// ---------------------------------------------------------------------------------------------
// Management orders

long ConnectedReparation::retrieveManagementOrders() {
  const char* const location = "ConnectedReparation::retrieveManagementOrders";
  trace(DEBUG, "Retrieving orders ...", location);
  if (orderSequence != nullptr) {
    delete orderSequence;
    orderSequence = nullptr;
    trace(DEBUG, "OrderSequence object deleted", location);
  }
  orderSequence = new (std::nothrow) OrderSequence();
  if (orderSequence == nullptr) {
    trace(WARNING, "Failed to create OrderSequence object", location);
    sendLowLevelAck("TEOxxx");
    return FAILED;
  }
  trace(INFORMATION, std::string("Executing operaiton <") + kOrdersService + "> ...", location);

  std::string request;
  long rc = writeS06Frame(request);
  if (rc != OK) {
    trace(ERROR, "Error serializing object OrderSequence : " + idefName(rc), location);
    sendLowLevelAck("TDD996");
    return rc;
  }
  Exchange exchange(httpConnection, kOrdersService, location, exchangeLog("Error sending request: ", true));
  rc = exchange.post(request, kOrdersCapacity);
  if (rc != OK) {
    sendLowLevelAck(rc == TIMEOUT ? "TDS993" : "TDD992");
    return rc;
  }
  rc = loadS06Frame(exchange.getResponse());
  if (rc != OK) {
    trace(ERROR, "Error deserializing object OrderSequence : " + idefName(rc), location);
    sendLowLevelAck("TDD996");
    return rc;
  }
  rc = orderSequence->execute();
  if (rc != OK) {
    trace(ERROR, "Error executing order sequence: " + idefName(rc), location);
    sendLowLevelAck(InternalAccess::getError(*orderSequence).getCode());
    return rc;
  }
  sendLowLevelAck("000000");
  Basket basket;
  basket.execute();
  return OK;
}

long ConnectedReparation::writeS06Frame(std::string& request) {
  const char* const location = "ConnectedReparation::writeS06Frame";
  trace(DEBUG, "Building S06 request ...", location);
  request.clear();
  if (parser->init(kOrdersRoot) != OK) {
    trace(ERROR, "Failed to initialize XML Parser", location);
    return ERROR_XML_INITIALIZE;
  }
  DOMDocument* doc = parser->getDocument();
  DOMElement* root = parser->getRootElement();
  if (XmlTools::addAttribute("version", "1", root, doc) != OK) {
    trace(WARNING, "Failed to add version attribute to ORDERS node", location);
    return FAILED;
  }
  if (FrameBuilder::appendRecord(token, root, doc, "Error exporting Token",
                                 "Error attaching <JETON> node to <ORDERS> node", location) != OK) {
    return FAILED;
  }
  return FrameBuilder::serialize(*parser, request, kRequestCapacity, location);
}

long ConnectedReparation::loadS06Frame(const std::string& response) {
  const char* const location = "ConnectedReparation::loadS06Frame";
  trace(DEBUG, "Input XML data stream: " + response, location);
  if (parser->parse(response) != OK) {
    trace(ERROR, "Error parsing input XML data stream to a DOM document", location);
    trace(ERROR, "Input XML data stream: " + response, location);
    return FAILED;
  }
  trace(DEBUG, "Input XML data stream parsed successfully", location);
  const DOMElement* root = parser->getRootElement();
  std::string name;
  XmlTools::getElementName(root, name);
  if (name != kOrdersRoot) {
    trace(ERROR, "Root tag name <" + name + "> is different from " + kOrdersRoot, location);
    return FAILED;
  }
  std::string version;
  if (XmlTools::getAttribute(root, "version", version) != OK) {
    trace(WARNING, "Failed to get version attribut of ORDERS node", location);
  } else if (version != "1") {
    trace(WARNING, "Unknown XML frame version: <" + version + ">, current version is <1>", location);
  }
  DOMElement* elem = nullptr;
  if (XmlTools::getElementByTagName(root, "JETON", elem) == OK) {
    InternalAccess::importFromXml(token, elem);
  } else {
    trace(ERROR, "Failed to retrieve JETON node", location);
  }
  if (orderSequence == nullptr) orderSequence = new OrderSequence();
  const long rc = InternalAccess::importFromXml(*orderSequence, root);
  if (rc != OK) {
    trace(ERROR, "Failed to load <ORDERS> node: " + idefName(rc), location);
    return FAILED;
  }
  trace(INFORMATION, "Objects loaded successfully from an input XML data stream", location);
  return OK;
}

}  // namespace VLR
