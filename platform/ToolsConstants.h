#ifndef VELORA_PLATFORM_TOOLSCONSTANTS_H
#define VELORA_PLATFORM_TOOLSCONSTANTS_H

namespace VLR {
namespace tools {

// The directory separator joined between path components; directory texts end with it.
constexpr char PATH_SEPARATOR[] = "/";

}  // namespace tools
}  // namespace VLR

#endif
