#include "framework/LowLevelAcknowledgement.h"

namespace VLR {

LowLevelAcknowledgement::LowLevelAcknowledgement(const Token& token, const std::string& returnCode)
    : Acknowledgement(token, returnCode, "I") {}

LowLevelAcknowledgement::~LowLevelAcknowledgement() = default;

}  // namespace VLR
