#include "platform/XmlTools.h"

#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/XmlText.h"

namespace VLR {
namespace tools {
namespace {

bool isElementNamed(const xercesc::DOMNode* node, const XmlText::XmlString& name) {
  return node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
         xercesc::XMLString::equals(node->getNodeName(), name.c_str());
}

// The node after node in document order within the subtree of top, or null at its end.
xercesc::DOMNode* nextInSubtree(const xercesc::DOMNode* node, const xercesc::DOMNode* top) {
  if (xercesc::DOMNode* child = node->getFirstChild()) return child;
  while (node != nullptr && node != top) {
    if (xercesc::DOMNode* sibling = node->getNextSibling()) return sibling;
    node = node->getParentNode();
  }
  return nullptr;
}

// Visits the descendants of top in document order until visit answers false.
template <typename Visit>
void forEachDescendant(const xercesc::DOMElement* top, Visit&& visit) {
  for (xercesc::DOMNode* node = top->getFirstChild(); node != nullptr; node = nextInSubtree(node, top)) {
    if (!visit(node)) return;
  }
}

}  // namespace

long XmlTools::addElement(const std::string& name, const std::string& value, xercesc::DOMElement*& elem,
                          xercesc::DOMDocument*& doc) {
  elem = nullptr;
  if (doc == nullptr) {
    logTrace(WARNING, "No document to create <" + name + "> in", "XmlTools::addElement");
    return FAILED;
  }
  return XmlText::guard("XmlTools::addElement", FAILED, [&]() -> long {
    XmlText::XmlString xmlName;
    XmlText::XmlString xmlValue;
    if (!XmlText::fromWindows1252(name, xmlName) || !XmlText::fromWindows1252(value, xmlValue)) return FAILED;
    // Throws INVALID_CHARACTER_ERR for a name that is not an XML name.
    xercesc::DOMElement* created = doc->createElement(xmlName.c_str());
    if (!xmlValue.empty()) created->appendChild(doc->createTextNode(xmlValue.c_str()));
    elem = created;
    return OK;
  });
}

long XmlTools::appendChild(xercesc::DOMElement* child, xercesc::DOMElement*& parent) {
  if (child == nullptr || parent == nullptr) {
    logTrace(WARNING, "Cannot attach a null element", "XmlTools::appendChild");
    return FAILED;
  }
  // Xerces refuses an ancestor but lets an element be appended to itself, which would loop.
  for (const xercesc::DOMNode* node = parent; node != nullptr; node = node->getParentNode()) {
    if (node == child) {
      logTrace(WARNING, "Cannot attach an element inside itself", "XmlTools::appendChild");
      return FAILED;
    }
  }
  return XmlText::guard("XmlTools::appendChild", FAILED, [&]() -> long {
    parent->appendChild(child);
    return OK;
  });
}

long XmlTools::addAttribute(const std::string& name, const std::string& value, xercesc::DOMElement*& elem,
                            xercesc::DOMDocument*& doc) {
  if (elem == nullptr || doc == nullptr) {
    logTrace(WARNING, "No element to set attribute " + name + " on", "XmlTools::addAttribute");
    return FAILED;
  }
  return XmlText::guard("XmlTools::addAttribute", FAILED, [&]() -> long {
    XmlText::XmlString xmlName;
    XmlText::XmlString xmlValue;
    if (!XmlText::fromWindows1252(name, xmlName) || !XmlText::fromWindows1252(value, xmlValue)) return FAILED;
    elem->setAttribute(xmlName.c_str(), xmlValue.c_str());
    return OK;
  });
}

long XmlTools::getElementByTagName(const xercesc::DOMElement* elem, const std::string& name,
                                   xercesc::DOMElement*& found) {
  found = nullptr;
  if (elem == nullptr) return NOT_FOUND;
  return XmlText::guard("XmlTools::getElementByTagName", NOT_FOUND, [&]() -> long {
    XmlText::XmlString xmlName;
    if (!XmlText::fromWindows1252(name, xmlName)) return NOT_FOUND;
    forEachDescendant(elem, [&](xercesc::DOMNode* node) {
      if (!isElementNamed(node, xmlName)) return true;
      found = static_cast<xercesc::DOMElement*>(node);
      return false;
    });
    return found != nullptr ? OK : NOT_FOUND;
  });
}

long XmlTools::getChildElementByTagName(const xercesc::DOMElement* elem, const std::string& name,
                                        xercesc::DOMElement*& found) {
  found = nullptr;
  if (elem == nullptr) return NOT_FOUND;
  return XmlText::guard("XmlTools::getChildElementByTagName", NOT_FOUND, [&]() -> long {
    XmlText::XmlString xmlName;
    if (!XmlText::fromWindows1252(name, xmlName)) return NOT_FOUND;
    for (xercesc::DOMNode* node = elem->getFirstChild(); node != nullptr; node = node->getNextSibling()) {
      if (isElementNamed(node, xmlName)) {
        found = static_cast<xercesc::DOMElement*>(node);
        return OK;
      }
    }
    return NOT_FOUND;
  });
}

long XmlTools::getElementListByTagName(const xercesc::DOMElement* elem, const std::string& name,
                                       std::vector<xercesc::DOMElement*>& list) {
  list.clear();
  if (elem == nullptr) {
    logTrace(WARNING, "No element to search <" + name + "> in", "XmlTools::getElementListByTagName");
    return FAILED;
  }
  const long result = XmlText::guard("XmlTools::getElementListByTagName", FAILED, [&]() -> long {
    XmlText::XmlString xmlName;
    if (!XmlText::fromWindows1252(name, xmlName)) return FAILED;
    forEachDescendant(elem, [&](xercesc::DOMNode* node) {
      if (isElementNamed(node, xmlName)) list.push_back(static_cast<xercesc::DOMElement*>(node));
      return true;
    });
    return OK;
  });
  if (result != OK) list.clear();
  return result;
}

long XmlTools::getElementValue(const xercesc::DOMElement* elem, std::string& text) {
  text.clear();
  if (elem == nullptr) {
    logTrace(WARNING, "No element to read a value from", "XmlTools::getElementValue");
    return FAILED;
  }
  const long result = XmlText::guard("XmlTools::getElementValue", FAILED, [&]() -> long {
    XmlText::XmlString value;
    bool hasText = false;
    for (const xercesc::DOMNode* node = elem->getFirstChild(); node != nullptr; node = node->getNextSibling()) {
      const short type = node->getNodeType();
      if (type != xercesc::DOMNode::TEXT_NODE && type != xercesc::DOMNode::CDATA_SECTION_NODE) continue;
      hasText = true;
      if (const XMLCh* part = node->getNodeValue()) value += part;
    }
    if (!hasText) return FAILED;
    return XmlText::toWindows1252(value, text) ? OK : FAILED;
  });
  if (result != OK) text.clear();
  return result;
}

long XmlTools::getElementName(const xercesc::DOMElement* elem, std::string& text) {
  text.clear();
  if (elem == nullptr) {
    logTrace(WARNING, "No element to read a name from", "XmlTools::getElementName");
    return FAILED;
  }
  const long result = XmlText::guard("XmlTools::getElementName", FAILED, [&]() -> long {
    return XmlText::toWindows1252(elem->getTagName(), text) ? OK : FAILED;
  });
  if (result != OK) text.clear();
  return result;
}

long XmlTools::getAttribute(const xercesc::DOMElement* elem, const std::string& name, std::string& text) {
  text.clear();
  if (elem == nullptr) {
    logTrace(WARNING, "No element to read attribute " + name + " from", "XmlTools::getAttribute");
    return FAILED;
  }
  const long result = XmlText::guard("XmlTools::getAttribute", FAILED, [&]() -> long {
    XmlText::XmlString xmlName;
    if (!XmlText::fromWindows1252(name, xmlName)) return FAILED;
    const xercesc::DOMAttr* attribute = elem->getAttributeNode(xmlName.c_str());
    if (attribute == nullptr) return NOT_FOUND;
    return XmlText::toWindows1252(attribute->getValue(), text) ? OK : FAILED;
  });
  if (result != OK) text.clear();
  return result;
}

}  // namespace tools
}  // namespace VLR
