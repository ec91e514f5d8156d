#ifndef VELORA_PLATFORM_XMLTOOLS_H
#define VELORA_PLATFORM_XMLTOOLS_H

#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>

namespace VLR {
namespace tools {

// Building and reading DOM elements with the library's Windows-1252 texts. Names and values
// going in have the characters XML 1.0 forbids (and the bytes Windows-1252 leaves without a
// character) replaced with "?"; texts coming out have every character Windows-1252 cannot hold
// replaced with "?". Results are IDef codes; no exception leaves these functions. Lookups match
// tag names exactly and return elements owned by their document.
class XmlTools {
 public:
  XmlTools() = delete;

  // A new element of doc named name, holding value as its text (no text node when value is
  // empty), into elem; not attached anywhere. FAILED (elem null) on a null doc or an invalid name.
  static long addElement(const std::string& name, const std::string& value, xercesc::DOMElement*& elem,
                         xercesc::DOMDocument*& doc);
  // Appends child as the last child of parent. FAILED on a null element, an element of another
  // document, or when child is parent or one of its ancestors.
  static long appendChild(xercesc::DOMElement* child, xercesc::DOMElement*& parent);
  // Sets the attribute (replacing an earlier value). FAILED on a null element or document or an
  // invalid name.
  static long addAttribute(const std::string& name, const std::string& value, xercesc::DOMElement*& elem,
                           xercesc::DOMDocument*& doc);

  // The first descendant of elem in document order named name (elem itself excluded). OK, or
  // NOT_FOUND with found null (also for a null elem).
  static long getElementByTagName(const xercesc::DOMElement* elem, const std::string& name,
                                  xercesc::DOMElement*& found);
  // The first direct child element of elem named name, for elements that hold namesakes further
  // down. OK, or NOT_FOUND with found null (also for a null elem).
  static long getChildElementByTagName(const xercesc::DOMElement* elem, const std::string& name,
                                       xercesc::DOMElement*& found);
  // Every descendant of elem named name, in document order, replacing list's content. OK, also
  // when none; FAILED (list empty) for a null elem.
  static long getElementListByTagName(const xercesc::DOMElement* elem, const std::string& name,
                                      std::vector<xercesc::DOMElement*>& list);

  // The element's own text: its direct text and CDATA children joined. FAILED, with text
  // emptied, when it has none (<A/> and <A></A>) or elem is null.
  static long getElementValue(const xercesc::DOMElement* elem, std::string& text);
  // The element's tag name. FAILED, with text emptied, for a null elem.
  static long getElementName(const xercesc::DOMElement* elem, std::string& text);
  // The attribute's value, possibly empty. NOT_FOUND, with text emptied, when the element has no
  // such attribute; FAILED, with text emptied, for a null elem.
  static long getAttribute(const xercesc::DOMElement* elem, const std::string& name, std::string& text);
};

}  // namespace tools
}  // namespace VLR

#endif
