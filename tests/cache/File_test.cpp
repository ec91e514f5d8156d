// The file record: its element both ways, its dump and its installation at the caller's path.
#include "cache/File.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "CacheHarness.h"
#include "framework/InternalAccess.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/FaultInjectionEnv.h"
#include "support/XmlRecords.h"

namespace VLR {
namespace {

using testing::CacheHome;
using testing::CacheProbe;
using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::md5;
using testing::TempDir;
using tools::XmlParser;
using tools::XmlTools;

std::string exported(File& record) { return testing::exportedXml(record); }

// Imports the "FILE" element of the document into record.
long importInto(File& record, const std::string& xml) {
  // The wrapper gives the document the same shape that the export produces, a ROOT element with
  // FILE below it.
  return testing::importedXml(record, "<ROOT>" + xml + "</ROOT>", "FILE");
}

std::string fileElement(const std::string& children) { return "<FILE>" + children + "</FILE>"; }

TEST(FileRecord, DefaultsCopiesAndPathHelpers) {
  File empty;
  EXPECT_EQ(empty.getState(), NOT_INITIALIZED);
  EXPECT_EQ(empty.getType(), UNDEFINED);
  EXPECT_EQ(empty.getIsCached(), NO);
  EXPECT_EQ(empty.getSize(), 0U);

  File file("ID1");
  file.setName("a.bin");
  file.setState(INITIALIZED);
  File copy(file);
  EXPECT_EQ(copy.getState(), INITIALIZED);
  EXPECT_EQ(copy.getName(), "a.bin");
  // Assignment carries the state along with the texts: empty was NOT_INITIALIZED before this line
  // and is INITIALIZED after it.
  empty = file;
  EXPECT_EQ(empty.getId(), "ID1");
  EXPECT_EQ(empty.getState(), INITIALIZED);
  // Going through a reference makes source and target the same object; the name must survive that.
  File& self = file;
  file = self;
  EXPECT_EQ(file.getName(), "a.bin");

  // The path is split after its last slash, which stays with the directory. Thus "/tmp/x/a.bin"
  // gives "/tmp/x/" and "a.bin", a path without a slash has an empty directory, and "d/" has an
  // empty name.
  const struct {
    const char* tempUri;
    const char* dir;
    const char* name;
  } cases[] = {{"/tmp/x/a.bin", "/tmp/x/", "a.bin"}, {"a.bin", "", "a.bin"}, {"/a", "/", "a"}, {"d/", "d/", ""}};
  for (const auto& c : cases) {
    file.setTempUri(c.tempUri);
    EXPECT_EQ(file.getTempDir(), c.dir) << c.tempUri;
    EXPECT_EQ(file.getTempFileName(), c.name) << c.tempUri;
  }
}

TEST(FileRecord, DumpLeavesOutTheTemporaryPath) {
  File file("ID1");
  file.setType(PRM_FILE);
  file.setName("a.prm");
  file.setSignature("sig");
  file.setValidKey("key");
  file.setServerUri("srv");
  file.setClientUri("/c/a.prm");
  file.setTempUri("/t/a.prm");
  file.setChecksum("cs");
  file.setSize(12);
  file.setIsCached(NOT_CERTIFIED);
  // The whole text is compared, so order and line ends count as well. The state is printed as a
  // number, while type and cached flag appear as the names of their constants. The path "/t/a.prm"
  // set above has no line here.
  EXPECT_EQ(
      file.dump(),
      "\r\nFile\r\n-------------- \r\nState: 5\n\r\n ID: ID1\r\n Type: PRM_FILE\r\n Name: a.prm\r\n Signature: sig"
      "\r\n Valid Key: key\r\n Server URI: srv\r\n Client URI: /c/a.prm\r\n Checksum: cs\r\n Size: 12"
      "\r\n Cached: NOT_CERTIFIED");
}

TEST(FileXml, ExportsEveryChildAndImportsItBack) {
  File file("ID1");
  file.setType(BIN_FILE);
  file.setName("a.bin");
  file.setSignature("0123");
  file.setValidKey("VK");
  file.setServerUri("http://s/a");
  file.setChecksum("CS");
  file.setSize(42);
  const std::string xml = exported(file);
  // Comparing the complete string fixes the order of the children too. The size travels in the
  // element TAILLE.
  EXPECT_EQ(xml,
            "<ROOT><FILE><ID>ID1</ID><NAME>a.bin</NAME><TYPE>BIN_FILE</TYPE><SIGNATURE>0123</SIGNATURE>"
            "<VALID_KEY>VK</VALID_KEY><URI>http://s/a</URI><CHECKSUM>CS</CHECKSUM><TAILLE>42</TAILLE>"
            "<CACHED>NO</CACHED></FILE></ROOT>");

  // The exported key carries no digest attribute, so a round trip goes without it.
  std::string back = xml.substr(6, xml.size() - 13);
  // The substring above cuts off "<ROOT>" (6 characters) and "</ROOT>" (7), 13 in all, because
  // importInto adds a root of its own. The 25 here and the 19 below are the lengths of the
  // elements being replaced; they must change if the exported texts do.
  back.replace(back.find("<VALID_KEY>VK</VALID_KEY>"), 25, "");
  // YES differs from the default NO of a new record, so an import that did read this element would
  // show up in the check below.
  back.replace(back.find("<CACHED>NO</CACHED>"), 19, "<CACHED>YES</CACHED>");
  File read;
  EXPECT_EQ(importInto(read, back), OK);
  EXPECT_EQ(read.getId(), "ID1");
  EXPECT_EQ(read.getType(), BIN_FILE);
  EXPECT_EQ(read.getName(), "a.bin");
  EXPECT_EQ(read.getSignature(), "0123");
  EXPECT_EQ(read.getServerUri(), "http://s/a");
  EXPECT_EQ(read.getChecksum(), "CS");
  EXPECT_EQ(read.getSize(), 42U);
  EXPECT_EQ(read.getIsCached(), NO) << "CACHED is not read";
  // Importing fills in the fields but does not advance the state; that is left to the caller.
  EXPECT_EQ(read.getState(), NOT_INITIALIZED);
}

TEST(FileXml, TypeTextsMapToKinds) {
  LogCapture log;
  const struct {
    const char* text;
    long type;
  } cases[] = {{"PRM", PRM_FILE},     {"BIN", BIN_FILE},     {"CODE", CODE_FILE},
               {"SWIL1", SWIL1_FILE}, {"SWIL2", SWIL2_FILE}, {"CODE_FILE", CODE_FILE},
               {"ZIP", ZIP},          {"prm", SWIL2_FILE},   {"OTHER", SWIL2_FILE}};
  for (const auto& c : cases) {
    File file;
    // The type is preset so that a text without a mapping can be told from one that resets the
    // field: "prm" and "OTHER" leave SWIL2_FILE in place, and neither makes the import fail. The
    // match is therefore case-sensitive.
    file.setType(SWIL2_FILE);
    // A NAME is supplied because a record that is not cached fails to import without one, which
    // would hide the result for the type.
    EXPECT_EQ(importInto(file, fileElement(std::string("<NAME>n</NAME><TYPE>") + c.text + "</TYPE>")), OK);
    EXPECT_EQ(file.getType(), c.type) << c.text;
  }
  EXPECT_TRUE(log.contains("fileType = <>"));
  EXPECT_TRUE(log.contains("<TYPE> = <OTHER>"));
}

// Only YES lifts the requirement; NOT_CERTIFIED is treated like NO. An empty NAME element counts
// as a missing one.
TEST(FileXml, NameIsRequiredUnlessTheRecordIsCached) {
  const struct {
    const char* children;
    long cached;
    long expected;
  } cases[] = {{"<ID>A</ID>", NO, FAILED},
               {"<ID>A</ID><NAME/>", NO, FAILED},
               {"<ID>A</ID>", NOT_CERTIFIED, FAILED},
               {"<ID>A</ID>", YES, OK},
               {"<ID>A</ID><NAME>../x</NAME>", YES, OK}};
  for (const auto& c : cases) {
    File file;
    file.setIsCached(c.cached);
    file.setName("kept");
    EXPECT_EQ(importInto(file, fileElement(c.children)), c.expected) << c.children;
    // A failed import is not rolled back: the ID is already replaced when the missing name is
    // noticed, so a caller must not take the record as unchanged after FAILED.
    EXPECT_EQ(file.getId(), "A") << "read before the name";
    // For a cached record the name in the document is not taken over at all. That is why "../x"
    // gives OK in the last case, although the same kind of name is refused for a record that is
    // not cached.
    EXPECT_EQ(file.getName(), "kept");
  }
}

// Such values could lead out of a directory when used in a path, and "|" also separates the fields
// of a statistics record. The refusal is NOT_CERTIFIED, distinct from the FAILED of a missing
// name, and the field that was refused keeps its earlier value.
TEST(FileXml, IdentifiersAndNamesThatAreNoPlainComponentAreRefused) {
  const char* hostile[] = {"../etc", "a/b", "a\\b", ".", "..", "a|b", "a\tb"};
  for (const char* value : hostile) {
    File byId("before");
    EXPECT_EQ(importInto(byId, fileElement(std::string("<ID>") + value + "</ID><NAME>n</NAME>")), NOT_CERTIFIED)
        << value;
    EXPECT_EQ(byId.getId(), "before");

    File byName("before");
    byName.setName("kept");
    EXPECT_EQ(importInto(byName, fileElement(std::string("<ID>X</ID><NAME>") + value + "</NAME>")), NOT_CERTIFIED)
        << value;
    EXPECT_EQ(byName.getName(), "kept");
  }
  File noId("before");
  EXPECT_EQ(importInto(noId, fileElement("<NAME>n</NAME>")), OK) << "a missing ID is only a warning";
  EXPECT_EQ(noId.getId(), "before");
}

// The signature attribute must hold the MD5 digest of the element's own text. An element without
// the attribute is refused just like one with a wrong digest, whereas leaving out the whole
// element is accepted and the key stays empty.
TEST(FileXml, ValidationKeyNeedsTheDigestOfItsText) {
  const std::string digest = md5("KEY");
  const struct {
    std::string element;
    long expected;
    const char* validKey;
  } cases[] = {{"<VALID_KEY>KEY</VALID_KEY>", NOT_CERTIFIED, ""},
               {"<VALID_KEY signature=\"" + md5("OTHER") + "\">KEY</VALID_KEY>", NOT_CERTIFIED, ""},
               {"<VALID_KEY signature=\"" + digest + "\">KEY</VALID_KEY>", OK, "KEY"},
               {"", OK, ""}};
  for (const auto& c : cases) {
    File file;
    EXPECT_EQ(importInto(file, fileElement("<NAME>n</NAME><SIGNATURE>S</SIGNATURE>" + c.element)), c.expected)
        << c.element;
    EXPECT_EQ(file.getValidKey(), c.validKey);
    // The signature is taken over even when the key is refused, so here too an import that fails
    // leaves a partly filled record.
    EXPECT_EQ(file.getSignature(), "S");
  }
}

// Leading digits are enough, so "123abc" gives 123. Text without digits, a negative number and a
// value above 4294967295 leave the preset 7, and the import still answers OK. The last two cases
// sit on either side of that limit: 4294967296 is dropped, 4294967295 is stored.
TEST(FileXml, SizeTextsThatDoNotConvertLeaveTheSize) {
  const struct {
    const char* text;
    unsigned long size;
  } cases[] = {{"123abc", 123}, {"abc", 7}, {"-5", 7}, {"4294967296", 7}, {"4294967295", 4294967295UL}};
  for (const auto& c : cases) {
    File file;
    file.setSize(7);
    EXPECT_EQ(importInto(file, fileElement(std::string("<NAME>n</NAME><TAILLE>") + c.text + "</TAILLE>")), OK);
    EXPECT_EQ(file.getSize(), c.size) << c.text;
  }
}

// A downloaded copy in a temporary directory and a destination directory of its own.
class FileInstall : public ::testing::Test {
 protected:
  // The record is ready to install: its signature is the digest of the content just written, so a
  // test spoils one property to provoke a refusal. Every call writes the same temporary file
  // again, which lets a test call it repeatedly even after an install has moved the file away.
  File copy(const std::string& content, const std::string& id = "") {
    TempDir::write(temp_.file("a.bin"), content);
    File file(id);
    file.setName("a.bin");
    file.setType(BIN_FILE);
    file.setTempUri(temp_.file("a.bin"));
    file.setClientUri(client());
    file.setSignature(md5(content));
    return file;
  }
  // The destination has the same file name as the copy but lies in another directory, so the two
  // can be checked independently.
  std::string client() const { return dest_.file("a.bin"); }
  static bool exists(const std::string& path) { return std::filesystem::exists(path); }

