#include "platform/XmlParser.h"

#include <memory>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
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
// Enough for any frame the server sends; a DOCTYPE is refused anyway, this bounds the work
// done on one before the refusal.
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

struct DomReleaser {
  template <typename T>
  void operator()(T* object) const {
    object->release();
  }
};

xercesc::DOMImplementation* implementation() {
  return xercesc::DOMImplementationRegistry::getDOMImplementation(kLoadSave);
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
  return XmlText::guard("XmlParser::parse", ERROR_XML_PARSE, [&]() -> long {
    if (!XmlText::ensureInitialized()) return ERROR_XML_PARSE;
    xercesc::XercesDOMParser parser;
    ErrorRecorder errors;
    xercesc::SecurityManager security;
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&security);
    parser.setErrorHandler(&errors);

    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "velora-text");
    if (!encodingIsDeclared(text)) source.setEncoding(kWindows1252);
    parser.parse(source);

    std::unique_ptr<xercesc::DOMDocument, DomReleaser> document(parser.adoptDocument());
    if (errors.failed() || parser.getErrorCount() != 0) {
      logTrace(WARNING, "Text is not a well-formed XML document: " + errors.reason(), "XmlParser::parse");
      return ERROR_XML_PARSE;
    }
    if (!document || document->getDocumentElement() == nullptr) {
      logTrace(WARNING, "Text holds no XML document", "XmlParser::parse");
      return ERROR_XML_PARSE;
    }
    if (document->getDoctype() != nullptr) {
      logTrace(WARNING, "Document with a DOCTYPE refused", "XmlParser::parse");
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
    std::unique_ptr<xercesc::DOMLSSerializer, DomReleaser> serializer(impl->createLSSerializer());
    std::unique_ptr<xercesc::DOMLSOutput, DomReleaser> output(impl->createLSOutput());
    xercesc::MemBufFormatTarget target;
    output->setByteStream(&target);
    output->setEncoding(kWindows1252);
    if (!serializer->write(document_, output.get())) {
      logTrace(WARNING, "Document cannot be serialized as Windows-1252", "XmlParser::write");
      return ERROR_XML_WRITE;
    }
    out.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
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
