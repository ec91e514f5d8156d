#ifndef VELORA_PLATFORM_XMLTEXT_H
#define VELORA_PLATFORM_XMLTEXT_H

#include <new>
#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

namespace VLR {
namespace tools {

// Xerces plumbing shared by XmlParser and XmlTools: the process-wide start of Xerces, the
// conversion between the library's Windows-1252 texts and Xerces's UTF-16, and the one place
// where Xerces exceptions become IDef codes. Conversions go through Xerces's own Windows-1252
// transcoder, never through the process locale.
class XmlText {
 public:
  using XmlString = std::basic_string<XMLCh>;

  XmlText() = delete;

  // Starts Xerces the first time it is called. Xerces is never terminated: documents may be
  // alive in other objects until the process ends. False when Xerces could not start (logged
  // once); every later call answers the same.
  static bool ensureInitialized();

  // Windows-1252 bytes to UTF-16 for building documents. Bytes that XML 1.0 forbids (C0
  // controls other than tab, LF and CR, NUL included) and the bytes the code page leaves
  // without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) become "?". False (out empty) only when
  // Xerces is not available.
  static bool fromWindows1252(const std::string& text, XmlString& out);

  // UTF-16 to Windows-1252. Every character the code page cannot hold becomes one "?" (a
  // surrogate pair counts as one character), and so do the controls XML 1.0 forbids. A null
  // text gives the empty text. False (out empty) only when Xerces is not available.
  static bool toWindows1252(const XMLCh* text, std::string& out);
  static bool toWindows1252(const XmlString& text, std::string& out);

  // Runs body (a callable answering an IDef code) and answers its code; a Xerces exception or any
  // other exception is logged as a WARNING under location and answers failure instead. Running
  // out of memory leaves as std::bad_alloc.
  template <typename Body>
  static long guard(const char* location, long failure, Body&& body) {
    try {
      return body();
    } catch (const xercesc::OutOfMemoryException&) {
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const xercesc::XMLException& e) {
      logXmlException(location, e);
    } catch (const xercesc::DOMException& e) {
      logDomException(location, e);
    } catch (...) {
      logUnknownException(location);
    }
    return failure;
  }

 private:
  static void logXmlException(const char* location, const xercesc::XMLException& e);
  static void logDomException(const char* location, const xercesc::DOMException& e);
  static void logUnknownException(const char* location);
};

}  // namespace tools
}  // namespace VLR

#endif
