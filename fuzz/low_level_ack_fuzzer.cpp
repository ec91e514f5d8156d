// The low-level acknowledgement's frame from any token and code that a server's answer can
// leave in a repair: always written, a document with "JETON", "CODE_RETOUR" and "DATE" in this
// order under a root without attributes; and the frame's answer is never read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "connected/ConnectedLowLevelAck.h"
#include "framework/InternalAccess.h"
#include "framework/Token.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

using namespace VLR;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Three texts separated by NUL bytes: operation identifier, unitary identifier, code.
  std::string parts[3];
  std::size_t at = 0;
  for (std::string& part : parts) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    if (at <= input.size()) part = input.substr(at, end - at);
    at = end + 1;
  }
  ConnectedLowLevelAck ack(Token(parts[0], parts[1]), parts[2]);
  std::string frame;
  if (InternalAccess::writeToBuffer(ack, frame) != fuzz::okCode()) fuzz::fail("no acknowledgement frame", input);
  if (InternalAccess::loadFromBuffer(ack, input) != NA) fuzz::fail("an acknowledgement read an answer", input);

  tools::XmlParser parser;
  if (parser.parse(frame) != fuzz::okCode()) fuzz::fail("the frame does not parse", frame);
  const DOMElement* root = parser.getRootElement();
  if (root->getAttributes()->getLength() != 0) fuzz::fail("the frame's root has attributes", frame);
  const char* const expected[] = {"JETON", "CODE_RETOUR", "DATE"};
  const DOMElement* child = root->getFirstElementChild();
  for (const char* name : expected) {
    std::string found;
    tools::XmlTools::getElementName(child, found);
    if (found != name) fuzz::fail(std::string("the frame lacks ") + name + " in its place", frame);
    child = child->getNextElementSibling();
  }
  if (child != nullptr) fuzz::fail("the frame has more than three children", frame);
  return 0;
}
