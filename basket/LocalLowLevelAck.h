#ifndef VELORA_BASKET_LOCALLOWLEVELACK_H
#define VELORA_BASKET_LOCALLOWLEVELACK_H

#include <string>

#include "framework/Local.h"
#include "framework/LowLevelAcknowledgement.h"

namespace VLR {

class InternalAccess;

// A low-level acknowledgement that could not be posted, kept in the basket's "Low_Level_Ack.log"
// until the basket goes to the server.
class LocalLowLevelAck : public LowLevelAcknowledgement, public Local {
 public:
  // Level "I", dated now.
  LocalLowLevelAck(const Token& token, const std::string& returnCode);
  ~LocalLowLevelAck() override;

 protected:
  // Appends "operation id|unitary id|code|date|" (an empty identifier written "null"; a "|" in
  // the identifiers or the code written "#pipe#", a line break a space); an empty path means the
  // server basket directory + "Low_Level_Ack.log". The record writer's answers.
  long writeToFile(const std::string& path) override;
  // Reads nothing: NA.
  long loadFromFile(const std::string& path) override;

 private:
  friend class InternalAccess;
};

}  // namespace VLR

#endif
