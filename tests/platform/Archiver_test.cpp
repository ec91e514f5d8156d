#include "platform/Archiver.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/Checksum.h"
#include "platform/Log.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace VLR {
namespace tools {
namespace {

using testing::FaultInjectionEnv;
using testing::LogCapture;
using testing::TempDir;

// One entry of an archive made by a test. A name ending in "/" is a directory entry.
struct Item {
  std::string name;
  std::string content;
  zip_uint32_t unixMode = 0;  // 0: leave libzip's default attributes
  bool stored = false;        // no compression, so the data can be found in the file's bytes
};

// Builds an archive straight with libzip, bypassing the checks under test.
void makeZip(const std::string& path, const std::vector<Item>& items) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr) << error;
  for (const Item& item : items) {
    zip_int64_t index = -1;
    if (!item.name.empty() && item.name.back() == '/') {
      index = zip_dir_add(zip, item.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* data = zip_source_buffer(zip, item.content.data(), item.content.size(), 0);
      ASSERT_NE(data, nullptr);
      index = zip_file_add(zip, item.name.c_str(), data, ZIP_FL_ENC_GUESS);
    }
    ASSERT_GE(index, 0) << item.name << ": " << zip_strerror(zip);
    const zip_uint64_t at = static_cast<zip_uint64_t>(index);
    if (item.unixMode != 0) {
      ASSERT_EQ(zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, item.unixMode << 16), 0);
    }
    if (item.stored) {
      ASSERT_EQ(zip_set_file_compression(zip, at, ZIP_CM_STORE, 0), 0);
    }
  }
  ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// Names of the archive's entries as stored.
std::vector<std::string> entryNames(const std::string& path) {
  std::vector<std::string> names;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
  if (zip == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
  }
  zip_discard(zip);
  return names;
}


void replaceInFile(const std::string& path, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = TempDir::read(path);
  std::string::size_type at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  for (; at != std::string::npos; at = bytes.find(from, at + to.size())) bytes.replace(at, from.size(), to);
  TempDir::write(path, bytes);
}

// Flips a byte in the middle of the first entry's data.
void corruptFirstEntry(const std::string& path) {
  std::string bytes = TempDir::read(path);
  ASSERT_GT(bytes.size(), 30u);
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  const std::size_t compressed = u16(18) | static_cast<std::size_t>(u16(20)) << 16;
  const std::size_t data = 30 + u16(26) + u16(28);
  ASSERT_GT(compressed, 4u);
  bytes[data + compressed / 2] = static_cast<char>(bytes[data + compressed / 2] ^ 0x5A);
  TempDir::write(path, bytes);
}

// Text that deflate cannot shrink to nothing and that crosses several read chunks.
std::string largeContent(std::size_t size) {
  std::string content(size, '\0');
  unsigned value = 12345;
  for (char& c : content) {
    value = value * 1103515245u + 12345u;
    c = static_cast<char>(value >> 16);
  }
  return content;
}

class ArchiverTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ArchiverTest, RoundTripKeepsContentAndNamesTheEntryAfterTheSource) {
  struct Case {
    const char* label;
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"text", "report.txt", "hello archive\r\n"},
      {"binary", "report.bin", std::string("\0\x01\xff\0zip\0", 8)},
      {"empty", "empty.dat", ""},
      {"several chunks", "large.bin", largeContent(700 * 1024 + 17)},
      // Windows-1252 bytes stay as they are: no code page conversion on the way back.
      {"single-byte name", "caf\xe9 r\xe9sum\xe9.txt", "accent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string source = dir.file("in/" + c.name);
    TempDir::write(source, c.content);
    const std::string archive = dir.file("store/42");
    fs::create_directories(dir.file("store"));
    ASSERT_EQ(Archiver::createToFile(source, ZIP, archive), OK);
    EXPECT_EQ(entryNames(archive), std::vector<std::string>{c.name});

    const std::string out = dir.file("out.bin");
    ASSERT_EQ(Archiver::extractFromFile(archive, ZIP, out, c.name), OK);
    EXPECT_TRUE(TempDir::read(out) == c.content);
    EXPECT_EQ(TempDir::snapshot(dir.file("store")), std::vector<std::string>{"42 = " + TempDir::read(archive)});
  }
}

