#ifndef VELORA_FRAMEWORK_LOWLEVELACKNOWLEDGEMENT_H
#define VELORA_FRAMEWORK_LOWLEVELACKNOWLEDGEMENT_H

#include <string>

#include "framework/Acknowledgement.h"

namespace VLR {

// The acknowledgement of a server's answer: always of level "I".
class LowLevelAcknowledgement : public Acknowledgement {
 public:
  LowLevelAcknowledgement(const Token& token, const std::string& returnCode);
  ~LowLevelAcknowledgement() override;
};

}  // namespace VLR

#endif
