#include "framework/Local.h"

#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/UtilityKit.h"

namespace VLR {

Local::~Local() = default;

std::string Local::getLocalOperationId() {
  const std::string location = "Local::getLocalOperationId";
  logTrace(DEBUG, "Obtaining local operation ID ...", location);
  std::string id;
  tools::generateUuid(id);
  logTrace(DEBUG, "New local operation ID generated OK: <" + id + ">", location);
  return id;
}

}  // namespace VLR
