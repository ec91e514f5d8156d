// The answer to a download request: an XML frame is read as a repair answer; anything else is
// the archive, which the download saves through the temporary directory. Whatever the bytes:
// a documented code, nothing left in "temp/", and the client's file is installed only whole
// and certified.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "connected/ConnectedReparation.h"
#include "model/Download.h"
#include "platform/Checksum.h"
#include "platform/XmlParser.h"

using namespace VLR;

namespace {

class Repair : public ConnectedReparation {
 public:
  Repair() : ConnectedReparation("S00Action.do") {}
  using ConnectedReparation::loadFromBuffer;
};

const char* const kContent = "payload";

std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

// The download of one unsigned archive holding "a.bin".
long makeDownload(Download& download) {
  const std::string xml =
      "<DOWNLOAD><URI>srv/d.zip</URI><FORMAT>ZIP</FORMAT><FILE><ID>id-a</ID><NAME>a.bin</NAME>"
      "<TYPE>BIN_FILE</TYPE><SIGNATURE>" +
      md5(kContent) + "</SIGNATURE></FILE></DOWNLOAD>";
  long rc = 0;
  if (!fuzz::importElement(
          xml, "DOWNLOAD", [&download](const DOMElement* e) { return fuzz::importRecord(download, e); }, rc)) {
    return -1;
  }
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  std::filesystem::create_directories(fuzz::home() + "temp");
  std::filesystem::create_directories(fuzz::home() + "client");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  Repair repair;
  const long read = repair.loadFromBuffer(input);
  if (read != ERROR_XML_PARSE) return 0;

  Download download;
  if (makeDownload(download) != fuzz::okCode()) fuzz::fail("the fixed download does not import");
  const std::string client = fuzz::home() + "client/a.bin";
  std::error_code ec;
  std::filesystem::remove(client, ec);
  download.setData(input);
  download.loadFilesUri({{BIN_FILE, client}});
  const long rc = download.saveFiles();
  if (!fuzz::isOneOf(rc, {OK, ERROR_ZIP, NOT_CERTIFIED, NO_PATH, ERROR_FILE_WRITING})) {
    fuzz::fail("the save answered an undocumented code " + fuzz::codeName(rc), input);
  }
  if (!std::filesystem::is_empty(fuzz::home() + "temp", ec)) fuzz::fail("the save left files in temp/", input);
  const bool installed = std::filesystem::exists(client, ec);
  if (installed != (rc == fuzz::okCode()))
    fuzz::fail("a file installed by a failed save, or none by a good one", input);
  if (installed) {
    std::string digest;
    tools::MD5::getFileSignature(client, digest);
    if (digest != md5(kContent)) fuzz::fail("an installed file that is not the certified one", input);
  }
  return 0;
}
