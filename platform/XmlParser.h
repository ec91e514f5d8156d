#ifndef VELORA_PLATFORM_XMLPARSER_H
#define VELORA_PLATFORM_XMLPARSER_H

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
  XmlParser() = default;
  virtual ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // A new empty document whose root element is named root. OK, or ERROR_XML_INITIALIZE (for
  // example an invalid element name), the parser then holding no document.
  long init(const std::string& root);

  // Builds the document from text. The text's XML declaration decides its encoding; without
  // one (or without an encoding in it) the bytes are read as Windows-1252. DTDs are never
  // loaded, external entities never resolved, and a document with a DOCTYPE is refused.
  // OK, or ERROR_XML_PARSE (not well-formed, empty, DOCTYPE; logged with the position), the
  // parser then holding no document.
  long parse(const std::string& text);

  // Serialises the document into out as Windows-1252 bytes, without pretty-printing:
  //   <?xml version="1.0" encoding="windows-1252" standalone="no" ?><ROOT>...</ROOT>
  // with nothing between the declaration and the root and no line break at the end.
  // Characters the code page cannot hold are written as character references. OK, or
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
