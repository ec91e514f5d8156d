#include "platform/XmlParser.h"

#include <memory>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/XmlText.h"

namespace VLR {
namespace tools {
namespace {

const XMLCh kLoadSave[] = u"LS";
const XMLCh kWindows1252[] = u"windows-1252";
// Entities are declared only in a DOCTYPE, which is refused where it starts; the limit stays
// as a second bound.
const XMLSize_t kEntityExpansionLimit = 100;

// Keeps the first problem Xerces reports; never throws, so the parse runs to its own end.
class ErrorRecorder : public xercesc::ErrorHandler {
 public:
  void warning(const xercesc::SAXParseException&) override {}
  void error(const xercesc::SAXParseException& e) override { record(e); }
  void fatalError(const xercesc::SAXParseException& e) override { record(e); }
  void resetErrors() override {
    failed_ = false;
    reason_.clear();
  }

  bool failed() const { return failed_; }
  const std::string& reason() const { return reason_; }

 private:
  void record(const xercesc::SAXParseException& e) {
    if (failed_) return;
    failed_ = true;
    std::string message;
    XmlText::toWindows1252(e.getMessage(), message);
    reason_ = "line " + std::to_string(e.getLineNumber()) + ", column " + std::to_string(e.getColumnNumber()) + ": " +
              message;
  }

  bool failed_ = false;
  std::string reason_;
};

// Thrown from the scanner's callbacks to stop a parse early; never leaves XmlParser::parse.
struct Refusal {
  std::string reason;
};

// The DOM parser with the bounds Xerces lacks. A DOCTYPE is refused by the scanner where it
// starts, before its internal subset is read. An element with too many attributes is refused
// before the tree gets them: the scanner's work is linear in their number, the tree's is not.
// An element nested too deep is refused where it opens, so that neither the tree nor the
// scanner's stack of open elements grows beyond the bound.
class BoundedDomParser : public xercesc::XercesDOMParser {
 public:
  BoundedDomParser() { getScanner()->setDisallowDTD(true); }

  void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                    const bool isEmpty, const bool isRoot) override {
    if (attrCount > XmlParser::kMaxAttributesPerElement) {
      throw Refusal{"Element <" + nameOf(elemDecl) + "> has " + std::to_string(attrCount) +
                    " attributes, more than the " + std::to_string(XmlParser::kMaxAttributesPerElement) + " allowed"};
    }
    if (depth_ >= XmlParser::kMaxDepth) {
      throw Refusal{"Element <" + nameOf(elemDecl) + "> is nested deeper than the " +
                    std::to_string(XmlParser::kMaxDepth) + " levels allowed"};
    }
    // An empty element closes where it opens: no end callback follows.
    if (!isEmpty) ++depth_;
    xercesc::XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
  }

  void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                  const XMLCh* const elemPrefix) override {
    if (depth_ > 0) --depth_;
    xercesc::XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
  }

  void error(const unsigned int errCode, const XMLCh* const msgDomain,
             const xercesc::XMLErrorReporter::ErrTypes errType, const XMLCh* const errorText,
             const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc lineNum,
             const XMLFileLoc colNum) override {
    if (!sawError_) {
      sawError_ = true;
      firstError_ = errCode;
    }
    xercesc::XercesDOMParser::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
  }

  // The refused DOCTYPE shows only as this generic code, which plain text before the root also
  // gives.
  bool failedOnDocumentStructure() const {
    return sawError_ && firstError_ == xercesc::XMLErrs::InvalidDocumentStructure;
  }
  // Ready for the next text: no error seen, no element open.
  void forgetErrors() {
    sawError_ = false;
    firstError_ = 0;
    depth_ = 0;
  }

 private:
  static std::string nameOf(const xercesc::XMLElementDecl& elemDecl) {
    std::string name;
    XmlText::toWindows1252(elemDecl.getFullName(), name);
    return name;
  }

  bool sawError_ = false;
  unsigned int firstError_ = 0;
  std::size_t depth_ = 0;
};

// The parser of this thread, configured once and kept: making a Xerces parser costs more than
// parsing a frame. A thread parses one text at a time, so each use has it alone.
struct ThreadParser {
  ThreadParser() {
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&security);
    parser.setErrorHandler(&errors);
  }
  ErrorRecorder errors;
  xercesc::SecurityManager security;
  BoundedDomParser parser;
};

struct DomReleaser {
  template <typename T>
  void operator()(T* object) const {
    object->release();
  }
};

// Looked up once: the registry's search compares feature names on every call.
xercesc::DOMImplementation* implementation() {
  static xercesc::DOMImplementation* const found =
      XmlText::ensureInitialized() ? xercesc::DOMImplementationRegistry::getDOMImplementation(kLoadSave) : nullptr;
  return found;
}