TEST_F(ArchiverTest, CreateReplacesAnExistingArchiveWhole) {
  const std::string source = dir_.file("data.txt");
  const std::string archive = dir_.file("archive");
  TempDir::write(source, "first");
  ASSERT_EQ(Archiver::createToFile(source, ZIP, archive), OK);
  TempDir::write(source, "second");
  ASSERT_EQ(Archiver::createToFile(source, ZIP, archive), OK);

  ASSERT_EQ(Archiver::extractFromFile(archive, ZIP, dir_.file("back.txt"), "data.txt"), OK);
  EXPECT_EQ(TempDir::read(dir_.file("back.txt")), "second");
  EXPECT_EQ(entryNames(archive), std::vector<std::string>{"data.txt"});
}

TEST_F(ArchiverTest, FailedCreateLeavesTheOldArchiveAndNoTemporary) {
  const std::string archive = dir_.file("archive");
  TempDir::write(dir_.file("data.txt"), "content");
  TempDir::write(archive, "old archive bytes");
  fs::create_directories(dir_.file("folder"));
  struct Case {
    const char* label;
    std::string source;
    long format;
    long expected;
  };
  const Case cases[] = {
      {"missing source", dir_.file("absent.txt"), ZIP, ERROR_FILE_OPENING},
      {"directory as source", dir_.file("folder"), ZIP, ERROR_FILE_OPENING},
      {"other format", dir_.file("data.txt"), GZIP, ERROR_ZIP},
  };
  const std::vector<std::string> before = TempDir::snapshot(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Archiver::createToFile(c.source, c.format, archive), c.expected);
    EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
  }
}

TEST_F(ArchiverTest, CreateIntoAMissingDirectoryFailsWithoutTrace) {
  TempDir::write(dir_.file("data.txt"), "content");
  const std::vector<std::string> before = TempDir::snapshot(dir_.path());
  EXPECT_EQ(Archiver::createToFile(dir_.file("data.txt"), ZIP, dir_.file("nowhere/archive")), ERROR_ZIP);
  EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
}

TEST_F(ArchiverTest, ExtractReplacesAnExistingDestination) {
  const std::string archive = dir_.file("archive");
  makeZip(archive, {{"file.dat", "new content"}});
  const std::string out = dir_.file("file.dat");
  TempDir::write(out, "an older and longer content");
  ASSERT_EQ(Archiver::extractFromFile(archive, ZIP, out, "file.dat"), OK);
  EXPECT_EQ(TempDir::read(out), "new content");
  EXPECT_EQ(TempDir::snapshot(dir_.path()).size(), 2u);
}

TEST_F(ArchiverTest, FailedExtractionOfOneEntryLeavesTheDestinationAlone) {
  makeZip(dir_.file("good"),
          {{"file.dat", "content"}, {"folder/", ""}, {"link", "/etc/passwd", 0120777}, {"twinA", "1"}, {"twinB", "2"}});
  replaceInFile(dir_.file("good"), "twinB", "twinA");  // libzip cannot add a duplicate itself
  makeZip(dir_.file("plain"), {{"file.dat", "content"}});
  TempDir::write(dir_.file("notzip"), "PK but not really an archive, just some text");
  TempDir::write(dir_.file("empty"), "");
  const std::string out = dir_.file("out.dat");
  TempDir::write(out, "keep me");
  struct Case {
    const char* label;
    std::string archive;
    long format;
    std::string entry;
    long expected;
  };
  const Case cases[] = {
      {"entry absent", dir_.file("plain"), ZIP, "other.dat", NOT_FOUND},
      {"name differs in case", dir_.file("plain"), ZIP, "FILE.DAT", NOT_FOUND},
      {"missing archive", dir_.file("absent"), ZIP, "file.dat", ERROR_FILE_OPENING},
      {"directory as archive", dir_.path(), ZIP, "file.dat", ERROR_FILE_OPENING},
      {"not a zip", dir_.file("notzip"), ZIP, "file.dat", ERROR_ZIP},
      {"empty file", dir_.file("empty"), ZIP, "file.dat", ERROR_ZIP},
      {"other format", dir_.file("plain"), GZIP, "file.dat", ERROR_ZIP},
      {"directory entry", dir_.file("good"), ZIP, "folder/", ERROR_ZIP},
      {"link entry", dir_.file("good"), ZIP, "link", ERROR_ZIP},
      {"duplicate entry", dir_.file("good"), ZIP, "twinA", ERROR_ZIP},
  };
  const std::vector<std::string> before = TempDir::snapshot(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Archiver::extractFromFile(c.archive, c.format, out, c.entry), c.expected);
    EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
  }
}

