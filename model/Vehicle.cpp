#include "model/Vehicle.h"

#include <memory>
#include <set>
#include <utility>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "framework/InternalAccess.h"
#include "model/Ecu.h"
#include "model/EcuPartner.h"
#include "platform/Log.h"
#include "platform/XmlTools.h"

namespace VLR {

using tools::XmlTools;

namespace {

const char* const kVehicle = "VEHICULE";
const char* const kVin = "VIN";
const char* const kEcus = "ECUS";
const char* const kEcu = "ECU";
const char* const kEcuCount = "nb_ecu";

long firstOf(const std::vector<Ecu*>& list, Ecu*& ecu) {
  if (list.empty()) return NOT_FOUND;
  ecu = list.front();
  return OK;
}

long firstOf(const std::vector<Ecu*>& list, EcuPartner*& ecu) {
  ecu = nullptr;
  if (list.empty()) return NOT_FOUND;
  ecu = dynamic_cast<EcuPartner*>(list.front());
  return ecu != nullptr ? OK : NOT_FOUND;
}

// Appends a new record; the list owns it only once it stands there.
void append(std::vector<Ecu*>& list, std::unique_ptr<Ecu> ecu) {
  list.push_back(ecu.get());
  ecu.release();
}

}  // namespace

Vehicle::Vehicle(const std::string& vin) : BusinessContainer(INITIALIZED), vin(vin) {}

Vehicle::~Vehicle() {
  std::set<Ecu*> distinct(initialEcus.begin(), initialEcus.end());
  distinct.insert(finalEcus.begin(), finalEcus.end());
  for (Ecu* ecu : distinct) delete ecu;
}

std::string Vehicle::dump() const {
  std::string text = BusinessContainer::dump() + "\n" + "\r\nVIN: " + vin + "\n";
  for (const Ecu* ecu : initialEcus) text += "\r\nInitial ECU\r\n-------------- " + ecu->dump() + "\n";
  for (const Ecu* ecu : finalEcus) text += "\r\nFinal ECU\r\n-------------- " + ecu->dump() + "\n";
  return text;
}

std::string Vehicle::getVin() const { return vin; }

void Vehicle::setVin(const std::string& value) { vin = value; }

unsigned long Vehicle::getEcusNumber() const { return static_cast<unsigned long>(finalEcus.size()); }

void Vehicle::addEcu(long isPrimary, const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
                     const std::string& fsave) {
  append(initialEcus, std::make_unique<Ecu>(isPrimary, ieaCode, hardRef, softRef, fsave));
  logTrace(DEBUG,
           "ECU <" + toString(isPrimary) + "|" + ieaCode + "|" + hardRef + "|" + softRef + "|" + fsave +
               "> added successfully",
           "Vehicle::addEcu");
}

void Vehicle::addEcu(long isPrimary, const std::string& ieaCode, const std::string& partNumber) {
  append(initialEcus, std::make_unique<Ecu>(isPrimary, ieaCode, partNumber));
  logTrace(DEBUG, "ECU <" + toString(isPrimary) + "|" + ieaCode + "|" + partNumber + "> added successfully",
           "Vehicle::addEcu");
}

void Vehicle::addEcu(Ecu* ecu) {
  if (ecu == nullptr) {
    logTrace(WARNING, "No ECU to add", "Vehicle::addEcu");
    return;
  }
  initialEcus.push_back(ecu);
}

long Vehicle::getInitialEcu(Ecu*& ecu) { return firstOf(initialEcus, ecu); }

long Vehicle::getInitialEcu(EcuPartner*& ecu) { return firstOf(initialEcus, ecu); }

long Vehicle::getFinalEcu(Ecu*& ecu) { return firstOf(finalEcus, ecu); }

long Vehicle::getFinalEcu(EcuPartner*& ecu) { return firstOf(finalEcus, ecu); }

void Vehicle::addFinalEcu(const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
                          const std::string& fsave) {
  append(finalEcus, std::make_unique<Ecu>(YES, ieaCode, hardRef, softRef, fsave));
  logTrace(DEBUG, "ECU <" + ieaCode + "|" + hardRef + "|" + softRef + "|" + fsave + "> added successfully",
           "Vehicle::addFinalEcu");
}

void Vehicle::addFinalEcu(const std::string& ieaCode, const std::string& partNumber) {
  // The part-number constructor keeps the HARD and SOFT texts empty.
  append(finalEcus, std::make_unique<Ecu>(YES, ieaCode, partNumber));
  logTrace(DEBUG, "ECU <" + ieaCode + "|" + partNumber + "> added successfully", "Vehicle::addFinalEcu");
}

void Vehicle::addFinalEcu(Ecu* const& ecu) {
  if (ecu == nullptr) {
    logTrace(WARNING, "No ECU to add", "Vehicle::addFinalEcu");
    return;
  }
  finalEcus.push_back(ecu);
  logTrace(DEBUG, "ECU <" + ecu->getIeaCode() + "> added successfully", "Vehicle::addFinalEcu");
}

void Vehicle::clearFinalEcuList() {
  const std::set<Ecu*> kept(initialEcus.begin(), initialEcus.end());
  std::set<Ecu*> dropped;
  for (Ecu* ecu : finalEcus) {
    if (kept.count(ecu) == 0) dropped.insert(ecu);
  }
  finalEcus.clear();
  for (Ecu* ecu : dropped) delete ecu;
}

long Vehicle::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const std::string location = "Vehicle::exportToXml";
  logTrace(DEBUG, "Exporting object ...", location);
  if (XmlTools::addElement(kVehicle, "", elem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to create ") + kVehicle + " node", location);
    return FAILED;
  }
  DOMElement* vinElem = nullptr;
  if (XmlTools::addElement(kVin, vin, vinElem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to create ") + kVin + " node", location);
    return FAILED;
  }
  if (XmlTools::appendChild(vinElem, elem) != OK) {
    logTrace(ERROR, "Error attaching <VIN> node to <VEHICLE> node", location);
    return FAILED;
  }
  DOMElement* ecusElem = nullptr;
  if (XmlTools::addElement(kEcus, "", ecusElem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to create ") + kEcus + " node", location);
    return FAILED;
  }
  const std::vector<Ecu*>& list = state == IMPORTED ? finalEcus : initialEcus;
  for (Ecu* ecu : list) {
    DOMElement* ecuElem = nullptr;
    if (InternalAccess::exportToXml(*ecu, ecuElem, doc) != OK) {
      logTrace(ERROR, "Error adding ECU " + ecu->getHardRef(), location);
      return FAILED;
    }
    if (XmlTools::appendChild(ecuElem, ecusElem) != OK) {
      logTrace(ERROR, "Error attaching <ECU> node to <ECUS> node", location);
      return FAILED;
    }
  }
  if (XmlTools::addAttribute(kEcuCount, toString(list.size()), ecusElem, doc) != OK) {
    logTrace(ERROR, std::string("Failed to add ") + kEcuCount + " attribute to " + kEcus + " node", location);
    return FAILED;
  }
  if (XmlTools::appendChild(ecusElem, elem) != OK) {
    logTrace(ERROR, "Error attaching <ECUS> node to <VEHICLE> node", location);
    return FAILED;
  }
  logTrace(DEBUG, "Object exported successfully", location);
  return OK;
}

long Vehicle::importFromXml(const DOMElement* elem) {
  const std::string location = "Vehicle::importFromXml";
  logTrace(DEBUG, "Importing Object ...", location);

  DOMElement* vinElem = nullptr;
  if (XmlTools::getChildElementByTagName(elem, kVin, vinElem) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kVin + " node", location);
    return FAILED;
  }
  std::string answeredVin;
  if (XmlTools::getElementValue(vinElem, answeredVin) != OK) {
    logTrace(ERROR, std::string("Failed to retrieve ") + kVin + " node value", location);
    return FAILED;
  }
  DOMElement* ecusElem = nullptr;
  if (XmlTools::getChildElementByTagName(elem, kEcus, ecusElem) != OK) {
    logTrace(ERROR, std::string("Failed to obtain ") + kEcus + " node", location);
    return FAILED;
  }
  std::vector<DOMElement*> ecuElems;
  if (XmlTools::getElementListByTagName(ecusElem, kEcu, ecuElems) != OK) {
    logTrace(ERROR, std::string("Failed to obtain ") + kEcu + " node list", location);
    return FAILED;
  }

  clearFinalEcuList();
  // One ECU in the answer is the caller's initial ECU brought up to date in place, so the
  // items that the answer lacks keep the caller's values. Without an initial ECU there is
  // nothing to update and the answer's ECU becomes a new record.
  if (ecuElems.size() == 1 && !initialEcus.empty()) {
    Ecu* ecu = initialEcus.front();
    finalEcus.push_back(ecu);
    if (InternalAccess::importFromXml(*ecu, ecuElems.front()) == NOT_CERTIFIED) {
      logTrace(ERROR, "Error validating data integrity: " + idefName(NOT_CERTIFIED), location);
      return NOT_CERTIFIED;
    }
  } else {
    for (const DOMElement* ecuElem : ecuElems) {
      auto ecu = std::make_unique<Ecu>();
      if (InternalAccess::importFromXml(*ecu, ecuElem) == NOT_CERTIFIED) {
        logTrace(ERROR, "Error validating data integrity: " + idefName(NOT_CERTIFIED), location);
        return NOT_CERTIFIED;
      }
      append(finalEcus, std::move(ecu));
    }
  }
  state = IMPORTED;
  logTrace(DEBUG, "Object imported successfully", location);
  return OK;
}

}  // namespace VLR
