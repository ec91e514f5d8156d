// The management orders' answer ("ORDERS" with the token and the "CACHE" orders): read by the
// repair into its sequence with OK or FAILED, then run; the run answers OK or FAILED and
// bounded work, whatever the dependencies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "cache/Cache.h"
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
  Cache::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Repair repair;
  const long rc = repair.loadS06Frame(input);
  if (!fuzz::isOneOf(rc, {OK, FAILED})) fuzz::fail("the orders' reader answered " + fuzz::codeName(rc), input);
  if (rc != fuzz::okCode()) return 0;
  // What the repair read, read again into a sequence of its own and run.
  OrderSequence sequence;
  long imported = 0;
  if (!fuzz::importElement(
          input, "ORDERS", [&sequence](const DOMElement* e) { return InternalAccess::importFromXml(sequence, e); },
          imported) ||
      imported != fuzz::okCode()) {
    fuzz::fail("an answer the repair read does not import into a sequence", input);
  }
  const long ran = sequence.execute();
  if (!fuzz::isOneOf(ran, {OK, FAILED})) fuzz::fail("the sequence answered " + fuzz::codeName(ran), input);
  return 0;
}
