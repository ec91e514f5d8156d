/*
 * Checks the generated identifiers and the reading of a version marker out of a binary file. The
 * marker is a key followed by two forms of the version, split by "|" and ended by a NUL byte; the
 * tests read it from the running code's own file and from small files made up here.
 */
#include "platform/UtilityKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "LibraryVersion.h"
#include "api/VLR_Types.h"
#include "support/TempDir.h"

namespace VLR {
namespace tools {
namespace {

using testing::TempDir;

TEST(GenerateUuid, DistinctLowerCaseIdentifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id;
    EXPECT_EQ(generateUuid(id), OK);
    ASSERT_EQ(id.size(), 36U);
    for (std::size_t i = 0; i < id.size(); ++i) {
      // Dashes at 8, 13, 18 and 23 give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      EXPECT_TRUE(dash ? id[i] == '-' : std::string("0123456789abcdef").find(id[i]) != std::string::npos) << id;
    }
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100U);
}

TEST(RetrieveExeVersion, ReadsTheMarkerOfTheFileHoldingThisCode) {
  std::string first = "NA";
  std::string second = "NA";
  ASSERT_FALSE(getLibraryFilePath().empty());
  EXPECT_EQ(retrieveExeVersion(getLibraryFilePath(), first, second), OK);
  EXPECT_EQ(second, VELORA_FILE_VERSION);
  std::string commas = VELORA_FILE_VERSION;
  std::replace(commas.begin(), commas.end(), '.', ',');
  EXPECT_EQ(first, commas);
}

TEST(RetrieveExeVersion, FilesWithoutAVersionLeaveTheTextsAlone) {
  TempDir dir;
  // Joined at run time, so that no literal here holds the whole marker for a search of the built
  // binary to meet.
  const std::string key = std::string("@(#)VELORA_") + "FILE_VERSION ";
  const struct {
    std::string content;
    long rc;
  } cases[] = {
      {"no marker at all", NOT_FOUND},
      {key + "1,2|1.2", NOT_FOUND},                      // no end of text
      {key + "no separator" + std::string(1, '\0'), NOT_FOUND},
      {key + std::string(200, '9') + "|1" + std::string(1, '\0'), NOT_FOUND},
  };
  for (const auto& c : cases) {
    TempDir::write(dir.file("lib.so"), c.content);
    std::string first = "NA";
    std::string second = "NA";
    EXPECT_EQ(retrieveExeVersion(dir.file("lib.so"), first, second), c.rc);
    EXPECT_EQ(first, "NA");
    EXPECT_EQ(second, "NA");
  }
  std::string first = "NA";
  std::string second = "NA";
  EXPECT_EQ(retrieveExeVersion(dir.file("missing.so"), first, second), ERROR_FILE_OPENING);
  EXPECT_EQ(second, "NA");

  // The marker is found after other bytes, and the NUL keeps "tail" out of the second text.
  TempDir::write(dir.file("lib.so"), "junk" + key + "7,1,2,3|7.1.2.3" + std::string(1, '\0') + "tail");
  EXPECT_EQ(retrieveExeVersion(dir.file("lib.so"), first, second), OK);
  EXPECT_EQ(first, "7,1,2,3");
  EXPECT_EQ(second, "7.1.2.3");
}

}  // namespace
}  // namespace tools
}  // namespace VLR
