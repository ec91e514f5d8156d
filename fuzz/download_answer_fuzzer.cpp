// The answer to a download request, taken as it arrives: an archive by its first bytes goes to
// its file, anything else is read as a repair answer and, when it is no XML, taken as the archive
// all the same; the download saves it through the temporary directory. Whatever the bytes:
// a documented code, nothing left in "temp/", and the client's file is installed only whole
// and certified.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "connected/ConnectedReparation.h"
#include "connected/DownloadAnswer.h"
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
  Download download;
  if (makeDownload(download) != fuzz::okCode()) fuzz::fail("the fixed download does not import");
  const std::string client = fuzz::home() + "client/a.bin";
  std::error_code ec;
  std::filesystem::remove(client, ec);
  long rc = 0;
  {
    // The answer arrives in pieces whose sizes the input's first byte picks.
    DownloadAnswer answer(download.getClientUri(), true);
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 7;
    std::string refusal;
    for (std::size_t at = 0; at < size; at += piece) {
      if (!answer.receive(input.data() + at, std::min(piece, size - at), refusal)) {
        fuzz::fail("a small answer refused: " + refusal, input);
      }
    }
    answer.finish();
    if (answer.isArchive()) {
      if (answer.size() != size || answer.digest() != md5(input) || !answer.written()) {
        fuzz::fail("an archive not received whole", input);
      }
      download.setArchiveFile(answer.size(), answer.digest(), answer.written());
    } else {
      if (answer.text() != input) fuzz::fail("a frame not received whole", input);
      Repair repair;
      if (repair.loadFromBuffer(answer.text()) != ERROR_XML_PARSE) return 0;
      download.setData(answer.text());
    }
    download.loadFilesUri({{BIN_FILE, client}});
    rc = download.saveFiles();
  }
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
