#ifndef VELORA_BASKET_LOCALPOSTEQUIPMENT_H
#define VELORA_BASKET_LOCALPOSTEQUIPMENT_H

#include <memory>
#include <string>
#include <vector>

#include "../api/Export.h"
#include "../framework/Local.h"
#include "../framework/Operation.h"

namespace VLR {

class Error;
class InternalAccess;
class Vehicle;

// The declaration of a vehicle's post-equipment: its VIN and the ZEKO codes (attribute codes of
// four characters) it received. execute() judges the declaration and, unless the verdict refuses
// it (level "E"), appends one record to the basket's "Local_Post_Equipment.log". The verdict is
// read through getErrorCode and getErrorComment; a refusal still answers OK.
class VLR_API LocalPostEquipment : public Operation, public Local {
 public:
  LocalPostEquipment();
  ~LocalPostEquipment() override;

  long setVehicle(const std::string& vin);
  // Appends the code as given; duplicates are kept, nothing is judged here.
  long addZeko(const std::string& zeko);

  // The verdict's code and level (empty before execute). OK.
  long getErrorCode(std::string& code, std::string& level) override;
  long getErrorComment(std::string& comment);

 protected:
  // TRUE when the record is to be written, FALSE for a refusal.
  long validate();
  // OK without writing for a refusal; otherwise the record writer's answer.
  long _execute() override;
  virtual long dump(std::string& text);
  // "H" or "P" (hybrid flag), the VIN, the number of codes, each code, the stamp; an empty path
  // means the server basket directory + "Local_Post_Equipment.log". The record writer's answers.
  long writeToFile(const std::string& path) override;
  // Reads nothing: OK.
  long loadFromFile(const std::string& path) override;

 private:
  friend class InternalAccess;

  std::unique_ptr<Vehicle> vehicle;
  std::vector<std::string> zekoCodes;
  std::unique_ptr<Error> error;
};

}  // namespace VLR

#endif