// True when Xerces should find the encoding itself: a byte order mark, a UTF-16/32 text, or an
// XML declaration that names an encoding. Otherwise the text is taken as Windows-1252, where
// Xerces would have assumed UTF-8.
bool encodingIsDeclared(const std::string& text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
      text.compare(0, 2, "\xFF\xFE") == 0) {
    return true;
  }
  if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')) return true;
  if (text.compare(0, 5, "<?xml") != 0 || text.size() < 6) return false;
  const char after = text[5];
  if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return false;
  const std::string::size_type end = text.find("?>");
  if (end == std::string::npos) return false;
  return text.substr(0, end).find("encoding") != std::string::npos;
}

bool hexValue(const std::string& text, std::string::size_type begin, std::string::size_type end, unsigned long& value) {
  if (begin == end) return false;
  value = 0;
  for (std::string::size_type i = begin; i < end; ++i) {
    const char c = text[i];
    unsigned long digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned long>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned long>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned long>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  return true;
}

// The hexadecimal character reference at pos ("&#x...;"): its value and the position after it.
bool readReference(const std::string& text, std::string::size_type pos, unsigned long& value,
                   std::string::size_type& after) {
  if (text.compare(pos, 3, "&#x") != 0) return false;
  // At most six digits, so the search for the end stays short.
  const std::string::size_type end = text.substr(pos + 3, 7).find(';');
  if (end == std::string::npos || !hexValue(text, pos + 3, pos + 3 + end, value)) return false;
  after = pos + 3 + end + 1;
  return true;
}

std::string hexReference(unsigned long value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "&#x" + digits + ";";
}

// Xerces writes a character of a CDATA section that the code page cannot hold as a reference
// per UTF-16 unit, so a character above U+FFFF comes out as two surrogate references, which no
// parser accepts. Text and attribute values get one reference per character; this makes the
// CDATA case the same. Such references stand in markup, never inside a CDATA section, comment
// or processing instruction, whose content is copied as it is and is skipped here; elsewhere a
// literal "&" is written as "&amp;".
// A name cannot carry a character reference: a name the code page cannot hold would be written
// as one, and the text would no longer parse.
bool nameFitsWindows1252(const XMLCh* name) {
  if (name == nullptr) return true;
  bool ascii = true;
  for (const XMLCh* c = name; *c != 0; ++c) ascii = ascii && *c < 0x80;
  if (ascii) return true;
  std::string converted;
  // "?" is no name character, so one in the conversion is a character the code page lacks.
  return XmlText::toWindows1252(name, converted) && converted.find('?') == std::string::npos;
}

// Every element and attribute name of the document, walked without recursion (answers may nest
// deeply).
bool namesFitWindows1252(const xercesc::DOMDocument* document) {
  const xercesc::DOMNode* node = document->getDocumentElement();
  while (node != nullptr) {
    if (node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      if (!nameFitsWindows1252(node->getNodeName())) return false;
      const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
      const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
      for (XMLSize_t i = 0; i < count; ++i) {
        if (!nameFitsWindows1252(attributes->item(i)->getNodeName())) return false;
      }
    }
    if (node->getFirstChild() != nullptr) {
      node = node->getFirstChild();
      continue;
    }
    while (node != nullptr && node->getNextSibling() == nullptr) {
      node = node->getParentNode();
      if (node == document) return true;
    }
    if (node != nullptr) node = node->getNextSibling();
  }
  return true;
}

void joinSurrogateReferences(std::string& out) {
  if (out.find("&#xD") == std::string::npos && out.find("&#xd") == std::string::npos) return;
  static const struct {
    const char* open;
    const char* close;
  } kVerbatim[] = {{"<![CDATA[", "]]>"}, {"<!--", "-->"}, {"<?", "?>"}};
  std::string joined;
  joined.reserve(out.size());
  std::string::size_type pos = 0;
  while (pos < out.size()) {
    bool skipped = false;
    for (const auto& verbatim : kVerbatim) {
      if (out.compare(pos, std::char_traits<char>::length(verbatim.open), verbatim.open) != 0) continue;
      std::string::size_type end = out.find(verbatim.close, pos + std::char_traits<char>::length(verbatim.open));
      end = end == std::string::npos ? out.size() : end + std::char_traits<char>::length(verbatim.close);
      joined.append(out, pos, end - pos);
      pos = end;
      skipped = true;
      break;
    }
    if (skipped) continue;
    unsigned long high = 0;
    unsigned long low = 0;
    std::string::size_type middle = 0;
    std::string::size_type after = 0;
    if (readReference(out, pos, high, middle) && high >= 0xD800 && high <= 0xDBFF &&
        readReference(out, middle, low, after) && low >= 0xDC00 && low <= 0xDFFF) {
      joined += hexReference(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
      pos = after;
      continue;
    }
    joined += out[pos++];
  }
  out.swap(joined);
}

}  // namespace

XmlParser::~XmlParser() { releaseDocument(); }

void XmlParser::releaseDocument() {
  if (document_ != nullptr) {
    // release() frees the whole tree; it does not throw on a document node.
    document_->release();
    document_ = nullptr;
  }
}

long XmlParser::init(const std::string& root) {
  releaseDocument();
  return XmlText::guard("XmlParser::init", ERROR_XML_INITIALIZE, [&]() -> long {
    XmlText::XmlString name;
    xercesc::DOMImplementation* impl = XmlText::ensureInitialized() ? implementation() : nullptr;
    if (impl == nullptr || !XmlText::fromWindows1252(root, name)) {
      logTrace(ERROR, "XML layer not available", "XmlParser::init");
      return ERROR_XML_INITIALIZE;
    }
    std::unique_ptr<xercesc::DOMDocument, DomReleaser> document(impl->createDocument());
    // Throws INVALID_CHARACTER_ERR for a name that is not an XML name.
    document->appendChild(document->createElement(name.c_str()));
    document_ = document.release();
    return OK;
  });
}

long XmlParser::parse(const std::string& text) {
  releaseDocument();
  if (text.empty()) {
    logTrace(WARNING, "Cannot parse an empty text", "XmlParser::parse");
    return ERROR_XML_PARSE;
  }
  if (text.size() > kMaxTextBytes) {
    logTrace(WARNING,
             "Text of " + std::to_string(text.size()) + " bytes refused: a document has at most " +
                 std::to_string(kMaxTextBytes) + " bytes",
             "XmlParser::parse");
    return ERROR_XML_PARSE;
  }
  return XmlText::guard("XmlParser::parse", ERROR_XML_PARSE, [&]() -> long {
    if (!XmlText::ensureInitialized()) return ERROR_XML_PARSE;
    thread_local ThreadParser kept;
    BoundedDomParser& parser = kept.parser;
    ErrorRecorder& errors = kept.errors;
    parser.forgetErrors();
    errors.resetErrors();

    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "velora-text");
    if (!encodingIsDeclared(text)) source.setEncoding(kWindows1252);
    try {
      parser.parse(source);
    } catch (const Refusal& refusal) {
      // The parser keeps the half-built document until told otherwise.
      parser.resetDocumentPool();
      logTrace(WARNING, "Document refused: " + refusal.reason, "XmlParser::parse");
      return ERROR_XML_PARSE;
    } catch (...) {
      parser.resetDocumentPool();
      throw;
    }

    std::unique_ptr<xercesc::DOMDocument, DomReleaser> document(parser.adoptDocument());
    if (errors.failed() || parser.getErrorCount() != 0) {
      const char* const what = parser.failedOnDocumentStructure()
                                   ? "Text is not a well-formed XML document or holds a DOCTYPE, which is refused: "
                                   : "Text is not a well-formed XML document: ";
      logTrace(WARNING, what + errors.reason(), "XmlParser::parse");
      return ERROR_XML_PARSE;
    }
    if (!document || document->getDocumentElement() == nullptr) {
      logTrace(WARNING, "Text holds no XML document", "XmlParser::parse");
      return ERROR_XML_PARSE;
    }
    document_ = document.release();
    return OK;
  });
}

