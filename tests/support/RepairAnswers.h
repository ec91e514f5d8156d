#ifndef VELORA_TESTS_SUPPORT_REPAIRANSWERS_H
#define VELORA_TESTS_SUPPORT_REPAIRANSWERS_H

#include <string>
#include <vector>

namespace VLR {
namespace testing {

// The server's side of a connected repair, as the stand-in server answers it.
struct RepairAnswer {
  std::string operationId = "OP1";
  std::string unitaryId = "U1";
  std::string code = "000000";
  std::string level = "I";
  // The "ECU" elements of "ECUS"; one primary ECU without upgrade by default.
  std::string ecus = "<ECU primaire=\"1\"><IEA>1A</IEA><HARD>H2</HARD><SOFT>S2</SOFT></ECU>";
  std::string nextAction;  // no "NEXT_ACTION" when empty
  std::string orders;      // no "ORDERS" when empty
  bool withToken = true;

  std::string xml() const;
};

// One file of a download: its type's name ("BIN_FILE"), name and content.
struct DownloadedFile {
  std::string type;
  std::string name;
  std::string content;
};

// An archive's entry, written as given (nothing checks it).
struct ArchiveEntry {
  std::string name;
  std::string content;
};

std::string md5(const std::string& text);
// A ZIP archive of the entries, stored uncompressed.
std::string zipArchive(const std::vector<ArchiveEntry>& entries);
// A primary ECU whose upgrade is a download of the files, signed with archiveDigest (unsigned
// when empty); each file signed with the digest of its content and a validation key "K-" + name.
std::string downloadEcu(const std::vector<DownloadedFile>& files, const std::string& archiveDigest);
// A primary ECU with a telecoding whose data is signed with signature (the data's digest when empty).
std::string telecodingEcu(const std::string& data, const std::string& signature = "");
// An "S06Action.do" answer holding the "ORDER" elements given.
std::string ordersAnswer(const std::string& orders, const std::string& version = "1");

}  // namespace testing
}  // namespace VLR

#endif
