#include "platform/FileKit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "api/VLR_Types.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"
#include "support/TempDir.h"

namespace VLR {
namespace tools {
namespace {

using testing::FaultInjectionEnv;
using testing::TempDir;
namespace fs = std::filesystem;

class FileKitTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(FileKitTest, ExistenceOfFilesAndPaths) {
  TempDir::write(dir_.file("a.txt"), "x");
  EXPECT_EQ(doesFileExist(dir_.file("a.txt")), YES);
  EXPECT_EQ(doesPathExist(dir_.file("a.txt")), YES);
  EXPECT_EQ(doesFileExist(dir_.path()), NO);
  EXPECT_EQ(doesPathExist(dir_.path()), YES);
  EXPECT_EQ(doesFileExist(dir_.file("none")), NO);
  EXPECT_EQ(doesPathExist(dir_.file("none")), NO);
}

TEST_F(FileKitTest, RenameRefusesAnExistingDestinationUnlessAskedToReplace) {
  TempDir::write(dir_.file("from"), "new");
  TempDir::write(dir_.file("to"), "old");
  EXPECT_EQ(renameFile(dir_.file("from"), dir_.file("to"), NO), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::read(dir_.file("to")), "old");
  EXPECT_EQ(TempDir::read(dir_.file("from")), "new");

  EXPECT_EQ(renameFile(dir_.file("from"), dir_.file("to"), YES), OK);
  EXPECT_EQ(TempDir::read(dir_.file("to")), "new");
  EXPECT_FALSE(fs::exists(dir_.file("from")));

  EXPECT_EQ(renameFile(dir_.file("from"), dir_.file("other"), YES), NOT_FOUND);
  EXPECT_EQ(renameFile(dir_.file("to"), dir_.file("fresh"), NO), OK);
  EXPECT_EQ(TempDir::read(dir_.file("fresh")), "new");
}

TEST_F(FileKitTest, RenameAcrossFileSystemsCopiesBesideTheDestination) {
  FaultInjectionEnv env;
  TempDir::write(dir_.file("from"), "content");
  TempDir::write(dir_.file("to"), "old");
  // The first rename is the direct one; the one after the copy lands the temporary file.
  env.failNth(FaultInjectionEnv::Op::Rename, 1, std::errc::cross_device_link);
  EXPECT_EQ(renameFile(dir_.file("from"), dir_.file("to"), YES), OK);
  EXPECT_EQ(TempDir::read(dir_.file("to")), "content");
  EXPECT_FALSE(fs::exists(dir_.file("from")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(FileKitTest, FailedRenameLeavesBothFiles) {
  FaultInjectionEnv env;
  TempDir::write(dir_.file("from"), "new");
  TempDir::write(dir_.file("to"), "old");
  env.failAlways(FaultInjectionEnv::Op::Rename);
  EXPECT_EQ(renameFile(dir_.file("from"), dir_.file("to"), YES), ERROR_FILE_WRITING);
  EXPECT_EQ(TempDir::read(dir_.file("from")), "new");
  EXPECT_EQ(TempDir::read(dir_.file("to")), "old");
}

TEST_F(FileKitTest, AtomicWriteKeepsTheOldContentWhenItFails) {
  TempDir::write(dir_.file("data"), "old");
  const struct {
    FaultInjectionEnv::Op op;
  } faults[] = {{FaultInjectionEnv::Op::Write}, {FaultInjectionEnv::Op::Rename}};
  for (const auto& fault : faults) {
    FaultInjectionEnv env;
    env.failAlways(fault.op);
    EXPECT_EQ(writeFileAtomic(dir_.file("data"), "new"), ERROR_FILE_WRITING);
    EXPECT_EQ(TempDir::read(dir_.file("data")), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  }
  EXPECT_EQ(writeFileAtomic(dir_.file("data"), "new"), OK);
  EXPECT_EQ(TempDir::read(dir_.file("data")), "new");
}

TEST(TemporaryNames, EachIsNewAndNoPlainNameLooksLikeOne) {
  const std::string temp = temporaryNameBeside("/data/info/CACHE_STATS.info");
  const std::string start = "/data/info/CACHE_STATS.info|tmp-" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(temp.compare(0, start.size(), start), 0) << temp;
  EXPECT_TRUE(isTemporaryName(baseName(temp)));
  EXPECT_FALSE(isPlainComponent(baseName(temp)));
  std::set<std::string> names;
  for (int i = 0; i < 70000; ++i) {
    const std::string name = temporaryNameBeside("x");
    ASSERT_TRUE(isTemporaryName(name)) << name;
    ASSERT_TRUE(names.insert(name).second) << "made twice: " << name;
  }
  const char* others[] = {"CACHE_STATS.info",
                          "a.tmp-1-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                          "a|tmp-x-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                          "a|tmp-1-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f",
                          "a|tmp-1-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
                          "|tmp-1-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"};
  for (const char* name : others) EXPECT_FALSE(isTemporaryName(name)) << name;
}

TEST_F(FileKitTest, LeftoversOfEndedProcessesGoAndEverythingElseStays) {
  const pid_t ended = testing::endedProcessId();
  const std::string gone[] = {testing::leftoverBeside(dir_.file("a"), ended),
                              testing::leftoverBeside(dir_.file("sub/deeper/b"), ended)};
  const std::string kept[] = {dir_.file("a"), temporaryNameBeside(dir_.file("mine")),
                              testing::leftoverBeside(dir_.file("sub/c"), ::getppid()),
                              dir_.file("sub/d.tmp-" + std::to_string(ended))};
  for (const std::string& path : gone) TempDir::write(path, "x");
  for (const std::string& path : kept) TempDir::write(path, "x");
  fs::create_directories(testing::leftoverBeside(dir_.file("dir"), ended));

  EXPECT_EQ(removeLeftoverTemporaryFiles(dir_.path()), OK);
  for (const std::string& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(testing::leftoverBeside(dir_.file("dir"), ended))) << "files only";
  EXPECT_EQ(removeLeftoverTemporaryFiles(dir_.file("missing")), OK);
}

TEST_F(FileKitTest, DirectorySizeCountsRegularFilesOfTheWholeTree) {
  EXPECT_EQ(getDirSize(dir_.file("missing")), 0UL);
  TempDir::write(dir_.file("a"), std::string(10, 'a'));
  TempDir::write(dir_.file("sub/b"), std::string(20, 'b'));
  TempDir::write(dir_.file("sub/deeper/c"), std::string(30, 'c'));
  fs::create_directories(dir_.file("empty"));
  fs::create_symlink(dir_.file("a"), dir_.file("link"));
  EXPECT_EQ(getDirSize(dir_.path()), 60UL);
  EXPECT_EQ(getFileSize(dir_.file("sub/b")), 20UL);
  EXPECT_EQ(getFileSize(dir_.file("missing")), 0UL);
  EXPECT_EQ(getFileSize(dir_.file("sub")), 0UL);
}

TEST_F(FileKitTest, EmptySubdirectoriesGoButTheDirectoryAndFilesStay) {
  fs::create_directories(dir_.file("root/empty/nested/deeper"));
  TempDir::write(dir_.file("root/full/nested/file"), "x");
  fs::create_directories(dir_.file("root/full/empty"));
  EXPECT_EQ(deleteEmptySubdirectories(dir_.file("root")), OK);
  EXPECT_TRUE(fs::is_directory(dir_.file("root")));
  EXPECT_FALSE(fs::exists(dir_.file("root/empty")));
  EXPECT_FALSE(fs::exists(dir_.file("root/full/empty")));
  EXPECT_TRUE(fs::exists(dir_.file("root/full/nested/file")));
  EXPECT_EQ(deleteEmptySubdirectories(dir_.file("missing")), ERROR_FILE_OPENING);
}

TEST_F(FileKitTest, DeleteDirectoryWithItsContents) {
  TempDir::write(dir_.file("tree/a/b"), "x");
  EXPECT_EQ(deleteDirectory(dir_.file("tree")), OK);
  EXPECT_FALSE(fs::exists(dir_.file("tree")));
  EXPECT_EQ(deleteDirectory(dir_.file("tree")), OK);
  FaultInjectionEnv env;
  TempDir::write(dir_.file("tree/a"), "x");
  env.failAlways(FaultInjectionEnv::Op::RemoveAll);
  EXPECT_EQ(deleteDirectory(dir_.file("tree")), ERROR_FILE_WRITING);
}

TEST_F(FileKitTest, ListingIsSortedAndReportsAMissingDirectory) {
  for (const char* name : {"b", "a", "C"}) TempDir::write(dir_.file(name), "");
  std::vector<std::string> names;
  EXPECT_EQ(listDirectory(dir_.path(), names), OK);
  EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(listDirectory(dir_.file("missing"), names), ERROR_FILE_OPENING);
  EXPECT_TRUE(names.empty());
}

TEST(PathText, JoinAndSplit) {
  EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(joinPath("", "b"), "b");
  EXPECT_EQ(baseName("/a/b.txt"), "b.txt");
  EXPECT_EQ(baseName("b.txt"), "b.txt");
  EXPECT_EQ(dirName("/a/b.txt"), "/a/");
  EXPECT_EQ(dirName("b.txt"), "");
}

TEST(PathText, PlainComponents) {
  for (const char* name : {"file.zip", "ID_123", "a b", "..a", "é\xE9"}) EXPECT_TRUE(isPlainComponent(name)) << name;
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("a\\b"),
        std::string("/etc"), std::string("a|b"), std::string("a\nb"), std::string("a\x7F"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(isPlainComponent(name)) << ::testing::PrintToString(name);
  }
}

}  // namespace
}  // namespace tools
}  // namespace VLR
