#ifndef VELORA_API_HYBRIDAPIVERSION_H
#define VELORA_API_HYBRIDAPIVERSION_H

#include <string>

#include "Export.h"

namespace VLR {
namespace hybrid {

// Code and version texts of the previous library generation.
VLR_API const std::string getDllCode();
VLR_API const std::string getDllMajorVersion();
VLR_API const std::string getDllMinorVersion();

}  // namespace hybrid
}  // namespace VLR

#endif
