#include "platform/FileKit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/VLR_Types.h"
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
  for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\\b"), std::string("/etc"), std::string("a|b"), std::string("a\nb"),
                                 std::string("a\x7F"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(isPlainComponent(name)) << ::testing::PrintToString(name);
  }
}

}  // namespace
}  // namespace tools
}  // namespace VLR
