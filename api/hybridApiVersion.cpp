#include "api/hybridApiVersion.h"

#include "api/ApiConstants.h"

namespace VLR {
namespace hybrid {

const std::string getDllCode() { return HYBRID_DLL_CODE; }
const std::string getDllMajorVersion() { return HYBRID_DLL_MAJOR_VERSION; }
const std::string getDllMinorVersion() { return HYBRID_DLL_MINOR_VERSION; }

}  // namespace hybrid
}  // namespace VLR
