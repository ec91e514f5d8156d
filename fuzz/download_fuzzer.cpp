// The download ("DOWNLOAD" with its files): OK, FAILED or a file's code, and an accepted
// download exports, imports back and exports to the same text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "model/Download.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::checkRoundTrip(input, "DOWNLOAD", [] { return std::make_unique<Download>(); }, {OK, FAILED, NOT_CERTIFIED});
  return 0;
}
