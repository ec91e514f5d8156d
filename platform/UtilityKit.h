#ifndef VELORA_PLATFORM_UTILITYKIT_H
#define VELORA_PLATFORM_UTILITYKIT_H

#include <string>

namespace VLR {
namespace tools {

// A new random identifier in lower case (8-4-4-4-12 hexadecimal digits). Always OK.
long generateUuid(std::string& id);

// The two version texts that the build embedded in the executable or library file at path
// ("5,0,0,0" and "5.0.0.0"), read from the file's bytes: the file is never loaded. OK, or
// NOT_FOUND (no version in the file) / ERROR_FILE_OPENING, leaving both texts untouched.
long retrieveExeVersion(const std::string& path, std::string& first, std::string& second);

// The path of the file that holds this code (the shared library, or the program it is linked
// into); empty when the system cannot tell.
std::string getLibraryFilePath();

// Code and version texts of the tools library.
std::string getDllCode();
std::string getDllMajorVersion();
std::string getDllMinorVersion();

}  // namespace tools
}  // namespace VLR

#endif
