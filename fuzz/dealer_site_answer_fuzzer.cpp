// The server's answer to the dealer-site validation: OK or FAILED, and an identity read from it
// always goes out again in a well-formed frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "identity/Pdv.h"
#include "platform/XmlParser.h"

using namespace VLR;

namespace {

class PdvReader : public Pdv {
 public:
  using Pdv::importInfoFromBuffer;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  PdvReader site;
  Error verdict;
  const long rc = site.importInfoFromBuffer(input, verdict);
  if (!fuzz::isOneOf(rc, {OK, FAILED})) fuzz::fail("reading the answer answered " + fuzz::codeName(rc), input);
  site.dump();
  verdict.dump();
  if (rc != OK) return 0;

  std::string exported;
  if (!fuzz::exportRecord(site, exported)) fuzz::fail("the identity read does not export", input);
  tools::XmlParser parser;
  if (parser.parse(exported) != OK) fuzz::fail("the exported identity is not well-formed", exported);
  return 0;
}