TEST_F(ArchiverTest, ExtractAllWritesEveryEntryBesideTheArchive) {
  const std::string archive = dir_.file("work/download.zip");
  fs::create_directories(dir_.file("work"));
  TempDir::write(dir_.file("work/top.txt"), "stale");
  const std::string binary("\0\x01\x02\xff", 4);
  makeZip(archive, {{"top.txt", "top"},
                    {"sub/", ""},
                    {"sub/deeper/file.bin", binary},
                    {"implicit/parent/leaf.txt", "leaf"},
                    {"emptydir/", ""}});
  const std::string archiveBytes = TempDir::read(archive);

  ASSERT_EQ(Archiver::extractFromFile(archive, ZIP, "", ""), OK);
  EXPECT_EQ(TempDir::snapshot(dir_.file("work")), (std::vector<std::string>{
                                             "download.zip = " + archiveBytes,
                                             "emptydir/",
                                             "implicit/",
                                             "implicit/parent/",
                                             "implicit/parent/leaf.txt = leaf",
                                             "sub/",
                                             "sub/deeper/",
                                             "sub/deeper/file.bin = " + binary,
                                             "top.txt = top",
                                         }));
}

TEST_F(ArchiverTest, HostileArchivesAreRefusedWhole) {
  struct Case {
    const char* label;
    Item bad;
    Item second;  // empty name: none
    std::string patchFrom;
    std::string patchTo;
  };
  const Case cases[] = {
      {"absolute name", {"/etc/x", "x"}, {}, "", ""},
      {"parent", {"../x", "x"}, {}, "", ""},
      {"parent after a directory", {"a/../../x", "x"}, {}, "", ""},
      {"current directory", {"./x", "x"}, {}, "", ""},
      {"empty component", {"a//x", "x"}, {}, "", ""},
      {"backslash", {"a\\b", "x"}, {}, "", ""},
      {"drive prefix", {"C:x", "x"}, {}, "", ""},
      {"control character", {"a\nb", "x"}, {}, "", ""},
      {"symbolic link", {"link", "/etc/passwd", 0120777}, {}, "", ""},
      {"device", {"dev", "", 0020644}, {}, "", ""},
      {"duplicate name", {"twinA", "1"}, {"twinB", "2"}, "twinB", "twinA"},
      {"file and directory of one name", {"same", "1"}, {"same/", ""}, "", ""},
      {"file used as a parent", {"same", "1"}, {"same/x", "2"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    TempDir::write(dir.file("existing.txt"), "untouched");
    // Good entries first: a refusal must come before any of them is written.
    std::vector<Item> items = {{"fine.txt", "fine"}, {"nested/ok.txt", "ok"}, c.bad};
    if (!c.second.name.empty()) items.push_back(c.second);
    makeZip(dir.file("hostile.zip"), items);
    if (!c.patchFrom.empty()) replaceInFile(dir.file("hostile.zip"), c.patchFrom, c.patchTo);
    const std::vector<std::string> before = TempDir::snapshot(dir.path());

    EXPECT_EQ(Archiver::extractFromFile(dir.file("hostile.zip"), ZIP, "", ""), ERROR_ZIP);
    EXPECT_EQ(TempDir::snapshot(dir.path()), before);
    EXPECT_EQ(Archiver::extractFromFile(dir.file("hostile.zip"), ZIP, dir.file("into/"), ""), ERROR_ZIP);
    EXPECT_EQ(TempDir::snapshot(dir.path()), before);
  }
}

TEST_F(ArchiverTest, UnsafeNameIsRefusedWhenExtractedByNameBesideTheArchive) {
  makeZip(dir_.file("a.zip"), {{"../escaped", "x"}});
  const std::vector<std::string> before = TempDir::snapshot(dir_.path());
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("a.zip"), ZIP, "", "../escaped"), ERROR_ZIP);
  EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
  // To a file path of the caller's choice the stored name does not matter.
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("a.zip"), ZIP, dir_.file("safe"), "../escaped"), OK);
  EXPECT_EQ(TempDir::read(dir_.file("safe")), "x");
}

