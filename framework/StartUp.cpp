#include "framework/StartUp.h"

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {

namespace {

bool _completed = false;

}  // namespace

void StartUp::complete() { _completed = true; }

bool StartUp::isComplete() { return _completed; }

long StartUp::check(const std::string& location) {
  if (_completed) return OK;
  logTrace(ERROR, "VELORA is not initialized, nothing sent or written: " + idefName(NO_INITIALIZATION), location);
  return NO_INITIALIZATION;
}

void StartUp::resetForTesting() { _completed = false; }

}  // namespace VLR
