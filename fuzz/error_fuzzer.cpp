// The verdict reader ("RETOUR"): it answers OK or FAILED, and it empties every field first, so a
// verdict read over an earlier one ends exactly as one read into a fresh record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"

using namespace VLR;

namespace {

std::string fields(const Error& error) {
  return "code <" + error.getCode() + "> comment <" + error.getComment() + "> level <" + error.getLevel() + "> date <" +
         error.getDate() + ">";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Error fresh;
  long freshRc = OK;
  if (!fuzz::importElement(
          input, "RETOUR", [&fresh](const DOMElement* e) { return fresh.importFromXml(e); }, freshRc)) {
    return 0;
  }
  if (!fuzz::isOneOf(freshRc, {OK, FAILED})) fuzz::fail("the import answered " + fuzz::codeName(freshRc), input);

  Error reused;
  reused.setCode("999999");
  reused.setComment("earlier verdict");
  reused.setLevel("E");
  long reusedRc = OK;
  fuzz::importElement(
      input, "RETOUR", [&reused](const DOMElement* e) { return reused.importFromXml(e); }, reusedRc);
  if (reusedRc != freshRc || fields(reused) != fields(fresh)) {
    fuzz::fail("an earlier verdict shows through",
               input + "\n--- fresh: " + fields(fresh) + "\n--- over an earlier: " + fields(reused));
  }
  return 0;
}