long XmlParser::write(std::string& out) {
  out.clear();
  if (document_ == nullptr) {
    logTrace(WARNING, "No document to serialize", "XmlParser::write");
    return ERROR_XML_WRITE;
  }
  const long result = XmlText::guard("XmlParser::write", ERROR_XML_WRITE, [&]() -> long {
    xercesc::DOMImplementation* impl = implementation();
    if (impl == nullptr) return ERROR_XML_WRITE;
    if (!namesFitWindows1252(document_)) {
      logTrace(WARNING, "Document cannot be serialized as Windows-1252: a name holds a character outside it",
               "XmlParser::write");
      return ERROR_XML_WRITE;
    }
    // The serializer of this thread, kept like the parser: it holds no document between writes.
    thread_local std::unique_ptr<xercesc::DOMLSSerializer, DomReleaser> serializer;
    if (!serializer) serializer.reset(impl->createLSSerializer());
    std::unique_ptr<xercesc::DOMLSOutput, DomReleaser> output(impl->createLSOutput());
    xercesc::MemBufFormatTarget target;
    output->setByteStream(&target);
    output->setEncoding(kWindows1252);
    if (!serializer->write(document_, output.get())) {
      logTrace(WARNING, "Document cannot be serialized as Windows-1252", "XmlParser::write");
      return ERROR_XML_WRITE;
    }
    out.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    joinSurrogateReferences(out);
    return OK;
  });
  if (result != OK) out.clear();
  return result;
}

xercesc::DOMDocument* XmlParser::getDocument() { return document_; }

xercesc::DOMElement* XmlParser::getRootElement() {
  return document_ != nullptr ? document_->getDocumentElement() : nullptr;
}

}  // namespace tools
}  // namespace VLR
