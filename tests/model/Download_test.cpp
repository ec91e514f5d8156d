// Downloads: their element, their files, and the save road through the temporary directory.
#include "model/Download.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "cache/Cache.h"
#include "cache/File.h"
#include "platform/Checksum.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VeloraHome.h"
#include "support/XmlRecords.h"

namespace fs = std::filesystem;

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using testing::LogCapture;
using testing::TempDir;
using testing::VeloraHome;
using tools::XmlParser;
using tools::XmlTools;

// Uses the library's own MD5, so expected digests share its letter case; the tests compare digests
// as text and do not check the algorithm itself.
std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char may hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One entry of an archive built by a test, straight with libzip so that nothing checks it.
struct Entry {
  std::string name;
  std::string content;
  zip_uint32_t unixMode = 0;  // 0: libzip's default attributes
};

// Builds the archive and returns its bytes, or an empty string when it cannot be opened. The bytes
// serve both as the download's data and as the source of its digest.
std::string makeZip(const std::string& path, const std::vector<Entry>& entries) {
  int error = 0;
  // ZIP_TRUNCATE makes each call start from an empty archive, so a path can be built again within
  // one test.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr) << error;
  if (zip == nullptr) return "";
  for (const Entry& entry : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it no earlier than zip_close, so
    // the entries have to stay unchanged until then.
    zip_source_t* data = zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), data, ZIP_FL_ENC_GUESS);
    EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(zip);
    // Stored, so that the content can be looked for in the archive's bytes.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (entry.unixMode != 0) {
      // Unix modes sit in the upper 16 bits of a zip entry's external attributes: 0120777, a
      // symbolic link, becomes 0xA1FF0000. This is how a test gets a link entry whose content is
      // the link's target.
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, entry.unixMode << 16);
    }
  }
  // Closing is what writes the archive to disk, so the bytes are read only after it.
  EXPECT_EQ(zip_close(zip), 0);
  return TempDir::read(path);
}

// The fields are filled by position in the tests, so their order is fixed. Unlike Entry, this
// describes a file the download names, whether or not the archive holds it.
struct ArchivedFile {
  long type;
  std::string name;
  std::string content;
};

// For a.bin this gives the identifier id-a.bin and the address srv/a.bin. Nothing is escaped, so
// names must not contain XML special characters.
std::string fileElement(const ArchivedFile& item, const std::string& signature) {
  return "<FILE><ID>id-" + item.name + "</ID><NAME>" + item.name + "</NAME><TYPE>" + idefName(item.type) +
         "</TYPE><SIGNATURE>" + signature + "</SIGNATURE><URI>srv/" + item.name + "</URI></FILE>";
}

