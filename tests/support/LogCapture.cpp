#include "support/LogCapture.h"

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {
namespace testing {

LogCapture::LogCapture() {
  log::Log::resetForTesting();
  log::Log::setLogDir(dir_.path());
  log::Log::setTraceLevel(DEBUG);
  log::Log::init();
}

LogCapture::~LogCapture() { log::Log::resetForTesting(); }

std::string LogCapture::text() const { return TempDir::read(dir_.file("velora.log")); }

bool LogCapture::contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

}  // namespace testing
}  // namespace VLR
