#ifndef VELORA_FRAMEWORK_XMLTYPES_H
#define VELORA_FRAMEWORK_XMLTYPES_H

// The Xerces-C DOM types that the business objects exchange, declared without Xerces's headers so
// that callers of the library need none.
namespace xercesc_3_2 {
class DOMDocument;
class DOMElement;
}  // namespace xercesc_3_2
namespace xercesc = xercesc_3_2;

namespace VLR {
using DOMDocument = xercesc::DOMDocument;
using DOMElement = xercesc::DOMElement;
}  // namespace VLR

#endif