TEST_F(ArchiverTest, LinkOnTheWayInTheDestinationIsNotFollowed) {
  TempDir outside;
  fs::create_directory_symlink(outside.path(), dir_.file("sub"));
  makeZip(dir_.file("a.zip"), {{"sub/x", "x"}});
  const std::vector<std::string> before = TempDir::snapshot(dir_.path());
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("a.zip"), ZIP, "", ""), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(ArchiverTest, DamagedEntryLeavesNoPartialFile) {
  struct Case {
    const char* label;
    bool stored;
  };
  const Case cases[] = {{"stored: CRC mismatch", true}, {"deflated: broken stream", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    Item item{"payload.bin", largeContent(300 * 1024)};
    item.stored = c.stored;
    makeZip(dir.file("a.zip"), {item});
    corruptFirstEntry(dir.file("a.zip"));
    TempDir::write(dir.file("out.bin"), "previous");
    const std::vector<std::string> before = TempDir::snapshot(dir.path());

    EXPECT_EQ(Archiver::extractFromFile(dir.file("a.zip"), ZIP, dir.file("out.bin"), "payload.bin"), ERROR_ZIP);
    EXPECT_EQ(TempDir::snapshot(dir.path()), before);
    EXPECT_EQ(Archiver::extractFromFile(dir.file("a.zip"), ZIP, "", ""), ERROR_ZIP);
    EXPECT_EQ(TempDir::snapshot(dir.path()), before);
  }
}

TEST_F(ArchiverTest, DamagedLaterEntryTakesBackTheEarlierOnesAndTheirDirectories) {
  makeZip(dir_.file("a.zip"), {{"new/dir/first.txt", "first"}, {"second.txt", "SECOND-ENTRY-PAYLOAD", 0, true}});
  replaceInFile(dir_.file("a.zip"), "SECOND-ENTRY-PAYLOAD", "SECOND-ENTRY-PAYLOAX");
  const std::vector<std::string> before = TempDir::snapshot(dir_.path());
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("a.zip"), ZIP, "", ""), ERROR_ZIP);
  EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
}

