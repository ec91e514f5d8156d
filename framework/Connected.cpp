#include "framework/Connected.h"

namespace VLR {

Connected::~Connected() = default;

}  // namespace VLR
