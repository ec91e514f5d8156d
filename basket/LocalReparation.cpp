#include "basket/LocalReparation.h"

#include <initializer_list>
#include <memory>

#include "api/Conversions.h"
#include "api/VLR_Constants.h"
#include "api/VLR_Types.h"
#include "basket/RecordWriter.h"
#include "basket/Verdicts.h"
#include "cache/File.h"
#include "framework/InternalAccess.h"
#include "identity/Tool.h"
#include "model/Download.h"
#include "model/Ecu.h"
#include "model/EcuPartner.h"
#include "model/Telecoding.h"
#include "model/Vehicle.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"

namespace VLR {

namespace {

const char* const kFileName = "Local_Reparation.log";
const char* const kL12 = "L12";
const std::size_t kMaxFileNameLength = 256;

bool isOneOf(const std::string& kind, std::initializer_list<const char*> kinds) {
  for (const char* k : kinds) {
    if (kind == k) return true;
  }
  return false;
}

bool isKnownKind(const std::string& kind) { return isOneOf(kind, {"L10", "L11", "L12", "L16", "L30", "L31"}); }

// Logs the failed rule (unless message is empty) and sets its verdict. A local repair's verdict
// never refuses the record.
long reject(Error& error, const std::string& location, const std::string& message, const std::string& code,
            VerdictBy by, long level = WARNING) {
  if (!message.empty()) logTrace(level, message, location);
  Verdicts::set(error, code, by);
  return TRUE;
}

// The local file name of the ECU's telecoding, empty when its upgrade is none.
std::string telecodingFileName(const Ecu* ecu) {
  const Telecoding* telecoding = ecu == nullptr ? nullptr : dynamic_cast<const Telecoding*>(ecu->getUpgrade());
  return telecoding == nullptr ? std::string() : telecoding->getLocalFileName();
}

Download* downloadOf(const Ecu* ecu) { return ecu == nullptr ? nullptr : dynamic_cast<Download*>(ecu->getUpgrade()); }

// The name of the download's file of that type; false when there is no such file.
bool fileName(Download& download, long type, std::string& name) {
  File* file = nullptr;
  if (download.getFileByType(type, file) != OK || file == nullptr) return false;
  name = file->getName();
  return true;
}

}  // namespace

LocalReparation::LocalReparation(const char* const& kind) : Reparation(kind, LOCAL_MODE), Local() {}

LocalReparation::~LocalReparation() = default;

long LocalReparation::setVehicle(const std::string& aVin) {
  const std::string location = "LocalReparation::setVehicle";
  logTrace(DEBUG, "aVin=<" + aVin + ">", location);
  if (vehicle == nullptr) {
    vehicle = new Vehicle(aVin);
  } else {
    vehicle->setVin(aVin);
    vehicle->setState(INITIALIZED);
  }
  logTrace(INFORMATION, "Vehicle <" + aVin + "> set successfully", location);
  return OK;
}

long LocalReparation::setEcu(const std::string& aIeaCode, const std::string& aHardRef, const std::string& aSoftRef,
                             const std::string& aFsave) {
  logTrace(DEBUG,
           "aIeaCode=<" + aIeaCode + "> | aHardRef=<" + aHardRef + "> | aSoftRef=<" + aSoftRef + "> | aFsave=<" +
               aFsave + ">",
           "LocalReparation::setEcu");
  if (vehicle == nullptr) vehicle = new Vehicle("");
  vehicle->addEcu(YES, aIeaCode, aHardRef, aSoftRef, aFsave);
  return OK;
}

long LocalReparation::setInitialEcu(const std::string& aIeaCode, const std::string& aPartNumber) {
  logTrace(DEBUG, "aIeaCode=<" + aIeaCode + "> | aPartNumber=<" + aPartNumber + ">", "LocalReparation::setInitialEcu");
  if (vehicle == nullptr) vehicle = new Vehicle("");
  vehicle->addEcu(YES, aIeaCode, aPartNumber);
  return OK;
}

long LocalReparation::setInitialEcuPartner(const std::string& aIeaCode, const std::string& aIsoCode,
                                           const std::string& aHardRef, const std::string& aHardVersion,
                                           const std::string& aSoftRef, const std::string& aSoftVersion,
                                           const std::string& aRegulationRef) {
  const std::string location = "LocalReparation::setInitialEcuPartner";
  logTrace(DEBUG,
           "aIeaCode = <" + aIeaCode + "> | aIsoCode = <" + aIsoCode + "> | aHardRef = <" + aHardRef +
               "> | aHardVersion = <" + aHardVersion + "> | aSoftRef = <" + aSoftRef + "> | aSoftVersion = <" +
               aSoftVersion + "> | aRegulationRef = <" + aRegulationRef + ">",
           location);
  if (vehicle == nullptr) vehicle = new Vehicle("");
  std::unique_ptr<EcuPartner> ecu(new EcuPartner(aIeaCode));
  ecu->setIsoCode(aIsoCode);
  ecu->setHardRef(aHardRef);
  ecu->setHardVersion(aHardVersion);
  ecu->setSoftRef(aSoftRef);
  ecu->setSoftVersion(aSoftVersion);
  ecu->setRegulationRef(aRegulationRef);
  vehicle->addEcu(ecu.release());
  logTrace(INFORMATION, "Initial ECU <" + aIeaCode + "> set successfully", location);
  return OK;
}

long LocalReparation::setFinalEcu(const std::string& aSoftRef, const std::string& aFsave) {
  logTrace(DEBUG, "aSoftRef=<" + aSoftRef + "> | aFsave=<" + aFsave + ">", "LocalReparation::setFinalEcu");
  if (vehicle == nullptr) return NO_INITIALIZATION;
  Ecu* initial = nullptr;
  const bool hasInitial = vehicle->getInitialEcu(initial) == OK && initial != nullptr;
  vehicle->addFinalEcu(hasInitial ? initial->getIeaCode() : std::string(),
                       hasInitial ? initial->getHardRef() : std::string(), aSoftRef, aFsave);
  return OK;
}

long LocalReparation::setFinalEcu(const std::string& aPartNumber) {
  logTrace(DEBUG, "aPartNumber=<" + aPartNumber + ">", "LocalReparation::setFinalEcu");
  if (vehicle == nullptr) return NO_INITIALIZATION;
  Ecu* initial = nullptr;
  const bool hasInitial = vehicle->getInitialEcu(initial) == OK && initial != nullptr;
  vehicle->addFinalEcu(hasInitial ? initial->getIeaCode() : std::string(), aPartNumber);
  return OK;
}

long LocalReparation::setFinalEcuPartner(const std::string& aSoftRef, const std::string& aSoftVersion) {
  const std::string location = "LocalReparation::setFinalEcuPartner";
  logTrace(DEBUG, "aSoftRef = <" + aSoftRef + "> | aSoftVersion = <" + aSoftVersion + ">", location);
  if (vehicle == nullptr) return NO_INITIALIZATION;
  EcuPartner* target = nullptr;
  std::unique_ptr<EcuPartner> copy;
  if (vehicle->getFinalEcu(target) != OK) {
    EcuPartner* initial = nullptr;
    if (vehicle->getInitialEcu(initial) != OK) {
      logTrace(ERROR, "Initial ECU not defined", location);
      return NO_INITIALIZATION;
    }
    copy.reset(new EcuPartner(*initial));
    target = copy.get();
  }
  target->setSoftRef(aSoftRef);
  target->setSoftVersion(aSoftVersion);
  copy.release();
  vehicle->addFinalEcu(target);
  logTrace(INFORMATION, "Final ECU <" + aSoftRef + "|" + aSoftVersion + "> set successfully", location);
  return OK;
}

long LocalReparation::setTelecoding(const std::string& aFileName) {
  const std::string location = "LocalReparation::setTelecoding";
  logTrace(DEBUG, "aFileName=<" + aFileName + ">", location);
  std::unique_ptr<Telecoding> telecoding(new Telecoding());
  telecoding->setLocalFileName(aFileName);
  return giveTelecoding(telecoding.release(), location);
}

long LocalReparation::setTelecoding(const std::string& aDote, unsigned long aMnemoNumber) {
  const std::string location = "LocalReparation::setTelecoding";
  logTrace(DEBUG, "aDote=<" + aDote + "> | aMnemoNumber=<" + toString(aMnemoNumber) + ">", location);
  std::unique_ptr<Telecoding> telecoding(new Telecoding());
  telecoding->setData(aDote);
  telecoding->setMnemonicNumber(aMnemoNumber);
  return giveTelecoding(telecoding.release(), location);
}

long LocalReparation::giveTelecoding(Telecoding* telecoding, const std::string& location) {
  std::unique_ptr<Telecoding> owned(telecoding);
  if (vehicle == nullptr) return NO_INITIALIZATION;
  Ecu* target = nullptr;
  std::unique_ptr<Ecu> created;
  if (vehicle->getFinalEcu(target) != OK) {
    Ecu* initial = nullptr;
    if (vehicle->getInitialEcu(initial) != OK) return NO_INITIALIZATION;
    created.reset(new Ecu(""));
    created->setIeaCode(initial->getIeaCode());
    target = created.get();
  }
  target->setUpgrade(owned.release());
  created.release();
  vehicle->addFinalEcu(target);
  logTrace(DEBUG, "Final ECU <" + target->getIeaCode() + "> updated successfully", location);
  return OK;
}

long LocalReparation::setDownloadPartner(const std::string& aPrmFile, const std::string& aBinFile) {
  const std::string location = "LocalReparation::setDownloadPartner";
  logTrace(DEBUG, "aPrmFile = <" + aPrmFile + "> | aBinFile = <" + aBinFile + ">", location);
  if (vehicle == nullptr) return NO_INITIALIZATION;
  EcuPartner* target = nullptr;
  std::unique_ptr<EcuPartner> copy;
  if (vehicle->getFinalEcu(target) != OK) {
    logTrace(WARNING, "Final ECU not defined", location);
    EcuPartner* initial = nullptr;
    if (vehicle->getInitialEcu(initial) != OK) {
      logTrace(ERROR, "Initial ECU not defined", location);
      return NO_INITIALIZATION;
    }
    copy.reset(new EcuPartner(*initial));
    target = copy.get();
  }
  std::unique_ptr<Download> download(new Download());
  File prm("");
  prm.setName(aPrmFile);
  download->addFile(PRM_FILE, prm);
  File bin("");
  bin.setName(aBinFile);
  download->addFile(BIN_FILE, bin);
  target->setUpgrade(download.release());
  copy.release();
  vehicle->addFinalEcu(target);
  logTrace(DEBUG, "Final ECU <" + target->getIeaCode() + "> updated successfully", location);
  return OK;
}

std::string LocalReparation::dump() {
  return "\r\nVehicle\r\n-------------- " + (vehicle != nullptr ? vehicle->dump() : std::string()) + "\n" +
         "\r\nTool\r\n-------------- " + (tool != nullptr ? tool->dump() : std::string()) + "\n" +
         "\r\nDetails\r\n-------------- " + details.dump() + "\n" + "\r\nOperatio ID: " + token.getOperationId();
}

long LocalReparation::_execute() {
  const std::string location = "LocalReparation::execute";
  const std::string kind = getServiceId();
  logTrace(INFORMATION, "Executing operaiton <" + kind + "> ...", location);
  if (vehicle == nullptr) return NO_INITIALIZATION;
  if (kind == kL12) {
    validate_L12();
  } else {
    validateOld();
  }
  // A failed run leaves the repair not executed: its acknowledgement and photo would otherwise
  // name a repair that the basket does not hold.
  if (tool == nullptr) tool = new Tool();
  if (InternalAccess::loadFromFile(*tool, "") != OK) {
    logTrace(ERROR, "Error loading Tool information", location);
    state = NOT_INITIALIZED;
    return FAILED;
  }
  token.setOperationId(getLocalOperationId());
  const long rc = writeToFile("");
  if (rc != OK) {
    logTrace(ERROR, "Error saving data: " + idefName(rc), location);
    state = NOT_INITIALIZED;
    return rc;
  }
  logTrace(DEBUG, "Operaiton <" + kind + "> executed successfully", location);
  state = EXECUTED;
  return OK;
}

long LocalReparation::validateOld() {
  const std::string location = "LocalReparation::validateOld";
  const std::string kind = getServiceId();
  const VerdictBy by = VerdictBy::LocalRepair;
  logTrace(DEBUG, "Validating <" + kind + "> informations ...", location);
  if (!isKnownKind(kind)) {
    // Nothing tells which ECU data such a repair needs; its record is judged as far as every
    // kind goes.
    logTrace(WARNING, "Unknown repair kind <" + kind + ">, only the common informations are validated", location);
    return validate();
  }
  const std::string vin = vehicle != nullptr ? vehicle->getVin() : std::string();
  if (Verdicts::isAbsent(vin)) return reject(error, location, "", "ADO801", by);
  if (!Verdicts::isWellFormed(vin, PATTERN_VIN)) return reject(error, location, "", "SDO801", by);

  bool missing = false;
  bool malformed = false;
  Ecu* initial = nullptr;
  Ecu* final = nullptr;
  if (vehicle->getInitialEcu(initial) != OK || initial == nullptr) {
    logTrace(WARNING, "Initial ECU not defined", location);
    missing = true;
  }
  if (vehicle->getFinalEcu(final) != OK || final == nullptr) {
    return reject(error, location, "Final ECU not defined", "ADO800", by);
  }
  if (missing) return reject(error, location, "", "ADO800", by);

  const bool l10 = isOneOf(kind, {"L10", "L16"});
  const bool l11 = kind == "L11";
  const bool l30 = kind == "L30";
  const bool l31 = kind == "L31";

  if (Verdicts::isAbsent(initial->getIeaCode())) {
    logTrace(WARNING, "IEA Code not defined", location);
    missing = true;
  }
  if (l31) {
    if (Verdicts::isAbsent(initial->getPartNumber())) {
      logTrace(WARNING, "Initial Part Number not defined", location);
      missing = true;
    } else if (Verdicts::isAbsent(telecodingFileName(final))) {
      return reject(error, location, "Filename not defined", "ADO805", VerdictBy::LocalRepairL31);
    }
  }
  if (l11 && (Verdicts::isAbsent(initial->getPartNumber()) || Verdicts::isAbsent(final->getPartNumber()))) {
    logTrace(WARNING, "Initial/Final Part Number not defined", location);
    missing = true;
  }
  if (l30 && Verdicts::isAbsent(initial->getHardRef())) {
    logTrace(WARNING, "HARD reference not defined", location);
    missing = true;
  }
  if (l10) {
    for (const std::string& field :
         {initial->getHardRef(), initial->getSoftRef(), initial->getFsave(), final->getSoftRef(), final->getFsave()}) {
      if (Verdicts::isAbsent(field)) {
        return reject(error, location, "HARD/SOFT(init+final)/FSAVE(init+final) references not defined", "ADO800", by);
      }
    }
  }
  if (missing) return reject(error, location, "", "ADO800", by);

  if (!Verdicts::isWellFormed(initial->getIeaCode(), PATTERN_IEA_CODE)) {
    logTrace(WARNING, "IEA Code not valid", location);
    malformed = true;
  }
  if (l31 && !Verdicts::isWellFormed(initial->getPartNumber(), PATTERN_PART_NUMBER)) {
    logTrace(WARNING, "Initial Part Number not valid", location);
    malformed = true;
  }
  if (l11 && (!Verdicts::isWellFormed(initial->getPartNumber(), PATTERN_PART_NUMBER) ||
              !Verdicts::isWellFormed(final->getPartNumber(), PATTERN_PART_NUMBER))) {
    logTrace(WARNING, "Initial/Final Part Number not valid", location);
    malformed = true;
  }
  if (l30 && !Verdicts::isWellFormed(final->getHardRef(), PATTERN_REFERENCE)) {
    logTrace(WARNING, "HARD reference not valid", location);
    malformed = true;
  }
  if (l10) {
    const struct {
      std::string field;
      const std::string& pattern;
    } forms[] = {{initial->getHardRef(), PATTERN_REFERENCE},
                 {initial->getSoftRef(), PATTERN_REFERENCE},
                 {initial->getFsave(), PATTERN_FSAVE},
                 {final->getSoftRef(), PATTERN_REFERENCE},
                 {final->getFsave(), PATTERN_FSAVE}};
    for (const auto& form : forms) {
      if (!Verdicts::isWellFormed(form.field, form.pattern)) {
        return reject(error, location, "HARD/SOFT(init+final)/FSAVE(init+final) references not valid", "SDO800", by);
      }
    }
  }
  if (malformed) return reject(error, location, "", "SDO800", by);

  Verdicts::accept(error, by);
  logTrace(DEBUG, "<" + kind + "> informations validated successfully", location);
  return TRUE;
}

long LocalReparation::validate() {
  const std::string location = "LocalReparation::validate";
  const VerdictBy by = VerdictBy::LocalRepair;
  logTrace(DEBUG, "Validating common informations ...", location);
  if (vehicle == nullptr) return reject(error, location, "Vehicle is not initialized", "ADO801", by);
  const std::string vin = vehicle->getVin();
  if (Verdicts::isAbsent(vin)) return reject(error, location, "VIN is not specified", "ADO801", by);
  if (!Verdicts::isWellFormed(vin, PATTERN_VIN)) return reject(error, location, "VIN is not valid", "SDO801", by);
  Ecu* initial = nullptr;
  Ecu* final = nullptr;
  if (vehicle->getInitialEcu(initial) != OK || initial == nullptr) {
    return reject(error, location, "Initial ECU not initialized", "ADO800", by);
  }
  if (vehicle->getFinalEcu(final) != OK || final == nullptr) {
    return reject(error, location, "Final ECU not initialized", "ADO800", by);
  }
  if (Verdicts::isAbsent(initial->getIeaCode())) {
    return reject(error, location, "Code IEA is not specified", "ADO800", by);
  }
  if (!Verdicts::isWellFormed(initial->getIeaCode(), PATTERN_IEA_CODE)) {
    return reject(error, location, "Code IEA is not valid", "SDO800", by);
  }
  Verdicts::accept(error, by);
  logTrace(DEBUG, "Common informations validated successfully", location);
  return TRUE;
}

long LocalReparation::validate_L12() {
  const std::string location = "LocalReparation::validate_L12";
  const std::string kind = getServiceId();
  const VerdictBy by = VerdictBy::LocalRepairL12;
  logTrace(DEBUG, "Validating <" + kind + "> informations ...", location);
  validate();
  if (error.getLevel() != "I") return TRUE;

  EcuPartner* initial = nullptr;
  EcuPartner* final = nullptr;
  if (vehicle->getInitialEcu(initial) != OK || vehicle->getFinalEcu(final) != OK || initial == nullptr ||
      final == nullptr) {
    return reject(error, location, "PARTNER initial/final ECU not initialized", "ADO800", by, ERROR);
  }
  const struct {
    std::string field;
    const std::string& pattern;
    const char* absent;
    const char* malformed;
  } fields[] = {
      {initial->getIsoCode(), PATTERN_ISO_CODE, "Code ISO is not specified", "Code ISO is not valid"},
      {initial->getHardRef(), PATTERN_PARTNER_REFERENCE, "HARD Reference is not specified",
       "HARD Reference is not valid"},
      {initial->getHardVersion(), PATTERN_HARD_VERSION, "HARD Version is not specified", "HARD Version is not valid"},
      {initial->getSoftRef(), PATTERN_PARTNER_REFERENCE, "Initial SOFT Reference is not specified",
       "Initial SOFT Reference is not valid"},
      {initial->getSoftVersion(), PATTERN_SOFT_VERSION, "Initial SOFT Version is not specified",
       "Initial SOFT Version is not valid"},
      {final->getSoftRef(), PATTERN_PARTNER_REFERENCE, "Final SOFT Reference is not specified",
       "Final SOFT Reference is not valid"},
      {final->getSoftVersion(), PATTERN_SOFT_VERSION, "Final SOFT Version is not specified",
       "Final SOFT Version is not valid"},
      {initial->getRegulationRef(), PATTERN_REGULATION_REF, "Regulation(approval) reference is not specified",
       "Regulation(approval) reference is not valid"},
  };
  for (const auto& f : fields) {
    if (Verdicts::isAbsent(f.field)) return reject(error, location, f.absent, "ADO800", by);
    if (!Verdicts::isWellFormed(f.field, f.pattern)) return reject(error, location, f.malformed, "SDO800", by);
  }

  Download* download = downloadOf(final);
  if (download == nullptr) {
    return reject(error, location, "Data (.bin) and parameters (.prm) files are not specified", "ADO805", by, ERROR);
  }
  const struct {
    long type;
    const char* absent;
    const char* malformed;
  } files[] = {
      {BIN_FILE, "Data (.bin) file not specified", "Data (.bin) filename is not valid"},
      {PRM_FILE, "Parameters (.prm) file not specified", "Parameters (.prm) filename is not valid"},
  };
  for (const auto& f : files) {
    std::string name;
    if (!fileName(*download, f.type, name) || Verdicts::isAbsent(name)) {
      return reject(error, location, f.absent, "ADO805", by);
    }
    if (name.size() > kMaxFileNameLength) return reject(error, location, f.malformed, "SDO805", by);
  }

  Verdicts::accept(error, by);
  logTrace(DEBUG, "<" + kind + "> informations validated successfully", location);
  return TRUE;
}

long LocalReparation::writeToFile(const std::string& path) {
  const std::string location = "LocalReparation::writeToFile";
  const std::string kind = getServiceId();
  const bool l12 = kind == kL12;
  Ecu* initial = nullptr;
  Ecu* final = nullptr;
  if (vehicle == nullptr || vehicle->getInitialEcu(initial) != OK || vehicle->getFinalEcu(final) != OK ||
      initial == nullptr || final == nullptr) {
    logTrace(ERROR, "Vehicle or initial/final ECU not initialized", location);
    return FAILED;
  }
  EcuPartner* initialPartner = nullptr;
  EcuPartner* finalPartner = nullptr;
  if (l12) {
    vehicle->getInitialEcu(initialPartner);
    vehicle->getFinalEcu(finalPartner);
    if (initialPartner == nullptr || finalPartner == nullptr) {
      logTrace(ERROR, "PARTNER initial/final ECU not initialized", location);
      return FAILED;
    }
  }
  std::string binName;
  std::string prmName;
  if (l12) {
    Download* download = downloadOf(finalPartner);
    if (download == nullptr) {
      logTrace(WARNING, "Download not initialized", location);
    } else {
      if (!fileName(*download, BIN_FILE, binName)) logTrace(WARNING, "BIN file not defined", location);
      if (!fileName(*download, PRM_FILE, prmName)) logTrace(WARNING, "PRM file not defined", location);
    }
  }
  // Every field is the caller's text, the kind included: none may break the line apart.
  const std::string fields[] = {
      kind,
      token.getOperationId(),
      vehicle->getVin(),
      initial->getIeaCode(),
      l12 ? initialPartner->getIsoCode() : std::string(),
      initial->getHardRef(),
      l12 ? initialPartner->getHardVersion() : std::string(),
      initial->getSoftRef(),
      l12 ? initialPartner->getSoftVersion() : std::string(),
      final->getSoftRef(),
      l12 ? finalPartner->getSoftVersion() : std::string(),
      initial->getFsave(),
      final->getFsave(),
      telecodingFileName(final),
      final->getPartNumber(),
      initial->getPartNumber(),
      l12 ? initialPartner->getRegulationRef() : std::string(),
      binName,
      prmName,
  };
  std::string line;
  for (const std::string& field : fields) line += RecordWriter::escaped(field) + "|";
  line += toString(tools::getTimeMillisec());
  return RecordWriter::append(location, path, kFileName, line);
}

long LocalReparation::loadFromFile(const std::string&) { return OK; }

}  // namespace VLR
