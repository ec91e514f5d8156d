#ifndef VELORA_PLATFORM_XMLPARSER_H
#define VELORA_PLATFORM_XMLPARSER_H

#include <cstddef>
#include <string>
#include <xercesc/dom/DOM.hpp>

namespace VLR {
namespace tools {

// One XML document held in memory, built from a root name or parsed from a text, and written
// back to a text. Made with new and deleted through the virtual destructor. The parser owns
// its document: every element taken from it dies with the parser or with the next
// init/parse, which replace the document. Results are IDef codes; no exception leaves it.
// One parser is used by one thread at a time.
class XmlParser {
 public:
  // The largest text parse accepts: well above the largest frame (the basket frame of about
  // 64 KiB of records, repair answers listing ECUs and files) and well under the transport's
  // bound on one answer, so that parsing one answer is bounded work.
  static constexpr std::size_t kMaxTextBytes = std::size_t{16} * 1024 * 1024;
  // The most attributes one element may carry; frames have a handful. Building the DOM costs
  // about the square of an element's attribute count, so a larger element is refused before its
  // attributes reach the tree.
  static constexpr std::size_t kMaxAttributesPerElement = 64;
  // The deepest nesting of elements accepted, the root being at depth 1; frames need a few dozen
  // levels at most. Deeper text is refused as the scanner reaches the bound, before the tree or
  // the scanner's own stack of open elements grow with it.
  static constexpr std::size_t kMaxDepth = 256;

  XmlParser() = default;
  virtual ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // A new empty document whose root element is named root. OK, or ERROR_XML_INITIALIZE (for
  // example an invalid element name), the parser then holding no document.
  long init(const std::string& root);

  // Builds the document from text. The text's XML declaration decides its encoding; without
  // one (or without an encoding in it) the bytes are read as Windows-1252. DTDs are never
  // loaded, external entities never resolved, and a DOCTYPE is refused where it starts, before
  // anything in it is read or expanded. OK, or ERROR_XML_PARSE (not well-formed, empty, DOCTYPE,
  // longer than kMaxTextBytes, an element with more than kMaxAttributesPerElement attributes,
  // elements nested deeper than kMaxDepth; logged, with the position where there is one), the
  // parser then holding no document.
  long parse(const std::string& text);

  // Serialises the document into out as Windows-1252 bytes, without pretty-printing:
  //   <?xml version="1.0" encoding="windows-1252" standalone="no" ?><ROOT>...</ROOT>
  // with nothing between the declaration and the root and no line break at the end.
  // Characters the code page cannot hold are written as character references, one per
  // character (also in CDATA sections, which are closed around the reference). OK, or
  // ERROR_XML_WRITE (no document, serialiser failure) with out emptied.
  long write(std::string& out);

  // The document and its root element; null when there is none.
  xercesc::DOMDocument* getDocument();
  xercesc::DOMElement* getRootElement();

 private:
  void releaseDocument();

  xercesc::DOMDocument* document_ = nullptr;
};

}  // namespace tools
}  // namespace VLR

#endif