  LogCapture log_;
  TempDir temp_;
  TempDir dest_;
};

// In "/first.bin" the only slash is the leading one, which leaves no directory in front of it, and
// "/dir/" leaves no name behind it. Both get a different message from a path without any slash,
// but the result is NO_PATH for all three.
TEST_F(FileInstall, ClientPathWithoutDirectoryOrNameIsRefusedBeforeAnythingMoves) {
  const struct {
    const char* uri;
    const char* message;
  } cases[] = {{"noslash.bin", "Invalid URI: <noslash.bin>"},
               {"/first.bin", "Directory and/or file not specified: </first.bin>"},
               {"/dir/", "Directory and/or file not specified: </dir/>"}};
  for (const auto& c : cases) {
    File file = copy("data");
    file.setClientUri(c.uri);
    EXPECT_EQ(file.writeToFile(), NO_PATH) << c.uri;
    EXPECT_TRUE(log_.contains(c.message)) << c.message;
    EXPECT_TRUE(exists(temp_.file("a.bin")));
  }
}

TEST_F(FileInstall, ReplacesAnExistingFileWithTheCertifiedCopy) {
  TempDir::write(client(), "old");
  File file = copy("new");
  EXPECT_EQ(file.writeToFile(), OK);
  EXPECT_EQ(TempDir::read(client()), "new");
  // Installing moves the copy instead of duplicating it, so the temporary path is gone after
  // success.
  EXPECT_FALSE(exists(temp_.file("a.bin")));
  EXPECT_TRUE(log_.contains("Identification key not defined for file <a.bin>"));
  EXPECT_TRUE(log_.contains("File <a.bin> of type <BIN_FILE> certified successfully"));
}

// The digest is checked before the destination or the cache is touched. The cache is active and
// the record has an ID, so an archive would be possible; the missing archive and the unchanged
// statistics show that the refusal comes first.
TEST_F(FileInstall, CopyWithAnotherDigestLeavesTheExistingFileAndTheCacheAlone) {
  CacheHome cache;
  cache.startActive();
  TempDir::write(client(), "old");
  const std::string statsBefore = TempDir::read(cache.statsFile());
  const struct {
    const char* case_;
    const char* signature;
  } cases[] = {{"other digest", "0123456789abcdef0123456789abcdef"}, {"no digest", ""}, {"upper case", nullptr}};
  // A null signature selects the upper-case digest built below. It is the right digest in the
  // wrong case, and the comparison refuses it.
  for (const auto& c : cases) {
    File file = copy("new", "ID1");
    std::string upper = md5("new");
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and char may be signed.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    file.setSignature(c.signature != nullptr ? c.signature : upper);
    EXPECT_EQ(file.writeToFile(), NOT_CERTIFIED) << c.case_;
    EXPECT_EQ(TempDir::read(client()), "old");
    EXPECT_TRUE(exists(temp_.file("a.bin")));
    EXPECT_FALSE(exists(cache.archive("ID1")));
    EXPECT_EQ(TempDir::read(cache.statsFile()), statsBefore);
  }
  // A copy that has vanished has no digest to compare, so it ends in NOT_CERTIFIED as well, not in
  // a file error.
  File missing = copy("new", "ID1");
  std::filesystem::remove(temp_.file("a.bin"));
  EXPECT_EQ(missing.writeToFile(), NOT_CERTIFIED);
  EXPECT_EQ(TempDir::read(client()), "old");
}

TEST_F(FileInstall, FailedMoveKeepsTheEarlierFileAndTheCopy) {
  TempDir::write(client(), "old");
  File file = copy("new");
  FaultInjectionEnv env;
  // The digest is correct here, so the install gets as far as the move, and the fault hits the
  // renames that concern the client path. Since both files survive, the caller still has the copy
  // and could try again.
  env.failAlways(FaultInjectionEnv::Op::Rename, std::errc::io_error, client());
  EXPECT_EQ(file.writeToFile(), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::read(client()), "old");
  EXPECT_EQ(TempDir::read(temp_.file("a.bin")), "new");
  EXPECT_TRUE(log_.contains("Failed to rename file <" + temp_.file("a.bin") + "> to a file <" + client() + ">"));
  // The reason is the system's own text.
  EXPECT_TRUE(log_.contains("Error renaming <BIN_FILE> file to <" + client() +
                            ">: " + std::make_error_code(std::errc::io_error).message()));
}

TEST_F(FileInstall, AcrossFileSystemsTheCopyGoesBesideTheDestinationFirst) {
  TempDir::write(client(), "old");
  File file = copy("new");
  FaultInjectionEnv env;
  // Only the first rename fails, with the error the system gives when source and target lie on
  // different file systems. A later rename can succeed, so OK means that the install fell back to
  // copying the content over and renaming it within the destination directory.
  env.failNth(FaultInjectionEnv::Op::Rename, 1, std::errc::cross_device_link, client());
  EXPECT_EQ(file.writeToFile(), OK);
  EXPECT_EQ(TempDir::read(client()), "new");
  EXPECT_FALSE(exists(temp_.file("a.bin")));
  // The destination directory belongs to this test alone, so exactly one entry means the client
  // file and nothing else.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dest_.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no temporary left beside the destination";
}

TEST_F(FileInstall, InstallingPutsTheFileIntoTheCacheOnce) {
  CacheHome cache;
  cache.startActive();
  File file = copy("content", "ID1");
  EXPECT_EQ(file.writeToFile(), OK);
  EXPECT_EQ(TempDir::read(client()), "content");
  EXPECT_TRUE(exists(cache.archive("ID1")));
  const std::string record = cache.record("ID1");
  // Fields are counted from 1, starting with the ID. The third is 1 after this first install and
  // must still be 1 after the second; the fifth says whether the archive is present, and a purge
  // turns it to NO.
  EXPECT_EQ(testing::field(record, 3), "1");
  EXPECT_EQ(testing::field(record, 5), "YES");

  // A copy that came from the cache is installed without being archived again.
  File cached = copy("content", "ID1");
  // This flag is what keeps writeToFile from adding the file again; content and ID are the same as
  // in the first install.
  cached.setIsCached(YES);
  EXPECT_EQ(cached.writeToFile(), OK);
  EXPECT_EQ(testing::field(cache.record("ID1"), 3), "1");
}

TEST_F(FileInstall, AnInactiveCacheIsOnlyLogged) {
  CacheHome cache;
  // Plain init without startActive writes the default configuration, which says ACTIVATED=NO, so
  // the cache is initialized but inactive.
  ASSERT_EQ(Cache::init(), OK);
  File file = copy("content", "ID1");
  // The result of the install does not depend on the cache accepting the file: the client gets its
  // content and the refusal shows up in the log alone.
  EXPECT_EQ(file.writeToFile(), OK);
  EXPECT_EQ(TempDir::read(client()), "content");
  EXPECT_FALSE(exists(cache.archive("ID1")));
  EXPECT_TRUE(cache.log().contains("Adding file <ID1> to VELORA cache: DEACTIVATED"));
}

}  // namespace
}  // namespace VLR
