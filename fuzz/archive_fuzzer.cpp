// Archive extraction on any bytes taken as a ZIP archive, into a fresh directory inside a
// sandbox that holds other files: every entry to the directory, then the only entry to a file
// path. See checkExtraction for what must hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ArchiveSandbox.h"
#include "FuzzSupport.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sandbox = fuzz::freshSandbox(std::string(reinterpret_cast<const char*>(data), size));
  fuzz::checkExtraction(sandbox, sandbox + "dest/", true);
  fuzz::checkExtraction(sandbox, sandbox + "single.bin", false);
  fuzz::removeAll(sandbox);
  return 0;
}
