#include "basket/LocalPostEquipment.h"

#include "api/Conversions.h"
#include "api/VLR_Constants.h"
#include "api/VLR_Types.h"
#include "basket/RecordWriter.h"
#include "basket/Verdicts.h"
#include "framework/Error.h"
#include "model/Vehicle.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"

namespace VLR {

namespace {

const char* const kServiceId = "Local Post Equipment";
const char* const kFileName = "Local_Post_Equipment.log";
const std::size_t kMaxZekoCodes = 25;

}  // namespace

LocalPostEquipment::LocalPostEquipment() : Operation(kServiceId), vehicle(new Vehicle("")), error(new Error()) {}

LocalPostEquipment::~LocalPostEquipment() = default;

long LocalPostEquipment::setVehicle(const std::string& vin) {
  const std::string location = "LocalPostEquipment::setVehicle";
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

long LocalPostEquipment::addZeko(const std::string& zeko) {
  const std::string location = "LocalPostEquipment::addZeko";
  logTrace(DEBUG, "aZeko=<" + zeko + ">", location);
  zekoCodes.push_back(zeko);
  logTrace(DEBUG, "ZEKO <" + zeko + "> added successfully", location);
  return OK;
}

long LocalPostEquipment::getErrorCode(std::string& code, std::string& level) {
  return Verdicts::readCode(error.get(), code, level, "LocalPostEquipment::getErrorCode");
}

long LocalPostEquipment::getErrorComment(std::string& comment) {
  return Verdicts::readComment(error.get(), comment, "LocalPostEquipment::getErrorComment");
}

long LocalPostEquipment::validate() {
  if (!error) error.reset(new Error());
  const VerdictBy by = VerdictBy::PostEquipment;
  const std::string vin = vehicle ? vehicle->getVin() : std::string();
  if (!Verdicts::judgeCount(zekoCodes.size(), kMaxZekoCodes, "804", by, *error) ||
      !Verdicts::judgeField(vin, PATTERN_VIN, "801", by, *error)) {
    return Verdicts::answer(*error);
  }
  if (zekoCodes.empty()) {
    Verdicts::set(*error, "ADO803", by);
    return Verdicts::answer(*error);
  }
  for (const std::string& zeko : zekoCodes) {
    if (!Verdicts::isWellFormed(zeko, PATTERN_ZEKO_CODE)) {
      Verdicts::set(*error, "SDO803", by);
      return Verdicts::answer(*error);
    }
  }
  Verdicts::accept(*error, by);
  return Verdicts::answer(*error);
}

long LocalPostEquipment::_execute() {
  const std::string location = "LocalPostEquipment::execute";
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

long LocalPostEquipment::dump(std::string& text) {
  text = "\r\nVehicle\r\n-------------- " + (vehicle ? vehicle->dump() : std::string()) + "\n";
  for (const std::string& zeko : zekoCodes) text += "\r\nZEKO\r\n-------------- " + zeko + "\n";
  text += "\r\nError\r\n-------------- " + (error ? error->dump() : std::string()) + "\n";
  return OK;
}

long LocalPostEquipment::writeToFile(const std::string& path) {
  std::string line = std::string(details.isHybrid() == YES ? "H" : "P") + "|";
  line += RecordWriter::escaped(vehicle ? vehicle->getVin() : std::string()) + "|";
  line += toString(static_cast<unsigned long>(zekoCodes.size())) + "|";
  for (const std::string& zeko : zekoCodes) line += RecordWriter::escaped(zeko) + "|";
  line += toString(tools::getTimeMillisec());
  return RecordWriter::append("LocalPostEquipment::writeToFile", path, kFileName, line);
}

long LocalPostEquipment::loadFromFile(const std::string&) { return OK; }

}  // namespace VLR
