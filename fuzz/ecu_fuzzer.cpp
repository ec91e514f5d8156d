// The ECU ("ECU") as both record kinds read it, with a download or telecoding inside: OK, FAILED
// or NOT_CERTIFIED, and an accepted ECU exports, imports back and exports to the same text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "model/Ecu.h"
#include "model/EcuPartner.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::checkRoundTrip(input, "ECU", [] { return std::make_unique<Ecu>(); }, {OK, FAILED, NOT_CERTIFIED});
  fuzz::checkRoundTrip(input, "ECU", [] { return std::make_unique<EcuPartner>(); }, {OK, FAILED, NOT_CERTIFIED});
  return 0;
}