TEST_F(ArchiverTest, DiskFailureLeavesEarlierFilesWholeAndNothingHalfMade) {
  using Op = FaultInjectionEnv::Op;
  enum Call { Create, ExtractOne, ExtractAll };
  struct Case {
    const char* label;
    Call call;
    Op op;
    int nth;
    long expected;
  };
  const Case cases[] = {
      {"source unreadable", Create, Op::Read, 1, ERROR_FILE_OPENING},
      {"archive not renamed into place", Create, Op::Rename, 1, ERROR_FILE_WRITING},
      {"second chunk not written", ExtractOne, Op::Append, 1, ERROR_FILE_WRITING},
      {"entry not renamed into place", ExtractOne, Op::Rename, 1, ERROR_FILE_WRITING},
      {"second file not written", ExtractAll, Op::Write, 2, ERROR_FILE_WRITING},
      {"second directory not created", ExtractAll, Op::CreateDir, 2, ERROR_FILE_WRITING},
  };
  const std::string big = largeContent(600 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    TempDir::write(dir.file("source.bin"), big);
    makeZip(dir.file("a.zip"), {{"source.bin", big}, {"one/x.txt", "x"}, {"two/y.txt", "y"}});
    TempDir::write(dir.file("out.bin"), "previous");
    const std::vector<std::string> before = TempDir::snapshot(dir.path());
    {
      FaultInjectionEnv env;
      env.failNth(c.op, c.nth);
      long result = OK;
      switch (c.call) {
        case Create:
          result = Archiver::createToFile(dir.file("source.bin"), ZIP, dir.file("a.zip"));
          break;
        case ExtractOne:
          result = Archiver::extractFromFile(dir.file("a.zip"), ZIP, dir.file("out.bin"), "source.bin");
          break;
        case ExtractAll:
          result = Archiver::extractFromFile(dir.file("a.zip"), ZIP, "", "");
          break;
      }
      EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(TempDir::snapshot(dir.path()), before);
  }
}

TEST_F(ArchiverTest, OtherCombinationsOfDestinationAndEntry) {
  makeZip(dir_.file("one.zip"), {{"only.txt", "only"}});
  makeZip(dir_.file("two.zip"), {{"a.txt", "a"}, {"b/c.txt", "c"}});
  TempDir::write(dir_.file("none.zip"),
                 std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // libzip writes no empty archive

  // No entry named, a file destination: the archive's only entry.
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("one.zip"), ZIP, dir_.file("single.out"), ""), OK);
  EXPECT_EQ(TempDir::read(dir_.file("single.out")), "only");
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("two.zip"), ZIP, dir_.file("x.out"), ""), ERROR_ZIP);
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("none.zip"), ZIP, dir_.file("x.out"), ""), NOT_FOUND);
  EXPECT_FALSE(fs::exists(dir_.file("x.out")));

  // A named entry and no destination: beside the archive at its own name.
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("two.zip"), ZIP, "", "b/c.txt"), OK);
  EXPECT_EQ(TempDir::read(dir_.file("b/c.txt")), "c");
  EXPECT_FALSE(fs::exists(dir_.file("a.txt")));

  // A directory destination, created when missing: every entry, or the one named.
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("two.zip"), ZIP, dir_.file("all/"), ""), OK);
  EXPECT_EQ(TempDir::read(dir_.file("all/a.txt")), "a");
  EXPECT_EQ(TempDir::read(dir_.file("all/b/c.txt")), "c");
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("two.zip"), ZIP, dir_.file("all"), "a.txt"), OK);
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("two.zip"), ZIP, dir_.file("picked/"), "a.txt"), OK);
  EXPECT_EQ(TempDir::read(dir_.file("picked/a.txt")), "a");
  EXPECT_FALSE(fs::exists(dir_.file("picked/b")));
}

