#ifndef VELORA_FRAMEWORK_OPERATION_H
#define VELORA_FRAMEWORK_OPERATION_H

#include <string>

#include "../api/Export.h"
#include "Details.h"
#include "Token.h"

namespace VLR {

// Base of every operation a caller runs. Construct a kind of operation, fill it through its
// setters, call execute(), read the outcome through getErrorCode() and the kind's getters.
// An operation cannot be copied: its kinds own the records they create.
class VLR_API Operation {
 public:
  // The service identifier is copied: the caller's text need not outlive the operation. A null
  // pointer stands for the empty text.
  explicit Operation(const char* const& serviceId);
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  virtual ~Operation();

  // Runs the kind's work and logs the library's return code and the server's verdict. Answers
  // what the work answered; the state is the kind's business. Before VLR::init has completed,
  // the work is not run: NO_INITIALIZATION, nothing sent or written.
  virtual long execute();
  // The code and level of the kind's verdict, and an IDef result.
  virtual long getErrorCode(std::string& code, std::string& level) = 0;

  const char* getServiceId() const;
  long getState() const;
  std::string getOperationId() const;
  long getOperationId(std::string& id) const;
  // Store the flag as given (unchecked) and answer OK.
  long setHybrid(long flag);
  long setTest(long flag);
  long getTest();

 protected:
  virtual long _execute() = 0;
  std::string getUnitaryOperId() const;

  Token token;
  long state;
  Details details;

 private:
  std::string serviceId;
};

}  // namespace VLR

#endif
