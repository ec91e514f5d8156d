// The workstation's description file (root "OUTIL"): OK, ERROR_FILE_OPENING or ERROR_XML_PARSE,
// a refused file leaves the record as it was, and an accepted record exports, imports back and
// exports to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "framework/InternalAccess.h"
#include "identity/Tool.h"
#include "platform/XmlParser.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

// Writes the input to disk, since loadFromFile takes a path, and then holds a refused file and an
// accepted one to different promises.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::home() + "tool/outil.xml";
  fuzz::writeFile(path, input);

  // The record starts with its own values in place of empty ones, so a refused load that cleared
  // or replaced a field shown by dump() is caught by the comparison with "before".
  Tool tool("01", "earlier serial", "1", "0", "earlier cd");
  const std::string before = tool.dump();
  const long rc = InternalAccess::loadFromFile(tool, path);
  if (!fuzz::isOneOf(rc, {OK, ERROR_FILE_OPENING, ERROR_XML_PARSE})) {
    fuzz::fail("loading the description answered " + fuzz::codeName(rc), input);
  }
  if (rc != OK) {
    if (tool.dump() != before) fuzz::fail("a refused description changed the record", input);
    return 0;
  }
  // An accepted file must also leave the record usable: state INITIALIZED and a brand pointer that
  // is not null, though the brand may be empty.
  if (tool.getState() != INITIALIZED) fuzz::fail("a loaded description left the record uninitialised", input);
  if (tool.getBrand() == nullptr) fuzz::fail("no brand text", input);

  std::string exported;
  if (!fuzz::exportRecord(tool, exported)) fuzz::fail("a loaded workstation does not export", input);
  // A second record is filled from the exported text alone, so anything the export drops or alters
  // can surface in the second export.
  Tool second;
  long again = OK;
  if (!fuzz::importElement(
          exported, "OUTIL", [&second](const DOMElement* e) { return InternalAccess::importFromXml(second, e); },
          again)) {
    fuzz::fail("the exported workstation does not parse back", input + "\n--- exported:\n" + exported);
  }
  std::string reexported;
  if (again != OK || !fuzz::exportRecord(second, reexported)) fuzz::fail("the re-imported workstation", exported);
  // The two exports are compared with each other and not with the input, whose layout or extra
  // content need not survive the import.
  if (reexported != exported) {
    fuzz::fail("export, import and export again differ", "--- first:\n" + exported + "\n--- second:\n" + reexported);
  }
  return 0;
}
