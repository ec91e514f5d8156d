// The XML parser on any bytes: a document it accepts writes out as Windows-1252 text that it
// accepts again and writes out unchanged. The refusals to write that stand are a comment or
// processing instruction, or an element or attribute name, holding a character outside
// Windows-1252, which no character reference can carry there (ERROR_XML_WRITE).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "platform/XmlParser.h"

using namespace VLR;

namespace {

bool holdsCommentOrInstruction(const xercesc::DOMNode* node) {
  for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    const auto type = child->getNodeType();
    if (type == xercesc::DOMNode::COMMENT_NODE || type == xercesc::DOMNode::PROCESSING_INSTRUCTION_NODE) return true;
    if (holdsCommentOrInstruction(child)) return true;
  }
  return false;
}

bool nameOutsideWindows1252(const XMLCh* name) {
  for (const XMLCh* c = name; c != nullptr && *c != 0; ++c) {
    if (*c >= 0x80) return true;  // conservative: the library decides which of these it refuses
  }
  return false;
}

bool holdsNameOutsideWindows1252(const xercesc::DOMNode* node) {
  for (const xercesc::DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) continue;
    if (nameOutsideWindows1252(child->getNodeName())) return true;
    const xercesc::DOMNamedNodeMap* attributes = child->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
      if (nameOutsideWindows1252(attributes->item(i)->getNodeName())) return true;
    }
    if (holdsNameOutsideWindows1252(child)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  tools::XmlParser parser;
  const long parsed = parser.parse(input);
  if (parsed != OK) {
    if (parsed != ERROR_XML_PARSE) fuzz::fail("parse answered " + fuzz::codeName(parsed), input);
    if (parser.getDocument() != nullptr) fuzz::fail("a refused text left a document", input);
    return 0;
  }
  std::string first;
  const long written = parser.write(first);
  if (written == ERROR_XML_WRITE) {
    if (holdsCommentOrInstruction(parser.getDocument()) || holdsNameOutsideWindows1252(parser.getDocument())) return 0;
  }
  if (written != OK) fuzz::fail("an accepted document does not write: " + fuzz::codeName(written), input);

  tools::XmlParser again;
  if (again.parse(first) != OK) fuzz::fail("the written document does not parse", input + "\n--- written:\n" + first);
  std::string second;
  if (again.write(second) != OK) fuzz::fail("the re-parsed document does not write", first);
  if (second != first) fuzz::fail("writing is not stable", "--- first:\n" + first + "\n--- second:\n" + second);
  return 0;
}
