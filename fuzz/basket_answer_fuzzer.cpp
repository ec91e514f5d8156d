// The server's answer to the basket ("S02Action.do"): the reader answers OK or FAILED, and an
// answer read OK gives exactly the verdict of its first "RETOUR", whatever verdict the basket
// held before.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "framework/Error.h"
#include "framework/InternalAccess.h"

using namespace VLR;

namespace {

const char* const kAccepted =
    "<VELORA><RETOUR><CODE valeur=\"000000\"><COMMENT>ok</COMMENT><LEVEL>I</LEVEL></CODE><DATE>d</DATE></RETOUR>"
    "</VELORA>";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Basket basket;
  if (InternalAccess::loadFromBuffer(basket, kAccepted) != OK) fuzz::fail("the accepted answer does not read");
  const long rc = InternalAccess::loadFromBuffer(basket, input);
  if (!fuzz::isOneOf(rc, {OK, FAILED})) fuzz::fail("reading the answer answered " + fuzz::codeName(rc), input);
  std::string code, level, comment;
  basket.getErrorCode(code, level);
  basket.getErrorComment(comment);
  if (rc != OK) return 0;

  Error expected;
  long importRc = OK;
  if (!fuzz::importElement(
          input, "RETOUR", [&expected](const DOMElement* e) { return expected.importFromXml(e); }, importRc)) {
    fuzz::fail("an answer read OK holds no verdict", input);
  }
  if (importRc != OK || expected.getCode() != code || expected.getLevel() != level ||
      expected.getComment() != comment) {
    fuzz::fail("the verdict read is not the answer's", input + "\n--- read: " + code + "/" + level + "/" + comment);
  }
  return 0;
}