TEST_F(ArchiverTest, FailureIsLoggedWithItsReason) {
  log::Log::resetForTesting();
  log::Log::setLogDir(dir_.file("log/"));
  ASSERT_EQ(log::Log::init(), OK);
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("missing.zip"), ZIP, "", ""), ERROR_FILE_OPENING);
  makeZip(dir_.file("h.zip"), {{"../secret-name", "SECRET-CONTENT"}});
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("h.zip"), ZIP, "", ""), ERROR_ZIP);
  log::Log::resetForTesting();

  const std::string text = TempDir::read(dir_.file("log/velora.log"));
  EXPECT_NE(text.find("Archiver::extractFromFile - Archive <" + dir_.file("missing.zip") + "> does not exist"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("unsafe entry name <../secret-name>"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET-CONTENT"), std::string::npos);
}

// Makes the entry declare size bytes, in its local header and in the central directory alike, as
// a lying archive does.
void setDeclaredSize(const std::string& path, const std::string& name, std::uint32_t size) {
  std::string bytes = TempDir::read(path);
  auto u16 = [&](std::size_t at) {
    const unsigned low = static_cast<unsigned char>(bytes[at]);
    const unsigned high = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<std::size_t>(low | high << 8);
  };
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(size >> (8 * i));
  };
  int patched = 0;
  for (std::size_t at = 0; at + 46 + name.size() <= bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && u16(at + 26) == name.size() &&
        bytes.compare(at + 30, name.size(), name) == 0) {
      put32(at + 22);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && u16(at + 28) == name.size() &&
               bytes.compare(at + 46, name.size(), name) == 0) {
      put32(at + 24);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << name;
  TempDir::write(path, bytes);
}

constexpr std::uint32_t kBeyondTheCap = static_cast<std::uint32_t>(Archiver::MAX_EXTRACTED_SIZE) + 1;

TEST_F(ArchiverTest, EntryLargerThanItDeclaresIsStoppedBeforeTheExtraBytesAreWritten) {
  // 8 MiB of zeros deflate to a few KiB: the way a small download fills a disk.
  makeZip(dir_.file("a.zip"), {{"first.txt", "first"}, {"bomb.bin", std::string(8 << 20, '\0')}});
  setDeclaredSize(dir_.file("a.zip"), "bomb.bin", 10);
  const struct {
    const char* label;
    std::string destination;
    const char* entry;
  } cases[] = {{"to a file", dir_.file("out.bin"), "bomb.bin"}, {"under a directory", dir_.file("out/"), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    FaultInjectionEnv env;
    const std::vector<std::string> before = TempDir::snapshot(dir_.path());
    EXPECT_EQ(Archiver::extractFromFile(dir_.file("a.zip"), ZIP, c.destination, c.entry), ERROR_ZIP);
    EXPECT_LE(env.bytesWritten(dir_.path()), std::string("first").size() + 10);
    EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
    EXPECT_TRUE(log.contains("Error extracting entry <bomb.bin>: larger than its declared size of 10 bytes"));
  }
}

TEST_F(ArchiverTest, DeclaredSizesBeyondABoundAreRefusedBeforeTheFirstWrite) {
  const std::string content = largeContent(1000);
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::uint32_t>> declared;  // entry, size it claims
    std::string destination;                                      // relative; "/" at the end: a directory
    const char* entry;
    std::uint64_t limit;
    std::uint64_t disk;  // 0: the real disk
    long expected;
  };
  const Case cases[] = {
      {"one entry beyond the fixed cap", {{"b.bin", kBeyondTheCap}}, "out/", "", Archiver::NO_LIMIT, 0, ERROR_ZIP},
      {"two entries beyond the cap together",
       {{"a.bin", kBeyondTheCap / 2 + 1}, {"b.bin", kBeyondTheCap / 2 + 1}},
       "out/",
       "",
       Archiver::NO_LIMIT,
       0,
       ERROR_ZIP},
      {"to a file, beyond the cap", {{"b.bin", kBeyondTheCap}}, "out.bin", "b.bin", Archiver::NO_LIMIT, 0, ERROR_ZIP},
      {"beyond the caller's bound", {}, "out/", "", 1999, 0, ERROR_ZIP},
      {"to a file, beyond the caller's bound", {}, "out.bin", "a.bin", 999, 0, ERROR_ZIP},
      {"beyond what the disk leaves", {}, "out/", "", Archiver::NO_LIMIT, 1999, ERROR_FILE_WRITING},
      {"to a file, beyond what the disk leaves", {}, "out.bin", "a.bin", Archiver::NO_LIMIT, 999, ERROR_FILE_WRITING},
      {"the caller's bound reached", {}, "out/", "", 2000, 0, OK},
      {"what the disk leaves taken", {}, "out/", "", Archiver::NO_LIMIT, 2000, OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    makeZip(dir.file("a.zip"), {{"a.bin", content}, {"b.bin", content}});
    for (const auto& lie : c.declared) setDeclaredSize(dir.file("a.zip"), lie.first, lie.second);
    FaultInjectionEnv env;
    if (c.disk != 0) env.setAvailableSpace(c.disk);
    const std::vector<std::string> before = TempDir::snapshot(dir.path());
    EXPECT_EQ(Archiver::extractFromFile(dir.file("a.zip"), ZIP, dir.file(c.destination), c.entry, c.limit), c.expected);
    if (c.expected == OK) {
      EXPECT_EQ(TempDir::read(dir.file("out/b.bin")), content);
    } else {
      EXPECT_EQ(env.bytesWritten(dir.path()), 0u);
      EXPECT_EQ(TempDir::snapshot(dir.path()), before);
    }
  }
}

TEST_F(ArchiverTest, NamedEntriesAloneAreWrittenButEveryEntryIsChecked) {
  makeZip(dir_.file("a.zip"), {{"a.txt", "a"}, {"unnamed.bin", "u"}, {"dir/", ""}, {"sub/c.txt", "c"}});
  makeZip(dir_.file("h.zip"), {{"a.txt", "a"}, {"../escaped", "x"}});
  // An entry that is not asked for neither counts nor is written, whatever it claims.
  setDeclaredSize(dir_.file("a.zip"), "unnamed.bin", kBeyondTheCap);
  EXPECT_EQ(Archiver::extractEntries(dir_.file("a.zip"), ZIP, dir_.file("out/"), {"a.txt", "sub/c.txt"}), OK);
  EXPECT_EQ(TempDir::snapshot(dir_.file("out/")), (std::vector<std::string>{"a.txt = a", "sub/", "sub/c.txt = c"}));

  const std::vector<std::string> before = TempDir::snapshot(dir_.path());
  EXPECT_EQ(Archiver::extractEntries(dir_.file("a.zip"), ZIP, dir_.file("more/"), {"a.txt", "missing.txt"}), NOT_FOUND);
  EXPECT_EQ(Archiver::extractEntries(dir_.file("a.zip"), ZIP, dir_.file("more/"), {"dir/"}), ERROR_ZIP);
  EXPECT_EQ(Archiver::extractEntries(dir_.file("h.zip"), ZIP, dir_.file("more/"), {"a.txt"}), ERROR_ZIP);
  EXPECT_EQ(Archiver::extractFromFile(dir_.file("h.zip"), ZIP, dir_.file("more/"), "a.txt"), ERROR_ZIP);
  EXPECT_EQ(TempDir::snapshot(dir_.path()), before);
}

TEST_F(ArchiverTest, NamedEntriesComeWithTheDigestsOfWhatWasWritten) {
  // Larger than one copied chunk, so that the digest runs over several writes.
  const std::string large(600 * 1024 + 7, 'l');
  makeZip(dir_.file("a.zip"), {{"a.txt", "a"}, {"sub/large.bin", large}, {"unnamed.bin", "u"}});
  std::map<std::string, Archiver::Extracted> written;
  ASSERT_EQ(Archiver::extractEntries(dir_.file("a.zip"), ZIP, dir_.file("out/"), {"sub/large.bin", "a.txt"}, &written),
            OK);
  ASSERT_EQ(written.size(), 2u);
  std::string digest;
  ASSERT_EQ(MD5::getFileSignature(dir_.file("out/sub/large.bin"), digest), OK);
  EXPECT_EQ(written["sub/large.bin"].digest, digest);
  EXPECT_EQ(written["sub/large.bin"].size, large.size());
  ASSERT_EQ(MD5::getStringSignature("a", digest), OK);
  EXPECT_EQ(written["a.txt"].digest, digest);
  EXPECT_EQ(written["a.txt"].size, 1u);

  // A failed extraction reports nothing written.
  EXPECT_EQ(Archiver::extractEntries(dir_.file("a.zip"), ZIP, dir_.file("more/"), {"a.txt", "missing.txt"}, &written),
            NOT_FOUND);
  EXPECT_TRUE(written.empty());
}

}  // namespace
}  // namespace tools
}  // namespace VLR
