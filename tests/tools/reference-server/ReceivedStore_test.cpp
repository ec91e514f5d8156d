#include "ReceivedStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/TempDir.h"

namespace VLR {
namespace reference {
namespace {

using testing::TempDir;

TEST(ReceivedStore, ContinuesTheNumberingOfAnEarlierRun) {
  TempDir dir;
  std::string why;
  {
    ReceivedStore first;
    ASSERT_TRUE(first.open(dir.path(), why)) << why;
    EXPECT_EQ(first.keepFrame("S03Action.do", "<first/>"), 1);
    EXPECT_EQ(first.keepFrame("S05Action.do", "<second/>"), 2);
  }
  ReceivedStore second;
  ASSERT_TRUE(second.open(dir.path(), why)) << why;
  EXPECT_EQ(second.keepFrame("S03Action.do", "<third/>"), 3);
  EXPECT_EQ(TempDir::read(dir.file("frames/0001-S03Action.do.xml")), "<first/>");
  EXPECT_EQ(TempDir::read(dir.file("frames/0003-S03Action.do.xml")), "<third/>");
}

// One store at a time numbers a directory's frames; the store that holds it may open it again.
TEST(ReceivedStore, RefusesADirectoryAnotherStoreHolds) {
  TempDir dir;
  std::string why;
  auto first = std::make_unique<ReceivedStore>();
  ASSERT_TRUE(first->open(dir.path(), why)) << why;
  ASSERT_TRUE(first->open(dir.path(), why)) << why;
  ReceivedStore second;
  EXPECT_FALSE(second.open(dir.path(), why));
  EXPECT_EQ(why, "another server uses " + dir.path() + " (it holds " + dir.file("server.lock") + ")");
  first.reset();
  EXPECT_TRUE(second.open(dir.path(), why)) << why;
}

// A run killed while writing leaves half a line; the next run's lines start on lines of their own.
TEST(ReceivedStore, EndsALastLineThatAKilledRunLeftUnended) {
  TempDir dir;
  TempDir::write(dir.file("records/ACKS.log"), "1|whole|\n2|ha");
  TempDir::write(dir.file("journal.log"), "2027-01-01 00:00:00.000 1 S02Action.do 000000 acc");
  std::string why;
  ReceivedStore store;
  ASSERT_TRUE(store.open(dir.path(), why)) << why;
  ASSERT_TRUE(store.keepRecords("ACKS", {"3|next|"}));
  const std::string line = store.journal(2, "S02Action.do", "000000 accepted");
  EXPECT_EQ(TempDir::read(dir.file("records/ACKS.log")), "1|whole|\n2|ha\n3|next|\n");
  EXPECT_EQ(TempDir::read(dir.file("journal.log")),
            "2027-01-01 00:00:00.000 1 S02Action.do 000000 acc\n" + line + "\n");
}

}  // namespace
}  // namespace reference
}  // namespace VLR
