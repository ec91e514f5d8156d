#include "support/XmlRecords.h"

#include <gtest/gtest.h>

#include "api/VLR_Types.h"
#include "framework/InternalAccess.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {
namespace testing {

using tools::XmlParser;
using tools::XmlTools;

std::string exportedXml(const std::function<long(DOMElement*&, DOMDocument*&)>& exporter, const std::string& root) {
  XmlParser parser;
  EXPECT_EQ(parser.init(root), OK);
  DOMDocument* doc = parser.getDocument();
  DOMElement* rootElem = parser.getRootElement();
  DOMElement* elem = nullptr;
  EXPECT_EQ(exporter(elem, doc), OK);
  EXPECT_EQ(XmlTools::appendChild(elem, rootElem), OK);
  std::string text;
  EXPECT_EQ(parser.write(text), OK);
  return text.substr(text.find("?>") + 2);
}

std::string exportedXml(BusinessContainer& record, const std::string& root) {
  return exportedXml([&record](DOMElement*& elem, DOMDocument*& doc) {
    return InternalAccess::exportToXml(record, elem, doc);
  }, root);
}

long importedXml(const std::function<long(const DOMElement*)>& importer, const std::string& xml,
                 const std::string& tag) {
  XmlParser parser;
  EXPECT_EQ(parser.parse(xml), OK) << xml;
  DOMElement* elem = parser.getRootElement();
  std::string rootName;
  XmlTools::getElementName(elem, rootName);
  if (!tag.empty() && rootName != tag) {
    EXPECT_EQ(XmlTools::getElementByTagName(parser.getRootElement(), tag, elem), OK) << xml;
  }
  return importer(elem);
}

long importedXml(BusinessContainer& record, const std::string& xml, const std::string& tag) {
  return importedXml([&record](const DOMElement* elem) { return InternalAccess::importFromXml(record, elem); }, xml,
                     tag);
}

}  // namespace testing
}  // namespace VLR
