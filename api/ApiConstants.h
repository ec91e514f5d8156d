#ifndef VELORA_API_APICONSTANTS_H
#define VELORA_API_APICONSTANTS_H

namespace VLR {

// Code and version texts of this library and of the previous generation.
constexpr char DLL_CODE[] = "001";
constexpr char DLL_MAJOR_VERSION[] = "5";
constexpr char DLL_MINOR_VERSION[] = "0.0";
constexpr char HYBRID_DLL_CODE[] = "006";
constexpr char HYBRID_DLL_MAJOR_VERSION[] = "1";
constexpr char HYBRID_DLL_MINOR_VERSION[] = "1.0";

}  // namespace VLR

#endif
