#include "basket/Reparation.h"

#include "api/VLR_Types.h"
#include "basket/HighLevelAcknowledgement.h"
#include "basket/Photo.h"
#include "framework/InternalAccess.h"
#include "framework/StartUp.h"
#include "identity/Tool.h"
#include "model/Vehicle.h"
#include "platform/Log.h"

namespace VLR {

namespace {

const char* const kAcknowledge = "Reparation::acknowledge";
const char* const kPhoto = "Reparation::photo";

bool isExecuted(long state) { return state == EXECUTED || state == ACKNOWLEDGED || state == PHOTO_SENT; }

// A verdict's three texts into the caller's variables.
long copyVerdict(const Error* verdict, std::string& aCode, std::string& aLevel, std::string& aComment,
                 const char* missing, const char* location) {
  if (verdict == nullptr) {
    logTrace(WARNING, missing, location);
    return NOT_FOUND;
  }
  aCode = verdict->getCode();
  aLevel = verdict->getLevel();
  aComment = verdict->getComment();
  logTrace(DEBUG, "aCode = <" + aCode + ">, aLevel = <" + aLevel + ">, aComment = <" + aComment + ">", location);
  return OK;
}

}  // namespace

Reparation::Reparation(const char* const& serviceId) : Reparation(serviceId, CONNECTED_MODE) {}

Reparation::Reparation(const char* const& serviceId, long mode)
    : Operation(serviceId),
      vehicle(new Vehicle("")),
      tool(new Tool()),
      error(),
      ackError(nullptr),
      photoError(nullptr),
      mode_(mode) {}

Reparation::~Reparation() {
  delete photoError;
  delete ackError;
  delete tool;
  delete vehicle;
}

long Reparation::getMode() const { return mode_; }

long Reparation::getErrorCode(std::string& code, std::string& level) {
  if (!isExecuted(state)) return NO_EXECUTION;
  code = error.getCode();
  level = error.getLevel();
  logTrace(DEBUG, "aCode=<" + code + ">, aLevel=<" + level + ">", "Reparation::getErrorCode");
  return OK;
}

long Reparation::getErrorComment(std::string& comment) {
  if (!isExecuted(state)) return NO_EXECUTION;
  comment = error.getComment();
  logTrace(DEBUG, "aComment = <" + comment + ">", "Reparation::getErrorComment");
  return OK;
}

long Reparation::acknowledge(const std::string& aErrorCode, const std::string& aErrorLevel,
                             const std::string& aComment) {
  long result = StartUp::check(kAcknowledge);
  if (result == OK) result = _acknowledge(aErrorCode, aErrorLevel, aComment);
  logTrace(INFORMATION, "VELORA return code is <" + idefName(result) + "> ...", kAcknowledge);
  std::string code, level, comment;
  if (getAckError(code, level, comment) == OK) {
    logTrace(INFORMATION, "CORVEX return code is <" + code + "> of level <" + level + ">", kAcknowledge);
  }
  return result;
}

long Reparation::photo(const std::string& aSupplCode, const std::string& aSupplName, const std::string& aFabricDate,
                       const std::string& aSoftPhoto, const std::string& aCalPhoto, const std::string& aHardPhoto,
                       const std::string& aIeaCodePhoto) {
  long result = StartUp::check(kPhoto);
  if (result == OK) {
    result = _photo(aSupplCode, aSupplName, aFabricDate, aSoftPhoto, aCalPhoto, aHardPhoto, aIeaCodePhoto);
  }
  logTrace(INFORMATION, "VELORA return code is <" + idefName(result) + "> ...", kPhoto);
  std::string code, level, comment;
  if (getPhotoError(code, level, comment) == OK) {
    logTrace(INFORMATION, "CORVEX return code is <" + code + "> of level <" + level + ">", kPhoto);
  }
  return result;
}

long Reparation::_acknowledge(const std::string& aErrorCode, const std::string& aErrorLevel,
                              const std::string& aComment) {
  const std::string operationId = token.getOperationId();
  logTrace(INFORMATION, "Sending ACK <" + operationId + "> in mode " + idefName(mode_) + "...", kAcknowledge);
  logTrace(DEBUG, "aErrorCode=<" + aErrorCode + "> | aErrorLevel=<" + aErrorLevel + "> | aComment=<" + aComment + ">",
           kAcknowledge);
  if (state != EXECUTED) return NO_EXECUTION;

  HighLevelAcknowledgement ack(token, mode_, aErrorCode, aErrorLevel);
  ack.setComment(aComment);
  ack.validate(ackError);
  const long written = InternalAccess::writeToFile(ack, "");
  if (written != OK) {
    logTrace(WARNING, "Failed to save high level ACK <" + operationId + "> : " + idefName(written), kAcknowledge);
    return written;
  }
  logTrace(DEBUG, "ACK <" + operationId + "|" + token.getUnitaryOperId() + "> saved successfully", kAcknowledge);
  state = ACKNOWLEDGED;
  return OK;
}

long Reparation::_photo(const std::string& aSupplCode, const std::string& aSupplName, const std::string& aFabricDate,
                        const std::string& aSoftPhoto, const std::string& aCalPhoto, const std::string& aHardPhoto,
                        const std::string& aIeaCodePhoto) {
  const std::string operationId = token.getOperationId();
  logTrace(INFORMATION, "Sending PHOTO <" + operationId + "> in mode " + idefName(mode_) + "...", kPhoto);
  logTrace(DEBUG,
           "aSupplCode=<" + aSupplCode + "> | aSupplName=<" + aSupplName + "> | aFabricDate=<" + aFabricDate +
               "> | aSoftPhoto=<" + aSoftPhoto + "> | aCalPhoto=<" + aCalPhoto + "> | aHardPhoto=<" + aHardPhoto +
               "> | aIeaCodePhoto=<" + aIeaCodePhoto + ">",
           kPhoto);
  if (state != ACKNOWLEDGED) return NO_ACKNOWLEDGEMENT;

  Photo record(token, mode_, vehicle->getVin());
  record.setReferences(aHardPhoto, aSoftPhoto, aCalPhoto, aIeaCodePhoto);
  record.setSupplier(aSupplCode, aSupplName, aFabricDate);
  record.validate(photoError);
  const long written = InternalAccess::writeToFile(record, "");
  if (written != OK) {
    logTrace(WARNING, "Failed to save Photo <" + operationId + "> : " + idefName(written), kPhoto);
    return written;
  }
  logTrace(DEBUG, "PHOTO <" + operationId + "|" + token.getUnitaryOperId() + "> saved successfully", kPhoto);
  state = PHOTO_SENT;
  return OK;
}

long Reparation::getAckError(std::string& aCode, std::string& aLevel, std::string& aComment) {
  if (state != ACKNOWLEDGED && state != PHOTO_SENT) return NO_ACKNOWLEDGEMENT;
  return copyVerdict(ackError, aCode, aLevel, aComment, "There is no ACK Error Code defined",
                     "Reparation::getAckError");
}

long Reparation::getPhotoError(std::string& aCode, std::string& aLevel, std::string& aComment) {
  if (state != PHOTO_SENT) return NO_PHOTO;
  return copyVerdict(photoError, aCode, aLevel, aComment, "There is no Photo Error Code defined",
                     "Reparation::getPhotoError");
}

}  // namespace VLR
