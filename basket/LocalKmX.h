#ifndef VELORA_BASKET_LOCALKMX_H
#define VELORA_BASKET_LOCALKMX_H

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "../api/Export.h"
#include "../framework/Local.h"
#include "../framework/Operation.h"

namespace VLR {

class Error;
class InternalAccess;
class Vehicle;

// Work on a vehicle's KMx unit: the VIN, the unit as an ECU, its EMF pair (HARD and SOFT
// references), the reference table in use and the services done, each a code with a value.
// execute() counts the services and, unless there are more than 100, appends one record to the
// basket's "Local_KMx.log". The verdict is read through getErrorCode and getErrorComment.
class VLR_API LocalKmX : public Operation, public Local {
 public:
  LocalKmX();
  ~LocalKmX() override;

  long setVehicle(const std::string& vin);
  // Adds one more ECU to the vehicle; only the first one is recorded.
  long setEcu(const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
              const std::string& softRefType, const std::string& calRef);
  long setEmf(const std::string& hardRef, const std::string& softRef);
  long setReferenceTable(const std::string& referenceTable);
  // The first value given for a code stays.
  long addService(const std::string& code, const std::string& value);

  // The verdict's code and level (empty before execute). OK.
  long getErrorCode(std::string& code, std::string& level) override;
  long getErrorComment(std::string& comment);

 protected:
  // TRUE when the record is to be written, FALSE above 100 services.
  long validate();
  // OK without writing for a refusal; otherwise the record writer's answer.
  long _execute() override;
  virtual std::string dump();
  // The VIN, the first ECU's IEA, HARD, SOFT, SOFT type and CAL references, the EMF pair, the
  // reference table (each "null" when empty), the number of services, each code and value in
  // code order, the stamp; an empty path means the server basket directory + "Local_KMx.log".
  // The record writer's answers.
  long writeToFile(const std::string& path) override;
  // Reads nothing: OK.
  long loadFromFile(const std::string& path) override;

 private:
  friend class InternalAccess;

  std::unique_ptr<Vehicle> vehicle;
  std::pair<std::string, std::string> emf;
  std::string referenceTable;
  std::map<std::string, std::string> services;
  std::unique_ptr<Error> error;
};

}  // namespace VLR

#endif
