// The answer of a connected repair ("VELORA" with the token, the vehicle, the verdict, the next
// action and the order indicator): a documented code, never a crash, and whatever was read the
// getters and a new request work on it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "connected/ConnectedReparation.h"

using namespace VLR;

namespace {

class Repair : public ConnectedReparation {
 public:
  Repair() : ConnectedReparation("S00Action.do") {}
  using ConnectedReparation::dump;
  using ConnectedReparation::getUpgadeType;
  using ConnectedReparation::loadFromBuffer;
  using ConnectedReparation::writeToBuffer;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Repair repair;
  repair.setPrimaryEcu("1A", "H1", "S1", "F1");
  const long rc = repair.loadFromBuffer(input);
  if (!fuzz::isOneOf(rc, {OK, FAILED, ERROR_XML_PARSE, NOT_CERTIFIED})) {
    fuzz::fail("the answer's reader answered an undocumented code " + fuzz::codeName(rc), input);
  }
  const unsigned long count = repair.getEcusNumber();
  for (unsigned long index = 0; index <= count + 1; ++index) {
    long primary = 0;
    std::string iea, hard, soft, fsave;
    repair.getEcu(primary, iea, hard, soft, fsave, index);
  }
  std::string a, b, c, d, e;
  unsigned long mnemonics = 0;
  repair.getPrimaryEcu(a, b, c, d);
  repair.getPrimaryEcuPartner(a, b, c, d, e);
  repair.getTelecoding(a, b, c, mnemonics);
  repair.getUpgadeType();
  repair.getFilesNumber(ALL);
  repair.getFileValidKey(BIN_FILE, a);
  repair.dump();
  // The request after an answer carries what was read: it must still be a document.
  std::string request;
  if (repair.writeToBuffer(request) != fuzz::okCode()) fuzz::fail("no request after an answer", input);
  return 0;
}
