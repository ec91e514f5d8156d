#ifndef VELORA_MODEL_VEHICLE_H
#define VELORA_MODEL_VEHICLE_H

#include <string>
#include <vector>

#include "../api/Export.h"
#include "../framework/BusinessContainer.h"
#include "../framework/XmlTypes.h"

namespace VLR {

class Ecu;
class EcuPartner;

class ConnectedReparation;
class HighLevelAcknowledgement;
class LocalKmX;
class LocalPostEquipment;
class LocalReparation;
class Photo;
class Reparation;

// The vehicle an operation is about: its VIN, the ECUs before the operation (initial list) and
// after the repair (final list). Element "VEHICULE".
//
// The vehicle owns every ECU record in its lists. A record may stand in both lists and more than
// once in one; each distinct record is freed once, when the vehicle goes or when
// clearFinalEcuList drops a record that the initial list does not hold. A record handed to the
// vehicle passes into its ownership; records read out of it are borrowed while it lists them.
// A vehicle is never copied.
class VLR_API Vehicle : public BusinessContainer {
 public:
  // INITIALIZED, whatever the VIN; both lists empty.
  explicit Vehicle(const std::string& vin = "");
  Vehicle(const Vehicle&) = delete;
  Vehicle& operator=(const Vehicle&) = delete;
  ~Vehicle() override;

  std::string dump() const override;

  std::string getVin() const;
  void setVin(const std::string& vin);
  // Entries of the final list, a record listed twice counting twice.
  unsigned long getEcusNumber() const;

  // Append a new ECU built with these values to the initial list.
  void addEcu(long isPrimary, const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
              const std::string& fsave);
  void addEcu(long isPrimary, const std::string& ieaCode, const std::string& partNumber);

 protected:
  // OK with the first record of the list, or NOT_FOUND with the pointer untouched (Ecu) or
  // cleared (EcuPartner, also when the first record is a plain Ecu).
  long getInitialEcu(Ecu*& ecu);
  long getInitialEcu(EcuPartner*& ecu);
  long getFinalEcu(Ecu*& ecu);
  long getFinalEcu(EcuPartner*& ecu);

  // Appends the record, which the vehicle then owns; a null record is refused.
  void addEcu(Ecu* ecu);
  // Append a new primary ECU with these values to the final list.
  void addFinalEcu(const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
                   const std::string& fsave);
  void addFinalEcu(const std::string& ieaCode, const std::string& partNumber);
  // Appends the record, which the vehicle then owns (also when it already stands in a list); a
  // null record is refused.
  void addFinalEcu(Ecu* const& ecu);
  // Empties the final list, freeing each record that the initial list does not also hold.
  void clearFinalEcuList();

  // "VEHICULE" with "VIN" and "ECUS" ("nb_ecu"): the final list once IMPORTED, else the initial
  // list. OK, or FAILED at the first failure.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // Reads the server's answer into the final list and becomes IMPORTED. FAILED (nothing changed)
  // without "VIN", its value, "ECUS" or the list of "ECU"; NOT_CERTIFIED (state unchanged) when
  // an ECU's upgrade fails its digest check. The VIN stays the one the vehicle was given.
  long importFromXml(const DOMElement* elem) override;

 private:
  friend class InternalAccess;
  friend class ConnectedReparation;
  friend class HighLevelAcknowledgement;
  friend class LocalKmX;
  friend class LocalPostEquipment;
  friend class LocalReparation;
  friend class Photo;
  friend class Reparation;

  std::string vin;
  std::vector<Ecu*> initialEcus;
  std::vector<Ecu*> finalEcus;
};

}  // namespace VLR

#endif
