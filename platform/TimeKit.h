#ifndef VELORA_PLATFORM_TIMEKIT_H
#define VELORA_PLATFORM_TIMEKIT_H

#include <cstdint>
#include <ctime>

namespace VLR {
namespace tools {

// Current time in milliseconds since the epoch.
std::uint64_t getTimeMillisec();
// Current calendar time in seconds.
std::time_t getCalendarTime();

}  // namespace tools
}  // namespace VLR

#endif
