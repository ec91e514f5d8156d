#include "platform/XmlText.h"

#include <algorithm>
#include <memory>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {
namespace {

const char* const kEncoding = "windows-1252";
const XMLSize_t kBlockSize = 4096;
const unsigned char kReplacement = '?';

// Characters XML 1.0 admits below the space.
bool isAllowedControl(unsigned int c) { return c == 0x09 || c == 0x0A || c == 0x0D; }

// Code points the code page leaves without a character; Xerces's table passes them through
// as C1 controls, which no library text should carry.
bool isUnassigned(unsigned int c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

bool isHighSurrogate(XMLCh c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(XMLCh c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The Windows-1252 transcoder of this thread, made on first use and kept: a table transcoder
// holds no state between calls, and each thread has its own, so one call at a time uses it.
// Null (logged) when Xerces has none.
xercesc::XMLTranscoder* transcoder(const char* location) {
  if (!XmlText::ensureInitialized()) return nullptr;
  thread_local std::unique_ptr<xercesc::XMLTranscoder> kept;
  if (kept) return kept.get();
  xercesc::XMLTransService::Codes code = xercesc::XMLTransService::Ok;
  std::unique_ptr<xercesc::XMLTranscoder> made(
      xercesc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(kEncoding, code, kBlockSize));
  if (!made || code != xercesc::XMLTransService::Ok) {
    logTrace(ERROR, "No Windows-1252 transcoder in Xerces", location);
    return nullptr;
  }
  kept = std::move(made);
  return kept.get();
}

// Printable ASCII and the allowed controls are the same characters in the code page and in
// UTF-16: most library texts need neither the transcoder nor the replacements.
template <typename Char>
bool isPlainAscii(const Char* text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned int c = static_cast<unsigned int>(text[i]);
    if (c >= 0x7F || (c < 0x20 && !isAllowedControl(c))) return false;
  }
  return true;
}

}  // namespace

bool XmlText::ensureInitialized() {
  static const bool ready = [] {
    try {
      xercesc::XMLPlatformUtils::Initialize();
      return true;
    } catch (const xercesc::XMLException&) {
    } catch (...) {
    }
    logTrace(ERROR, "Xerces could not be initialized", "XmlText::ensureInitialized");
    return false;
  }();
  return ready;
}

bool XmlText::fromWindows1252(const std::string& text, XmlString& out) {
  out.clear();
  if (isPlainAscii(text.data(), text.size())) {
    out.assign(text.begin(), text.end());
    return true;
  }
  const long result = guard("XmlText::fromWindows1252", FAILED, [&]() -> long {
    xercesc::XMLTranscoder* const converter = transcoder("XmlText::fromWindows1252");
    if (converter == nullptr) return FAILED;
    std::vector<XMLByte> bytes(text.begin(), text.end());
    for (XMLByte& b : bytes) {
      if ((b < 0x20 && !isAllowedControl(b)) || isUnassigned(b)) b = kReplacement;
    }
    // A single-byte code page gives one character per byte.
    XmlString converted(bytes.size(), XMLCh(0));
    std::vector<unsigned char> sizes(kBlockSize);
    XMLSize_t read = 0;
    XMLSize_t written = 0;
    while (read < bytes.size()) {
      XMLSize_t eaten = 0;
      const XMLSize_t chunk = std::min<XMLSize_t>(kBlockSize, bytes.size() - read);
      const XMLSize_t room = std::min<XMLSize_t>(kBlockSize, converted.size() - written);
      written += converter->transcodeFrom(bytes.data() + read, chunk, &converted[written], room, eaten, sizes.data());
      if (eaten == 0) return FAILED;
      read += eaten;
    }
    converted.resize(written);
    out.swap(converted);
    return OK;
  });
  return result == OK;
}

bool XmlText::toWindows1252(const XmlString& text, std::string& out) {
  out.clear();
  if (isPlainAscii(text.data(), text.size())) {
    out.assign(text.begin(), text.end());
    return true;
  }
  const long result = guard("XmlText::toWindows1252", FAILED, [&]() -> long {
    xercesc::XMLTranscoder* const converter = transcoder("XmlText::toWindows1252");
    if (converter == nullptr) return FAILED;
    XmlString clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const XMLCh c = text[i];
      if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        clean.push_back(kReplacement);
        ++i;
      } else if (isHighSurrogate(c) || isLowSurrogate(c) || (c < 0x20 && !isAllowedControl(c)) || isUnassigned(c) ||
                 !converter->canTranscodeTo(c)) {
        clean.push_back(kReplacement);
      } else {
        clean.push_back(c);
      }
    }
    std::string converted(clean.size(), '\0');
    XMLSize_t read = 0;
    XMLSize_t written = 0;
    while (read < clean.size()) {
      XMLSize_t eaten = 0;
      const XMLSize_t chunk = std::min<XMLSize_t>(kBlockSize, clean.size() - read);
      XMLByte* to = reinterpret_cast<XMLByte*>(&converted[written]);
      written += converter->transcodeTo(clean.data() + read, chunk, to, converted.size() - written, eaten,
                                        xercesc::XMLTranscoder::UnRep_RepChar);
      if (eaten == 0) return FAILED;
      read += eaten;
    }
    converted.resize(written);
    out.swap(converted);
    return OK;
  });
  return result == OK;
}

bool XmlText::toWindows1252(const XMLCh* text, std::string& out) {
  if (text == nullptr) {
    out.clear();
    return true;
  }
  const std::size_t size = std::char_traits<XMLCh>::length(text);
  if (isPlainAscii(text, size)) {
    out.assign(text, text + size);
    return true;
  }
  return toWindows1252(XmlString(text, size), out);
}

void XmlText::logXmlException(const char* location, const xercesc::XMLException& e) {
  std::string message;
  toWindows1252(e.getMessage(), message);
  logTrace(WARNING, "Xerces error: " + message, location);
}

void XmlText::logDomException(const char* location, const xercesc::DOMException& e) {
  std::string message;
  toWindows1252(e.getMessage(), message);
  logTrace(WARNING, "DOM error " + std::to_string(static_cast<int>(e.code)) + ": " + message, location);
}

void XmlText::logUnknownException(const char* location) {
  logTrace(WARNING, "Unexpected exception in the XML layer", location);
}

}  // namespace tools
}  // namespace VLR
