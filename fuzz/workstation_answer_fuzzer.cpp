// The server's answer to the library-version validation: OK or ERROR_XML_PARSE, and the
// approved version read from it always goes out again in a well-formed frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "identity/Tool.h"
#include "platform/XmlParser.h"

using namespace VLR;

namespace {

class ToolReader : public Tool {
 public:
  using Tool::importVeloraVersionFromBuffer;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  ToolReader station;
  Error verdict;
  const long rc = station.importVeloraVersionFromBuffer(input, verdict);
  if (!fuzz::isOneOf(rc, {OK, ERROR_XML_PARSE})) fuzz::fail("reading the answer answered " + fuzz::codeName(rc), input);
  station.dump();
  if (rc != OK) return 0;

  std::string exported;
  if (!fuzz::exportRecord(station, exported)) fuzz::fail("the approved version does not export", input);
  tools::XmlParser parser;
  if (parser.parse(exported) != OK) fuzz::fail("the exported workstation is not well-formed", exported);
  return 0;
}
