#include "framework/Operation.h"

#include "api/VLR_Types.h"
#include "framework/StartUp.h"
#include "platform/Log.h"

namespace VLR {

Operation::Operation(const char* const& serviceId)
    : state(NOT_INITIALIZED), details(NO, NO, ""), serviceId(serviceId != nullptr ? serviceId : "") {}

Operation::~Operation() = default;

long Operation::execute() {
  const std::string location = "Operation::execute";
  // Before the start-up has completed no kind of operation may send or write.
  long rc = StartUp::check(location);
  if (rc == OK) rc = _execute();
  logTrace(INFORMATION, "VELORA return code is <" + idefName(rc) + ">", location);
  std::string code;
  std::string level;
  if (getErrorCode(code, level) == OK) {
    logTrace(INFORMATION, "CORVEX return code is <" + code + "> of level <" + level + ">", location);
  }
  return rc;
}

const char* Operation::getServiceId() const { return serviceId.c_str(); }

long Operation::getState() const { return state; }

std::string Operation::getOperationId() const { return token.getOperationId(); }

long Operation::getOperationId(std::string& id) const {
  id = token.getOperationId();
  return OK;
}

std::string Operation::getUnitaryOperId() const { return token.getUnitaryOperId(); }

long Operation::setHybrid(long flag) {
  details.setIsHybrid(flag);
  logTrace(DEBUG, "Hybrid set successfully: " + idefName(flag), "Operation::setHybrid");
  return OK;
}

long Operation::setTest(long flag) {
  details.setIsTest(flag);
  logTrace(DEBUG, "Test set successfully: " + idefName(flag), "Operation::setTest");
  return OK;
}

long Operation::getTest() {
  logTrace(DEBUG, "Is it a Test: " + idefName(details.isTest()), "Operation::getTest");
  return details.isTest();
}

}  // namespace VLR
