// A basket record file as the frame reads it and the purge cuts it: the frame takes the file's
// ended lines from its start while they fit in 65536 bytes (a longer line moved aside first), each as it stands
// (controls as spaces), with a signature over exactly those texts; the purge then leaves precisely the bytes after
// them, so no record is lost or cut in two.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "framework/InternalAccess.h"
#include "platform/Checksum.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

using namespace VLR;

namespace {

const unsigned long kBudget = 65536;

// A line as the frame carries it.
std::string frameText(std::string line) {
  for (char& c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      c = ' ';
    } else if (u == 0x81 || u == 0x8d || u == 0x8f || u == 0x90 || u == 0x9d) {
      c = '?';
    }
  }
  return line;
}

// The frame's "PHOTOS" element: its "O" texts and its signature.
bool readPhotos(const std::string& frame, std::vector<std::string>& lines, std::string& signature, bool& present) {
  tools::XmlParser parser;
  if (parser.parse(frame) != OK) return false;
  std::vector<DOMElement*> photos;
  tools::XmlTools::getElementListByTagName(parser.getRootElement(), "PHOTOS", photos);
  present = !photos.empty();
  if (!present) return true;
  tools::XmlTools::getAttribute(photos[0], "signature", signature);
  for (DOMElement* item = photos[0]->getFirstElementChild(); item != nullptr; item = item->getNextElementSibling()) {
    std::string text;
    tools::XmlTools::getElementValue(item, text);
    lines.push_back(text);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  if (Basket::init() != OK) fuzz::fail("the basket does not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte repeats the rest up to 32 times, so that small inputs reach the budget too.
  if (size == 0) return 0;
  const std::string unit(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string input;
  for (int i = 0; i <= data[0] % 32; ++i) input += unit;
  const std::string path = Basket::getBasketDir() + "Photo.log";
  fuzz::writeFile(path, input);

  // A line longer than any frame is first moved, whole, to the set-aside file; the frame then
  // takes the ended lines that stay, without a "\r" before their end, while they fit.
  std::string content = input;
  std::string aside;
  std::vector<std::string> expected;
  std::size_t taken = 0;
  for (bool again = true; again;) {
    again = false;
    expected.clear();
    taken = 0;
    unsigned long bytes = 0;
    for (std::size_t from = 0;;) {
      const std::size_t end = content.find('\n', from);
      if (end == std::string::npos) break;
      std::string line = content.substr(from, end - from);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kBudget) {
        std::string kept;
        std::size_t at = 0;
        for (std::size_t stop; (stop = content.find('\n', at)) != std::string::npos; at = stop + 1) {
          const std::size_t length = stop - at - (stop > at && content[stop - 1] == '\r' ? 1 : 0);
          (length > kBudget ? aside : kept) += content.substr(at, stop + 1 - at);
        }
        content = kept + content.substr(at);
        again = true;
        break;
      }
      if (bytes + line.size() > kBudget) break;
      bytes += static_cast<unsigned long>(line.size());
      expected.push_back(frameText(line));
      from = taken = end + 1;
    }
  }

  Basket basket;
  std::string frame;
  const long rc = InternalAccess::writeToBuffer(basket, frame);
  if (rc != OK) fuzz::fail("the frame answered " + fuzz::codeName(rc), input);
  std::vector<std::string> lines;
  std::string signature;
  bool present = false;
  if (!readPhotos(frame, lines, signature, present)) fuzz::fail("the frame does not parse", frame);
  if (!present) fuzz::fail("the frame has no element for the file", frame);
  if (lines != expected) fuzz::fail("the frame does not carry the file's first lines as they stand", input);
  std::string signedText;
  for (const std::string& line : lines) signedText += "<O>" + line + "</O>";
  std::string digest;
  tools::MD5::getStringSignature(signedText, digest);
  if (!lines.empty() && signature != digest) fuzz::fail("the signature is not over the lines sent", input);
  if (lines.empty() && !signature.empty()) fuzz::fail("a file with no line sent is signed", input);

  const long purged = InternalAccess::purgeBasket(basket);
  if (purged != OK) fuzz::fail("the purge answered " + fuzz::codeName(purged), input);
  const std::string rest = content.substr(taken);
  const std::string after = fuzz::readFile(path);
  if (after != rest) fuzz::fail("the purge did not leave exactly what was not sent", input + "\n--- left:\n" + after);
  const std::string asidePath =
      Basket::getRootBasketDir() + "|set-aside/" + path.substr(Basket::getRootBasketDir().size());
  if (fuzz::readFile(asidePath) != aside) fuzz::fail("a line longer than a frame was not set aside whole", input);
  fuzz::removeAll(path);
  fuzz::removeAll(asidePath);
  return 0;
}
