#include "identity/SourceStamp.h"

#include <cstdint>

namespace VLR {

namespace {

// Well above the coarsest modification-time step of the file systems a home lies on.
const std::int64_t kSettledNanos = std::int64_t{2} * 1000000000;

}  // namespace

bool SourceStamp::take(const std::string& path, Env::FileStamp& stamp) {
  Env* env = Env::get();
  if (env->fileStamp(path, stamp)) return false;
  const std::int64_t now = static_cast<std::int64_t>(env->nowMillis()) * 1000000;
  return stamp.modifiedNanos <= now - kSettledNanos;
}

}  // namespace VLR