// Every temporary file ("name|tmp-<pid>-<uuid>") anywhere under dir.
std::vector<std::string> temporaryFiles(const std::string& dir) {
  // The search is recursive, so one call on the home also covers the temporary directory below it.
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find("|tmp-") != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// Returns the code of importFromXml itself, so a test can expect a failure as well as OK.
long importInto(Download& download, const std::string& xml) {
  return testing::importedXml([&download](const DOMElement* elem) { return download.importFromXml(elem); }, xml);
}

// The element is exported under an ECU parent, which is why expected texts begin with that tag and
// why a new import has to cut it off.
std::string exported(Download& download) {
  return testing::exportedXml(
      [&download](DOMElement*& elem, DOMDocument*& doc) { return download.exportToXml(elem, doc); }, "ECU");
}

// In the first element only the FILE has an address and a signature. A search through all
// descendants would take those for the download's own, so both must stay empty and be warned
// about. The second element has both levels and each must keep its own.
TEST(DownloadElement, OwnUriAndSignatureAreItsChildrenNeverAFilesItems) {
  LogCapture log;
  Download download;
  ASSERT_EQ(importInto(download, "<DOWNLOAD>" + fileElement({BIN_FILE, "a.bin", ""}, "file-digest") +
                                     "<FORMAT>GZIP</FORMAT></DOWNLOAD>"),
            OK);
  EXPECT_EQ(download.getServerUri(), "");
  EXPECT_EQ(download.getSignature(), "");
  EXPECT_TRUE(log.contains("WARNING Download::importFromXml - Failed to retrieve <URI> node"));
  EXPECT_TRUE(log.contains("WARNING Download::importFromXml - Failed to retrieve <SIGNATURE> node"));
  // Unsigned: exported without "SIGNATURE", and the format stays ZIP.
  const std::string head = "<ECU><DOWNLOAD><URI/><FORMAT>ZIP</FORMAT><FILE>";
  // Only the beginning is compared: it shows the empty address, the ZIP format despite the GZIP
  // given, and no signature before the first file.
  EXPECT_EQ(exported(download).substr(0, head.size()), head);

  Download signed_;
  ASSERT_EQ(importInto(signed_, "<DOWNLOAD>" + fileElement({BIN_FILE, "a.bin", ""}, "file-digest") +
                                    "<URI>srv/d.zip</URI><SIGNATURE>zip-digest</SIGNATURE></DOWNLOAD>"),
            OK);
  EXPECT_EQ(signed_.getServerUri(), "srv/d.zip");
  EXPECT_EQ(signed_.getSignature(), "zip-digest");
  File* file = nullptr;
  ASSERT_EQ(signed_.getFileByType(BIN_FILE, file), OK);
  EXPECT_EQ(file->getSignature(), "file-digest");
  EXPECT_EQ(file->getServerUri(), "srv/a.bin");
}

// The parameters file is given first but the SWIL1 file is exported first, so the order comes from
// the type and not from the order of import.
TEST(DownloadElement, ExportsItsItemsThenItsFilesInOrderOfType) {
  Download download;
  ASSERT_EQ(importInto(download, "<DOWNLOAD><URI>srv/d.zip</URI><SIGNATURE>zd</SIGNATURE>" +
                                     fileElement({PRM_FILE, "p.prm", ""}, "pd") +
                                     fileElement({SWIL1_FILE, "s.swl", ""}, "sd") + "</DOWNLOAD>"),
            OK);
  const std::string xml = exported(download);
  const std::string head =
      "<ECU><DOWNLOAD><URI>srv/d.zip</URI><FORMAT>ZIP</FORMAT><SIGNATURE>zd</SIGNATURE><FILE><ID>id-s.swl";
  EXPECT_EQ(xml.substr(0, head.size()), head);
  EXPECT_LT(xml.find("s.swl"), xml.find("p.prm"));

  Download again;
  // Cuts off the parent: 5 characters of the opening ECU tag at the front and 6 of the closing one
  // at the end, 11 in all.
  ASSERT_EQ(importInto(again, xml.substr(5, xml.size() - 11)), OK);
  // Equal dumps show that export followed by import loses none of what the dump prints.
  EXPECT_EQ(again.dump(), download.dump());
}

// The type is the key of the list. Of two SWIL1 files the first stays and the second is dropped
// without failing the import, so three elements give two files.
TEST(DownloadElement, FilesByType) {
  Download download;
  ASSERT_EQ(importInto(download, "<DOWNLOAD>" + fileElement({SWIL1_FILE, "first.swl", ""}, "1") +
                                     fileElement({PRM_FILE, "p.prm", ""}, "2") +
                                     fileElement({SWIL1_FILE, "second.swl", ""}, "3") + "</DOWNLOAD>"),
            OK);
  EXPECT_EQ(download.getFilesNumber(ALL), 2u);
  EXPECT_EQ(download.getFilesNumber(SWIL1_FILE), 1u);
  EXPECT_EQ(download.getFilesNumber(SWIL2_FILE), 0u);
  File* file = nullptr;
  ASSERT_EQ(download.getFileByType(SWIL1_FILE, file), OK);
  EXPECT_EQ(file->getName(), "first.swl");
  // Starts from a known pointer so that the next lines can show that a failed lookup leaves the
  // caller's variable alone.
  File* untouched = file;
  EXPECT_EQ(download.getFileByType(BIN_FILE, untouched), NOT_FOUND);
  EXPECT_EQ(untouched, file);

  File extra;
  extra.setName("x.bin");
  extra.setType(PRM_FILE);
  EXPECT_EQ(download.addFile(BIN_FILE, extra), OK);  // the given type is the key
  // The key is now taken, so a second file under it is refused and the count stays at three.
  EXPECT_EQ(download.addFile(BIN_FILE, extra), FAILED);
  EXPECT_EQ(download.getFilesNumber(ALL), 3u);

  // A new import starts from an empty list.
  ASSERT_EQ(importInto(download, "<DOWNLOAD/>"), OK);
  EXPECT_EQ(download.getFilesNumber(ALL), 0u);
}

// The download passes on the code of the file that failed, so a missing name stays FAILED while a
// bad name, identifier or key stays NOT_CERTIFIED. In the last case the signature is the digest of
// another text than the key K.
TEST(DownloadElement, AFileThatCannotBeReadFailsTheImport) {
  const struct {
    const char* label;
    std::string file;
    long code;
  } cases[] = {
      {"no name", "<FILE><ID>i</ID><TYPE>BIN</TYPE></FILE>", FAILED},
      {"name with a parent", "<FILE><ID>i</ID><NAME>../x</NAME><TYPE>BIN</TYPE></FILE>", NOT_CERTIFIED},
      {"identifier with a separator", "<FILE><ID>a/b</ID><NAME>x</NAME><TYPE>BIN</TYPE></FILE>", NOT_CERTIFIED},
      {"validation key of another text",
       "<FILE><NAME>x</NAME><VALID_KEY signature=\"" + md5("other") + "\">K</VALID_KEY></FILE>", NOT_CERTIFIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    Download download;
    EXPECT_EQ(importInto(download, "<DOWNLOAD>" + c.file + "</DOWNLOAD>"), c.code);
    EXPECT_TRUE(log.contains("ERROR Download::importFromXml - Error importing node <FILE> :" + idefName(c.code)));
  }
}

TEST(DownloadElement, LoadFilesUriSetsTheClientPathsOfTheFilesThatExist) {
  LogCapture log;
  Download download;
  ASSERT_EQ(importInto(download, "<DOWNLOAD>" + fileElement({BIN_FILE, "a.bin", ""}, "1") + "</DOWNLOAD>"), OK);
  // A path for a type the download does not have is only warned about; the answer remains OK and
  // the other paths are set.
  EXPECT_EQ(download.loadFilesUri({{BIN_FILE, "/c/a.bin"}, {PRM_FILE, "/c/p.prm"}}), OK);
  File* file = nullptr;
  ASSERT_EQ(download.getFileByType(BIN_FILE, file), OK);
  EXPECT_EQ(file->getClientUri(), "/c/a.bin");
  EXPECT_TRUE(log.contains("INFORMATION Download::loadFilesUri - File <BIN_FILE> URI defined: </c/a.bin>"));
  EXPECT_TRUE(log.contains("WARNING Download::loadFilesUri - There is no file with type <PRM_FILE>"));
}

TEST(DownloadElement, CopyAndDump) {
  Download download;
  ASSERT_EQ(importInto(download, "<DOWNLOAD><URI>u</URI><SIGNATURE>s</SIGNATURE>" +
                                     fileElement({BIN_FILE, "a.bin", ""}, "1") + "</DOWNLOAD>"),
            OK);
  // The copy is const, so this also needs the two getters used on it to be const.
  const Download copy(download);
  EXPECT_EQ(copy.getSignature(), "s");
  EXPECT_EQ(copy.getFilesNumber(ALL), 1u);
  File* file = nullptr;
  ASSERT_EQ(download.getFileByType(BIN_FILE, file), OK);
  // The whole text is compared, line ends included: the header lines end in a carriage return and
  // a line feed, while the file's own dump is followed by a line feed alone.
  EXPECT_EQ(download.dump(), "\r\nDownload\r\n-------------- \r\nServer URI: u\r\nSignature: s\r\nClient URI: " +
                                 download.getClientUri() + "\r\nFile list: \r\n-------------- " + file->dump() + "\n");
}

// A download read from the server's element whose archive holds the given entries, with the
// caller's client paths under client().
class DownloadSave : public ::testing::Test {
 protected:
  // The configuration is loaded before any download is made. The temporary directory is created
  // here, so an empty snapshot of it later means that the save cleaned up, not that the directory
  // was missing.
  void SetUp() override {
    home_.loadConfig({});
    temp_ = home_.path() + "temp/";
    fs::create_directories(temp_);
  }

  const std::string& client() const { return client_.path(); }

  // Builds the download of the files (signatures as given, else the contents' digests) and its
  // archive of the entries (the files themselves when none are given).
  void prepare(Download& download, const std::vector<ArchivedFile>& archived, std::vector<Entry> entries = {},
               const std::map<std::string, std::string>& signatures = {}, const char* archiveSignature = nullptr) {
    // An archive that differs from the download's list, with an entry more or less, is made by
    // passing the entries explicitly.
    if (entries.empty()) {
      for (const ArchivedFile& item : archived) entries.push_back({item.name, item.content});
    }
    // Built in the scratch directory, so it never shows up in the snapshots of the client or
    // temporary directory. Tests read built.zip again when they need the bytes or their size.
    const std::string bytes = makeZip(scratch_.file("built.zip"), entries);
    std::string xml = "<DOWNLOAD><URI>srv/d.zip</URI>";
    // A null archiveSignature means the true digest of the bytes; any other text is used as given,
    // right or wrong.
    xml += "<SIGNATURE>" + std::string(archiveSignature != nullptr ? archiveSignature : md5(bytes)) + "</SIGNATURE>";
    // An empty signature starts the element again without a SIGNATURE child. It replaces the whole
    // text, so it has to come before the files are appended.
    if (archiveSignature != nullptr && *archiveSignature == '\0') xml = "<DOWNLOAD><URI>srv/d.zip</URI>";
    std::map<long, std::string> uris;
    for (const ArchivedFile& item : archived) {
      // Signatures are looked up by file name; a name that is not in the map gets the digest of
      // its own content.
      const auto given = signatures.find(item.name);
      xml += fileElement(item, given != signatures.end() ? given->second : md5(item.content));
      // p.prm goes to installed.prm and a.bin to installed.bin. The installed name differs from
      // the archived one, and two files with the same extension would share a path.
      uris[item.type] = client() + "installed" + fs::path(item.name).extension().string();
    }
    xml += "</DOWNLOAD>";
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(importInto(download, xml), OK);
    // The archive's bytes and client paths are set after the import, since they do not come from
    // the element. A test that wants other data or paths sets them after prepare.
    download.setData(bytes);
    EXPECT_EQ(download.loadFilesUri(uris), OK);
  }

  VeloraHome home_;
  TempDir client_;
  TempDir scratch_;
  std::string temp_;
};

// The save installs the parameters file before the binary, and the rollback tests depend on that
// order. Index 1, the binary, is also used alone by a cache test.
const std::vector<ArchivedFile> kTwoFiles = {{PRM_FILE, "p.prm", "parameters"}, {BIN_FILE, "a.bin", "binary data"}};

// The complete successful run: an older file of the caller is replaced, a missing one is created,
// and an archive entry that the download does not name is left out.
TEST_F(DownloadSave, WritesChecksExtractsAndInstallsEveryFile) {
  LogCapture log;
  TempDir::write(client() + "installed.prm", "caller's older file");
  Download download;
  prepare(download, kTwoFiles, {{"p.prm", "parameters"}, {"a.bin", "binary data"}, {"readme.txt", "unnamed"}});
  EXPECT_EQ(download.getClientUri(), temp_ + "tempS04.zip");
  ASSERT_EQ(download.saveFiles(), OK);
  EXPECT_EQ(TempDir::snapshot(client()),
            (std::vector<std::string>{"installed.bin = binary data", "installed.prm = parameters"}));
  // The archive, its unpacking and the extracted copies are gone; the unnamed entry never came.
  EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
  EXPECT_TRUE(log.contains("INFORMATION Download::verifySignature - Download signature validated successfully"));
  EXPECT_TRUE(log.contains("INFORMATION Download::saveFiles - File(s) saved successfully"));
}

TEST_F(DownloadSave, LogsTheSizeOfTheArchiveNeverItsBytes) {
  LogCapture log;
  Download download;
  const std::string marker = "SECRET-PAYLOAD-BYTES";
  // Entries are stored uncompressed, so the marker stands readable in the archive and any logging
  // of the data would show it.
  prepare(download, {{BIN_FILE, "a.bin", marker}});
  ASSERT_EQ(download.saveFiles(), OK);
  EXPECT_FALSE(log.contains(marker));
  EXPECT_TRUE(log.contains("Archive data size = " + std::to_string(TempDir::read(scratch_.file("built.zip")).size()) +
                           " Bytes"));
}

// An archive that came straight into its file is checked by the digest taken on the way in and
// extracted from there; one that could not be written fails as an archive that cannot be created.
TEST_F(DownloadSave, AnArchiveReceivedIntoItsFileIsSavedFromThere) {
  const struct {
    const char* what;
    bool written;
    bool digestOfTheBytes;
    long code;
    const char* logged;
  } cases[] = {
      {"placed whole", true, true, OK, "INFORMATION Download::saveFiles - File(s) saved successfully"},
      {"digest taken on the way differs", true, false, NOT_CERTIFIED, "ERROR Download::verifySignature - "},
      {"not written", false, true, ERROR_FILE_WRITING, "ERROR Download::writeToFile - Error creating file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the client directory between cases, otherwise the files installed by the first case
    // would be counted in the ones that must install nothing.
    for (const auto& installed : fs::directory_iterator(client())) fs::remove(installed.path());
    LogCapture log;
    Download download;
    prepare(download, kTwoFiles);
    const std::string bytes = TempDir::read(scratch_.file("built.zip"));
    if (c.written) TempDir::write(download.getClientUri(), bytes);
    // Called after prepare, which has handed over the bytes in memory. In the second case the file
    // on disk is intact and only the digest passed here is wrong, so the refusal shows that this
    // digest is the one compared. In the third the digest is right but the file was not written.
    download.setArchiveFile(bytes.size(), c.digestOfTheBytes ? md5(bytes) : md5("other"), c.written);
    // Compares the names of the codes so that a failure prints them and not bare numbers.
    EXPECT_EQ(idefName(download.saveFiles()), idefName(c.code));
    EXPECT_TRUE(log.contains(c.logged));
    EXPECT_TRUE(log.contains("Archive data size = " + std::to_string(bytes.size()) + " Bytes"));
    EXPECT_EQ(TempDir::snapshot(client()).size(), c.code == OK ? 2u : 0u);
    EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
  }
}

TEST_F(DownloadSave, AnUnsignedArchiveIsAcceptedButItsFilesAreStillChecked) {
  LogCapture log;
  Download download;
  // The empty signature leaves the archive unsigned, and a.bin is given the digest of another
  // text. The parameters file is correct, yet it is not installed either.
  prepare(download, kTwoFiles, {}, {{"a.bin", md5("something else")}}, "");
  EXPECT_EQ(download.saveFiles(), NOT_CERTIFIED);
  EXPECT_TRUE(log.contains("INFORMATION Download::verifySignature - The Download (zip file) is not signed"));
  EXPECT_EQ(TempDir::snapshot(client()), std::vector<std::string>{});
}

// Each archive carries its true digest, so the signature check passes and the refusal has to come
// from unpacking. The first entry is always a good one, which shows that a single bad entry
// refuses the whole archive.
TEST_F(DownloadSave, HostileArchivesAreRefusedWholeAndWriteNothing) {
  const std::string outside = scratch_.file("outside");
  const struct {
    const char* label;
    Entry hostile;
  } cases[] = {
      {"absolute name", {outside, "x"}},
      {"parent", {"../escaped", "x"}},
      {"parent after a directory", {"sub/../../escaped", "x"}},
      {"link", {"link", "/etc/passwd", 0120777}},
      {"one of the download's files is a link", {"a.bin", "/etc/passwd", 0120777}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    TempDir::write(client() + "installed.prm", "caller's older file");
    const std::vector<std::string> clientBefore = TempDir::snapshot(client());
    Download download;
    std::vector<Entry> entries = {{"p.prm", "parameters"}};
    // When the link itself is called a.bin the ordinary entry is left out, because libzip does not
    // add a second entry of the same name.
    if (std::string(c.hostile.name) != "a.bin") entries.push_back({"a.bin", "binary data"});
    entries.push_back(c.hostile);
    prepare(download, kTwoFiles, entries);
    EXPECT_EQ(download.saveFiles(), ERROR_ZIP);
    EXPECT_EQ(TempDir::snapshot(client()), clientBefore);
    // Not even the refused archive stays.
    EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(outside));
    // From the temporary directory, ../escaped would land here in the home. From the unpacking
    // directory below it, the same name would land in the temporary directory, where the empty
    // snapshot above would catch it.
    EXPECT_FALSE(fs::exists(home_.path() + "escaped"));
    EXPECT_TRUE(log.contains("ERROR Download::writeToFile - Error decompressing file: " + temp_ + "tempS04.zip"));
    EXPECT_TRUE(
        log.contains("ERROR Download::saveFiles - An error occurred while saving downloaded file(s): ERROR_ZIP"));
  }
}

// Two digests are tried, the archive's and one file's. In both cases the caller's older file must
// stay exactly as it was.
TEST_F(DownloadSave, ADigestMismatchInstallsNothing) {
  TempDir::write(client() + "installed.prm", "caller's older file");
  const std::vector<std::string> clientBefore = TempDir::snapshot(client());
  {
    SCOPED_TRACE("archive digest in another letter case");
    LogCapture log;
    Download download;
    // The digest must be known before prepare is called, so the same entries are archived once
    // under another name. Their names, contents and order have to match kTwoFiles.
    const std::string bytes = makeZip(scratch_.file("probe.zip"), {{"p.prm", "parameters"}, {"a.bin", "binary data"}});
    // Digests are compared as exact text, so the right digest in capitals is still a mismatch.
    prepare(download, kTwoFiles, {}, {}, upper(md5(bytes)).c_str());
    EXPECT_EQ(download.saveFiles(), NOT_CERTIFIED);
    EXPECT_EQ(TempDir::snapshot(client()), clientBefore);
    // The archive that failed its digest is gone at once, not at the next download.
    EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
    EXPECT_TRUE(log.contains("ERROR Download::verifySignature - Error validating signature: CORVEX: <" +
                             upper(md5(bytes)) + "> | VELORA: <" + md5(bytes) + ">"));
  }
  {
    SCOPED_TRACE("the second file's digest");
    LogCapture log;
    Download download;
    // The archive's own digest is right here, so the save goes as far as the check of the single
    // files and fails on the second one.
    prepare(download, kTwoFiles, {}, {{"a.bin", md5("binary data, other version")}});
    EXPECT_EQ(download.saveFiles(), NOT_CERTIFIED);
    // The first file was certified, yet nothing reaches the caller while one file fails.
    EXPECT_EQ(TempDir::snapshot(client()), clientBefore);
    EXPECT_FALSE(fs::exists(temp_ + "a.bin"));
    EXPECT_TRUE(log.contains("ERROR Download::saveFiles - Error validating signature of <BIN_FILE> file <a.bin>"));
  }
}

// Each extracted file is digested as it is written and read once more only by its own check on
// installation; a file that is no longer as extracted is read again and refused as before.
TEST_F(DownloadSave, EachExtractedFileIsReadOnceByItsOwnCheck) {
  const struct {
    const char* label;
    const char* after;  // "": the file stays as extracted
    long code;
  } cases[] = {
      {"as extracted", "", OK},
      {"replaced after its extraction", "replaced", NOT_CERTIFIED},
      {"removed after its extraction", "removed", NOT_CERTIFIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir::write(client() + "installed.prm", "caller's older file");
    // Taken anew for each case, because the first one succeeds and leaves installed.bin behind for
    // the following ones.
    const std::vector<std::string> clientBefore = TempDir::snapshot(client());
    FaultInjectionEnv env;
    const std::string binary = temp_ + "a.bin";
    const std::string after = c.after;
    if (!after.empty()) {
      // Once it has moved from the unpacking to the temporary directory.
      env.afterNext(
          FaultInjectionEnv::Op::Rename,
          [&] {
            if (after == "replaced") {
              TempDir::write(binary, "other binary data");
            } else {
              fs::remove(binary);
            }
          },
          "tempS04.d/a.bin -> ");
    }
    LogCapture log;
    Download download;
    prepare(download, kTwoFiles);
    EXPECT_EQ(download.saveFiles(), c.code);
    if (c.code == OK) {
      // One read in total shows that the digest made during extraction needs no further pass over
      // the file.
      EXPECT_EQ(env.calls(FaultInjectionEnv::Op::Read, binary), 1);
      EXPECT_EQ(env.calls(FaultInjectionEnv::Op::Read, temp_ + "p.prm"), 1);
      continue;
    }
    // The log shows what the check really found: the digest of the replacing text, or an empty one
    // when the file is gone.
    const std::string found = after == "replaced" ? md5("other binary data") : "";
    EXPECT_TRUE(
        log.contains("ERROR Download::saveFiles - Error validating signature of <BIN_FILE> file <a.bin>: "
                     "CORVEX: <" +
                     md5("binary data") + "> | VELORA: <" + found + ">"));
    EXPECT_EQ(TempDir::snapshot(client()), clientBefore);
    EXPECT_FALSE(fs::exists(binary));
  }
}

// Even without a signature to vouch for the archive, an entry the download does not name is not
// written at all. Its writes are made to fail, so trying to extract it would break the save.
TEST_F(DownloadSave, AnUnsignedArchiveBringsOnlyTheDownloadsOwnFiles) {
  FaultInjectionEnv env;
  // The unnamed entry could only be written by failing.
  env.failAlways(FaultInjectionEnv::Op::Write, std::errc::no_space_on_device, "unnamed.bin");
  env.failAlways(FaultInjectionEnv::Op::Append, std::errc::no_space_on_device, "unnamed.bin");
  Download download;
  prepare(download, kTwoFiles,
          {{"p.prm", "parameters"}, {"unnamed.bin", std::string(4096, 'u')}, {"a.bin", "binary data"}}, {}, "");
  ASSERT_EQ(download.saveFiles(), OK);
  // Zero bytes proves the entry was skipped, not written and then deleted, which the directory
  // snapshot alone could not tell.
  EXPECT_EQ(env.bytesWritten("unnamed.bin"), 0u);
  EXPECT_EQ(TempDir::snapshot(client()),
            (std::vector<std::string>{"installed.bin = binary data", "installed.prm = parameters"}));
  EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
}

TEST_F(DownloadSave, AnArchiveLargerThanTheDiskLeavesIsRefusedAndRemoved) {
  FaultInjectionEnv env;
  // The two contents take 10 + 11 = 21 bytes, so 20 are offered: one byte too few is enough to
  // refuse.
  env.setAvailableSpace(std::string("parameters").size() + std::string("binary data").size() - 1);
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  EXPECT_EQ(download.saveFiles(), ERROR_ZIP);
  EXPECT_EQ(TempDir::snapshot(client()), std::vector<std::string>{});
  EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
  EXPECT_TRUE(log.contains("bytes left on the disk"));
}

// The archive lacks a.bin while two older copies lie where the save works. The expected digest is
// that of the stale copy, so the digest check would accept it; only clearing the old files, or not
// looking at them, gives the refusal.
TEST_F(DownloadSave, AStaleFileOfAnEarlierDownloadIsNeverInstalled) {
  TempDir::write(temp_ + "a.bin", "stale copy");
  TempDir::write(temp_ + "tempS04.d/a.bin", "stale unpacking");
  Download download;
  prepare(download, kTwoFiles, {{"p.prm", "parameters"}}, {{"a.bin", md5("stale copy")}});
  EXPECT_EQ(download.saveFiles(), ERROR_ZIP);
  EXPECT_EQ(TempDir::snapshot(client()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(temp_ + "a.bin"));
  EXPECT_FALSE(fs::exists(temp_ + "tempS04.d"));
}

// The very first write fails, so the code is that of writing and not ERROR_ZIP, and no partial
// archive remains.
TEST_F(DownloadSave, AnArchiveThatCannotBeWrittenTouchesNothing) {
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::Write, std::errc::no_space_on_device, "tempS04.zip");
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  EXPECT_EQ(download.saveFiles(), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::snapshot(client()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(temp_ + "tempS04.zip"));
  EXPECT_TRUE(log.contains("ERROR Download::writeToFile - Error creating file " + temp_ + "tempS04.zip"));
}

// Installation is all or nothing. The parameters file is already in place when the binary's rename
// fails, so the caller's older content has to come back.
TEST_F(DownloadSave, AFailedInstallationPutsBackTheFilesInstalledBeforeIt) {
  TempDir::write(client() + "installed.prm", "caller's older file");
  FaultInjectionEnv env;
  // The second file (BIN after PRM) cannot be moved into place.
  env.failNth(FaultInjectionEnv::Op::Rename, 1, std::errc::io_error, "installed.bin");
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  EXPECT_EQ(download.saveFiles(), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::snapshot(client()), std::vector<std::string>{"installed.prm = caller's older file"});
  EXPECT_TRUE(
      log.contains("ERROR Download::saveFiles - An error occurred while saving file <BIN_FILE> : "
                   "ERROR_FILE_WRITING"));
  EXPECT_TRUE(log.contains("WARNING Download::saveFiles - File <" + client() + "installed.prm> restored"));
}

// Here the way back fails too. The copy of the older file is then the only one left, so it must be
// kept and its path logged, not cleaned up with the other temporary files.
TEST_F(DownloadSave, AnEarlierFileThatCannotBePutBackKeepsItsCopy) {
  TempDir::write(client() + "installed.prm", "caller's older file");
  FaultInjectionEnv env;
  env.failNth(FaultInjectionEnv::Op::Rename, 1, std::errc::io_error, "installed.bin");
  // The PRM's installation, then the putting back of the caller's copy.
  env.failNth(FaultInjectionEnv::Op::Rename, 2, std::errc::io_error, "installed.prm");
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  EXPECT_EQ(download.saveFiles(), ERROR_FILE_WRITING);
  std::string kept;
  for (const auto& entry : fs::directory_iterator(client())) {
    // rfind from position 0 tests for a prefix. The end of the name varies, so the kept copy is
    // searched for instead of being named.
    if (entry.path().filename().string().rfind("installed.prm|tmp-", 0) == 0) kept = entry.path().string();
  }
  ASSERT_FALSE(kept.empty()) << "the only copy of the caller's earlier file was removed";
  EXPECT_EQ(TempDir::read(kept), "caller's older file");
  EXPECT_TRUE(log.contains("its earlier content is kept in <" + kept + ">"));
}

// A copy kept of the caller's earlier file is of no more use once the file is saved again, in this
// process or in another one (the process that kept it may still run).
TEST_F(DownloadSave, ACopyKeptOfAnEarlierFileGoesWithTheNextSave) {
  // Gives 0 or 1 and not a bool so that the same function can be the body of a child process,
  // whose exit status is all the parent gets back.
  auto saveAgain = [this] {
    Download again;
    prepare(again, kTwoFiles);
    return again.saveFiles() == OK ? 0 : 1;
  };
  const struct {
    const char* where;
    std::function<int()> save;
  } cases[] = {
      {"this process", saveAgain},
      {"another process", [&saveAgain] { return testing::waitChild(testing::startChild(saveAgain)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // Starts each case without temporary files, so that the count of one below belongs to this
    // case.
    for (const std::string& earlier : temporaryFiles(client())) fs::remove(earlier);
    TempDir::write(client() + "installed.prm", "caller's older file");
    {
      // The block limits the injected failures to the first save; the following save has to run
      // without them.
      FaultInjectionEnv env;
      env.failNth(FaultInjectionEnv::Op::Rename, 1, std::errc::io_error, "installed.bin");
      env.failNth(FaultInjectionEnv::Op::Rename, 2, std::errc::io_error, "installed.prm");
      Download download;
      prepare(download, kTwoFiles);
      ASSERT_EQ(download.saveFiles(), ERROR_FILE_WRITING);
    }
    // Without a kept copy the rest would pass without showing anything, so the test stops here if
    // there is none.
    ASSERT_EQ(temporaryFiles(client()).size(), 1u);
    EXPECT_EQ(c.save(), 0);
    EXPECT_EQ(temporaryFiles(client()), std::vector<std::string>{});
    EXPECT_EQ(TempDir::read(client() + "installed.prm"), "parameters");
  }
}

// Without an older file there is nothing to restore, so rolling back means deleting the new
// installed.prm. The binary never reached its place and must not be reported as removed.
TEST_F(DownloadSave, AFileWithoutPreviousVersionIsRemovedAgain) {
  FaultInjectionEnv env;
  env.failNth(FaultInjectionEnv::Op::Rename, 1, std::errc::io_error, "installed.bin");
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  EXPECT_EQ(download.saveFiles(), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::snapshot(client()), std::vector<std::string>{});
  EXPECT_TRUE(log.contains("WARNING Download::saveFiles - File <" + client() + "installed.prm> removed"));
  EXPECT_FALSE(log.contains("installed.bin> removed"));
}

// The file is added directly because importFromXml itself refuses a missing name or one with a
// parent, and saveFiles would then never see them. The name tempS04.zip would collide with the
// archive in the temporary directory.
TEST_F(DownloadSave, BadNamesAndPathsAreRefusedBeforeTheDiskIsTouched) {
  const struct {
    const char* label;
    std::string name;
    std::string clientUri;
  } cases[] = {
      {"client path without directory", "a.bin", "a.bin"},
      {"client path without file name", "a.bin", "/dir/"},
      {"name of the archive itself", "tempS04.zip", "/dir/a.bin"},
      {"name with a separator", "sub/a.bin", "/dir/a.bin"},
      {"empty name", "", "/dir/a.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Download download;
    File file("id");
    file.setName(c.name);
    file.setClientUri(c.clientUri);
    ASSERT_EQ(download.addFile(BIN_FILE, file), OK);
    // These bytes are no archive. NO_PATH instead of ERROR_ZIP therefore shows that names and
    // paths are checked before anything is unpacked.
    download.setData("bytes");
    EXPECT_EQ(download.saveFiles(), NO_PATH);
    EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
  }
}

// By the time the archive is deleted its content has been extracted, so a failed deletion is
// logged and the installation still succeeds.
TEST_F(DownloadSave, ARemovalOfTheArchiveThatFailsOnlyWarns) {
  FaultInjectionEnv env;
  env.failAlways(FaultInjectionEnv::Op::Delete, std::errc::permission_denied, "tempS04.zip");
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  EXPECT_EQ(download.saveFiles(), OK);
  EXPECT_EQ(TempDir::snapshot(client()).size(), 2u);
  EXPECT_TRUE(
      log.contains("WARNING Download::writeToFile - Error deleting temporary archive file <" + temp_ + "tempS04.zip>"));
}

// The copies here are those made of the caller's older files for a possible rollback. Failing to
// make one stops the save; failing to delete one after the installation does not, and the leftover
// waits for the next save.
TEST_F(DownloadSave, TheCopiesOfTheCallersFilesNeverStayBehind) {
  using Op = FaultInjectionEnv::Op;
  const struct {
    const char* label;
    Op op;
    long answer;
  } cases[] = {
      {"the copy's write fails", Op::CopyWrite, ERROR_FILE_WRITING},
      {"the copy's close fails", Op::CopyClose, ERROR_FILE_WRITING},
      {"the copy's removal after the installation fails", Op::Delete, OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The binary file lives in another of the caller's directories.
    TempDir elsewhere;
    // A separate directory for the second file shows that copies lie beside the file they belong
    // to and that cleaning covers each such directory.
    const std::string binary = elsewhere.file("engine.bin");
    TempDir::write(client() + "installed.prm", "caller's older parameters");
    TempDir::write(binary, std::string(4096, 'o'));
    const std::vector<std::string> clientBefore = TempDir::snapshot(client());
    const std::vector<std::string> elsewhereBefore = TempDir::snapshot(elsewhere.path());
    {
      FaultInjectionEnv env;
      // The second file's copy, once the first one's is made.
      env.failNth(c.op, 1, std::errc::io_error, "engine.bin|tmp-");
      LogCapture log;
      Download download;
      prepare(download, kTwoFiles);
      // Replaces the path of the binary set by prepare; the parameters file keeps its own.
      download.loadFilesUri({{BIN_FILE, binary}});
      EXPECT_EQ(download.saveFiles(), c.answer);
      if (c.answer == OK) {
        EXPECT_TRUE(log.contains("WARNING tools::deleteFile - Error deleting <" + binary + "|tmp-"));
        EXPECT_TRUE(log.contains(": " + std::make_error_code(std::errc::io_error).message()));
        // The new file is installed but its old copy could not be deleted, so exactly one leftover
        // is expected until the next save.
        EXPECT_EQ(temporaryFiles(elsewhere.path()).size(), 1u);
      } else {
        EXPECT_EQ(TempDir::snapshot(client()), clientBefore);
        EXPECT_EQ(TempDir::snapshot(elsewhere.path()), elsewhereBefore);
        for (const std::string& dir : {home_.path(), client(), elsewhere.path()}) {
          EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{}) << dir;
        }
      }
    }
    // The next save of the file removes what an earlier one could not, also a process's that has ended.
    TempDir::write(testing::leftoverBeside(binary, testing::endedProcessId()), "copy of an ended process");
    Download again;
    prepare(again, kTwoFiles);
    again.loadFilesUri({{BIN_FILE, binary}});
    EXPECT_EQ(again.saveFiles(), OK);
    // The snapshot lists the whole directory, so it shows the new content and the absence of
    // leftovers at once.
    EXPECT_EQ(TempDir::snapshot(elsewhere.path()), std::vector<std::string>{"engine.bin = binary data"});
    for (const std::string& dir : {home_.path(), client(), elsewhere.path()}) {
      EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>{}) << dir;
    }
  }
}

// The management orders' switch of the cache.
class CacheSwitch : public Cache {
 public:
  using Cache::activate;
};

class DownloadFromCache : public DownloadSave {
 protected:
  // Replaces the base set-up and does not call it, because the configuration needs a cache size
  // from the start. Loading comes first, then the directories, then Cache::init, and activation
  // last.
  void SetUp() override {
    home_.loadConfig({{"cache::size", "10"}});
    temp_ = home_.path() + "temp/";
    fs::create_directories(temp_);
    fs::create_directories(home_.path() + "info");  // the library's start-up makes it
    ASSERT_EQ(Cache::init(), OK);
    ASSERT_EQ(CacheSwitch::activate(YES, NO), OK);
  }

  // Saves a first download of the files, which puts them into the cache.
  void cacheFiles(const std::vector<ArchivedFile>& archived) {
    Download first;
    prepare(first, archived);
    // The answer is ignored: on the first download the cache does not hold the files yet, and
    // saveFiles then takes them from the archive.
    first.retrieveFilesFromCache();
    ASSERT_EQ(first.saveFiles(), OK);
    // Empties the client directory, so files found there later can only come from the second
    // download.
    fs::remove_all(client());
    fs::create_directories(client());
  }
};

// With no files there is nothing missing from the cache, so the save succeeds without writing or
// opening the data, which is not an archive.
TEST_F(DownloadFromCache, AnEmptyDownloadCountsAsCached) {
  Download download;
  EXPECT_EQ(download.retrieveFilesFromCache(), OK);
  download.setData("not an archive");
  EXPECT_EQ(download.saveFiles(), OK);
  EXPECT_FALSE(fs::exists(temp_ + "tempS04.zip"));
}

TEST_F(DownloadFromCache, FilesHeldByTheCacheAreInstalledWithoutTheArchive) {
  cacheFiles(kTwoFiles);
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  // Replaces the good archive set by prepare, so the save can succeed only if the cache supplies
  // both files.
  download.setData("not an archive: the cache has every file");
  EXPECT_EQ(download.retrieveFilesFromCache(), OK);
  EXPECT_TRUE(
      log.contains("INFORMATION Download::retrieveFilesFromCache - Retrieving file <a.bin|id-a.bin> from "
                   "VELORA Cache: OK"));
  EXPECT_EQ(download.saveFiles(), OK);
  EXPECT_TRUE(log.contains("INFORMATION Download::saveFiles - All requested files are cached: YES"));
  // This message belongs to writing the archive, so its absence shows that step was skipped.
  EXPECT_FALSE(log.contains("Saving data to"));
  EXPECT_EQ(TempDir::snapshot(client()),
            (std::vector<std::string>{"installed.bin = binary data", "installed.prm = parameters"}));
  EXPECT_EQ(TempDir::snapshot(temp_), std::vector<std::string>{});
}

TEST_F(DownloadFromCache, TheArchiveBringsOnlyWhatTheCacheLacks) {
  // Only the binary is cached. The archive below holds only the parameters file, so neither source
  // is enough alone.
  cacheFiles({kTwoFiles[1]});
  LogCapture log;
  Download download;
  // The archive holds the parameters file only; the binary comes from the cache.
  prepare(download, kTwoFiles, {{"p.prm", "parameters"}});
  File* prm = nullptr;
  ASSERT_EQ(download.getFileByType(PRM_FILE, prm), OK);
  // Without an identifier the file cannot be looked up. It is skipped with a log line and the
  // answer stays OK, unlike a file that is looked up and not found, which gives NOT_FOUND.
  prm->setId("");
  EXPECT_EQ(download.retrieveFilesFromCache(), OK);
  EXPECT_TRUE(log.contains("INFORMATION Download::retrieveFilesFromCache - ID not specified for file <p.prm>"));
  File* bin = nullptr;
  ASSERT_EQ(download.getFileByType(BIN_FILE, bin), OK);
  // The mark set by the lookup is how the save knows not to expect this file in the archive.
  EXPECT_EQ(bin->getIsCached(), YES);
  EXPECT_EQ(download.saveFiles(), OK);
  EXPECT_TRUE(log.contains("All requested files are cached: NO"));
  EXPECT_EQ(TempDir::snapshot(client()),
            (std::vector<std::string>{"installed.bin = binary data", "installed.prm = parameters"}));
}

TEST_F(DownloadFromCache, AFileTheCacheLacksIsLookedUpAndTakenFromTheArchive) {
  LogCapture log;
  Download download;
  prepare(download, kTwoFiles);
  // NOT_FOUND does not spoil the download: the save that follows takes both files from the
  // archive.
  EXPECT_EQ(download.retrieveFilesFromCache(), NOT_FOUND);
  EXPECT_EQ(download.saveFiles(), OK);
  EXPECT_TRUE(log.contains("All requested files are cached: NO"));
  EXPECT_EQ(TempDir::snapshot(client()).size(), 2u);
}

}  // namespace
}  // namespace VLR
