#include "basket/LocalKmX.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "basket/RecordWriter.h"
#include "basket/Verdicts.h"
#include "framework/Error.h"
#include "model/Ecu.h"
#include "model/Vehicle.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"

namespace VLR {

namespace {

const char* const kServiceId = "KMx";
const char* const kFileName = "Local_KMx.log";
const std::size_t kMaxServices = 100;

std::string field(const std::string& text) { return RecordWriter::orNull(RecordWriter::escaped(text)) + "|"; }

}  // namespace

LocalKmX::LocalKmX() : Operation(kServiceId), vehicle(new Vehicle("")), error(new Error()) {}

LocalKmX::~LocalKmX() = default;

long LocalKmX::setVehicle(const std::string& vin) {
  const std::string location = "LocalKmX::setVehicle";
  logTrace(DEBUG, "aVin=<" + vin + ">", location);
  if (vehicle) {
    vehicle->setVin(vin);
    vehicle->setState(INITIALIZED);
  } else {
    vehicle.reset(new Vehicle(vin));
  }
  logTrace(DEBUG, "Vehicle <" + vin + "> set successfully", location);
  return OK;
}

long LocalKmX::setEcu(const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
                      const std::string& softRefType, const std::string& calRef) {
  logTrace(DEBUG,
           "aIeaCode=<" + ieaCode + "> | aHardRef=<" + hardRef + "> | aSoftRef=<" + softRef + "> | aSoftRefType=<" +
               softRefType + "> | aCalRef=<" + calRef + ">",
           "LocalKmX::setEcu");
  if (!vehicle) vehicle.reset(new Vehicle(""));
  std::unique_ptr<Ecu> ecu(new Ecu(YES, ieaCode, hardRef, softRef, ""));
  ecu->setSoftRefType(softRefType);
  ecu->setCalRef(calRef);
  vehicle->addEcu(ecu.release());
  return OK;
}

long LocalKmX::setEmf(const std::string& hardRef, const std::string& softRef) {
  const std::string location = "LocalKmX::setEmf";
  logTrace(DEBUG, "aHardRef=<" + hardRef + "> | aSoftRef=<" + softRef + ">", location);
  emf = std::make_pair(hardRef, softRef);
  logTrace(DEBUG, "EMF <" + hardRef + "|" + softRef + "> added successfully", location);
  return OK;
}

long LocalKmX::setReferenceTable(const std::string& table) {
  referenceTable = table;
  return OK;
}

long LocalKmX::addService(const std::string& code, const std::string& value) {
  const std::string location = "LocalKmX::addService";
  logTrace(DEBUG, "aCode=<" + code + "> | aValue=<" + value + ">", location);
  services.insert(std::make_pair(code, value));
  logTrace(DEBUG, "Service <" + code + "|" + value + "> added successfully", location);
  return OK;
}

long LocalKmX::getErrorCode(std::string& code, std::string& level) {
  return Verdicts::readCode(error.get(), code, level, "LocalKmX::getErrorCode");
}

long LocalKmX::getErrorComment(std::string& comment) {
  return Verdicts::readComment(error.get(), comment, "LocalKmX::getErrorComment");
}

long LocalKmX::validate() {
  if (!error) error.reset(new Error());
  if (Verdicts::judgeCount(services.size(), kMaxServices, "889", VerdictBy::KmX, *error)) {
    Verdicts::accept(*error, VerdictBy::KmX);
  }
  return Verdicts::answer(*error);
}

long LocalKmX::_execute() {
  const std::string location = "LocalKmX::execute";
  const std::string service = getServiceId();
  logTrace(INFORMATION, "Executing operaiton <" + service + "> ...", location);
  if (validate() == FALSE) {
    state = EXECUTED;
    logTrace(ERROR, "Error validating data", location);
    return OK;
  }
  const long rc = writeToFile("");
  if (rc != OK) {
    logTrace(ERROR, "Error saving data: " + idefName(rc), location);
    return rc;
  }
  logTrace(DEBUG, "Operaiton <" + service + "> executed successfully", location);
  state = EXECUTED;
  return OK;
}

std::string LocalKmX::dump() {
  std::string text = "\r\nVehicle\r\n-------------- " + (vehicle ? vehicle->dump() : std::string()) + "\n";
  text += "\r\nEMF\r\n-------------- " + emf.first + " | " + emf.second + "\n";
  for (const auto& service : services) {
    text += "\r\nService\r\n-------------- " + service.first + " | " + service.second + "\n";
  }
  text += "\r\nError\r\n-------------- " + (error ? error->dump() : std::string()) + "\n";
  return text;
}

long LocalKmX::writeToFile(const std::string& path) {
  Ecu* ecu = nullptr;
  const bool hasEcu = vehicle && vehicle->getInitialEcu(ecu) == OK && ecu != nullptr;
  std::string line = field(vehicle ? vehicle->getVin() : std::string());
  line += field(hasEcu ? ecu->getIeaCode() : std::string());
  line += field(hasEcu ? ecu->getHardRef() : std::string());
  line += field(hasEcu ? ecu->getSoftRef() : std::string());
  line += field(hasEcu ? ecu->getSoftRefType() : std::string());
  line += field(hasEcu ? ecu->getCalRef() : std::string());
  line += field(emf.first);
  line += field(emf.second);
  line += field(referenceTable);
  line += toString(static_cast<unsigned long>(services.size())) + "|";
  for (const auto& service : services) {
    line += RecordWriter::escaped(service.first) + "|" + RecordWriter::escaped(service.second) + "|";
  }
  line += toString(tools::getTimeMillisec());
  return RecordWriter::append("LocalKmX::writeToFile", path, kFileName, line);
}

long LocalKmX::loadFromFile(const std::string&) { return OK; }

}  // namespace VLR
