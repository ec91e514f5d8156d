// The vehicle of the server's answer ("VEHICULE" with its ECUs): OK, FAILED or NOT_CERTIFIED,
// and an accepted vehicle exports its final list, imports back and exports to the same text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "model/Vehicle.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::checkRoundTrip(input, "VEHICULE", [] { return std::make_unique<Vehicle>("TSTABCDEF12345678"); },
                       {OK, FAILED, NOT_CERTIFIED});
  return 0;
}
