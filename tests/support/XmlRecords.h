#ifndef VELORA_TESTS_SUPPORT_XMLRECORDS_H
#define VELORA_TESTS_SUPPORT_XMLRECORDS_H

#include <functional>
#include <string>

#include "framework/BusinessContainer.h"

namespace VLR {
namespace testing {

// Exports an element with export, attaches it under a new root and answers the serialised
// document without its declaration.
std::string exportedXml(const std::function<long(DOMElement*&, DOMDocument*&)>& exporter,
                        const std::string& root = "ROOT");
// The same for a record.
std::string exportedXml(BusinessContainer& record, const std::string& root = "ROOT");

// Parses xml and hands its root element (or, with a tag, the first element of that tag, the root
// included) to the importer; answers what it answered.
long importedXml(const std::function<long(const DOMElement*)>& importer, const std::string& xml,
                 const std::string& tag = "");
// The same for a record.
long importedXml(BusinessContainer& record, const std::string& xml, const std::string& tag = "");

}  // namespace testing
}  // namespace VLR

#endif
