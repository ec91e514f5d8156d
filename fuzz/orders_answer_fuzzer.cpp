// The repair's reader of the management orders' answer ("ORDERS" with its version, the token
// and "CACHE"): OK or FAILED, never a crash; an answer it reads is one that the sequence reads
// whole on its own (the sequence's run has the orders harness).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "connected/ConnectedReparation.h"
#include "connected/OrderSequence.h"
#include "framework/InternalAccess.h"

using namespace VLR;

namespace {

class Repair : public ConnectedReparation {
 public:
  Repair() : ConnectedReparation("S00Action.do") {}
  using ConnectedReparation::loadS06Frame;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Repair repair;
  const long rc = repair.loadS06Frame(input);
  if (!fuzz::isOneOf(rc, {OK, FAILED})) fuzz::fail("the orders' reader answered " + fuzz::codeName(rc), input);
  if (rc != fuzz::okCode()) return 0;
  OrderSequence sequence;
  long imported = 0;
  if (!fuzz::importElement(
          input, "ORDERS", [&sequence](const DOMElement* e) { return InternalAccess::importFromXml(sequence, e); },
          imported) ||
      imported != fuzz::okCode()) {
    fuzz::fail("an answer the repair read does not import into a sequence", input);
  }
  return 0;
}
