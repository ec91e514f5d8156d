// The telecoding data ("TELECODAGE"), which is never exported: OK, FAILED or NOT_CERTIFIED, and
// never OK unless the data matches its digest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "model/Telecoding.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Telecoding telecoding;
  long rc = OK;
  if (!fuzz::importElement(
          input, "TELECODAGE", [&telecoding](const DOMElement* e) { return telecoding.importFromXml(e); }, rc)) {
    return 0;
  }
  if (!fuzz::isOneOf(rc, {OK, FAILED, NOT_CERTIFIED})) fuzz::fail("the import answered " + fuzz::codeName(rc), input);
  if (rc == OK && telecoding.verifySignature() != OK) fuzz::fail("accepted data that fails its digest", input);
  telecoding.dump();
  return 0;
}
