#ifndef VELORA_BASKET_REPARATION_H
#define VELORA_BASKET_REPARATION_H

#include <string>

#include "../api/Export.h"
#include "../framework/Error.h"
#include "../framework/Operation.h"

namespace VLR {

class InternalAccess;
class Tool;
class Vehicle;

// What the two repairs share (the vehicle, the workstation, the verdict) and the two steps that
// follow an executed repair: acknowledge (the application's own outcome) and then photo (the
// ECU's identification). Both steps are local in either mode: each validates the caller's texts
// into a verdict of its own and appends one record to the basket, whatever that verdict.
//
// States: EXECUTED (set by the derived repair) -> ACKNOWLEDGED -> PHOTO_SENT; each step needs
// exactly the state before it. The repair owns its vehicle, workstation and verdicts.
class VLR_API Reparation : public Operation {
 public:
  // A connected-mode repair: a vehicle with an empty VIN, a default workstation, no verdicts.
  explicit Reparation(const char* const& serviceId);
  ~Reparation() override;

  // The repair's verdict. NO_EXECUTION (arguments untouched) before the repair was executed.
  long getErrorCode(std::string& code, std::string& level) override;
  long getErrorComment(std::string& comment);

  // Validates and records the application's outcome. OK once the record is written (whatever
  // the verdict); NO_INITIALIZATION before VLR::init has completed; NO_EXECUTION unless the
  // state is EXECUTED; DISK_QUOTA_EXCEEDED, ERROR_FILE_OPENING (or the record writer's other
  // failures): the state stays.
  long acknowledge(const std::string& aErrorCode, const std::string& aErrorLevel, const std::string& aComment);
  // Validates and records the ECU's identification; needs ACKNOWLEDGED (else NO_ACKNOWLEDGEMENT).
  // Answers as acknowledge.
  long photo(const std::string& aSupplCode, const std::string& aSupplName, const std::string& aFabricDate,
             const std::string& aSoftPhoto, const std::string& aCalPhoto, const std::string& aHardPhoto,
             const std::string& aIeaCodePhoto);

  // The verdicts of the two steps: NO_ACKNOWLEDGEMENT / NO_PHOTO before the step succeeded,
  // NOT_FOUND without a verdict, else OK.
  long getAckError(std::string& aCode, std::string& aLevel, std::string& aComment);
  long getPhotoError(std::string& aCode, std::string& aLevel, std::string& aComment);

 protected:
  // For the derived repairs: mode is LOCAL_MODE or CONNECTED_MODE, and marks the records of
  // both steps "L" or "C".
  Reparation(const char* const& serviceId, long mode);

  long _acknowledge(const std::string& aErrorCode, const std::string& aErrorLevel, const std::string& aComment);
  long _photo(const std::string& aSupplCode, const std::string& aSupplName, const std::string& aFabricDate,
              const std::string& aSoftPhoto, const std::string& aCalPhoto, const std::string& aHardPhoto,
              const std::string& aIeaCodePhoto);
  // LOCAL_MODE for a local repair, CONNECTED_MODE otherwise.
  long getMode() const;

  Vehicle* vehicle;  // never null
  Tool* tool;        // never null
  Error error;
  Error* ackError;    // null until an acknowledgement was validated
  Error* photoError;  // null until a photo was validated

 private:
  friend class InternalAccess;
  const long mode_;
};

}  // namespace VLR

#endif
