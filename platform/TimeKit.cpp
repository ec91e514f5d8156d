/*
 * Reads both times through Env, so callers depend on the clock it supplies.
 */
#include "platform/TimeKit.h"

#include "platform/Env.h"

namespace VLR {
namespace tools {

std::uint64_t getTimeMillisec() { return Env::get()->nowMillis(); }

std::time_t getCalendarTime() { return static_cast<std::time_t>(Env::get()->nowSeconds()); }

}  // namespace tools
}  // namespace VLR
