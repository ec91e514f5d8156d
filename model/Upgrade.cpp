#include "model/Upgrade.h"

namespace VLR {

Upgrade::Upgrade() = default;

Upgrade::~Upgrade() = default;

std::string Upgrade::getSignature() const { return signature; }

}  // namespace VLR
