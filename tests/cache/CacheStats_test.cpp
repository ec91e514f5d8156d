// The statistics: use coefficients, the record line, refresh, rebuild, average size, eviction,
// and rewrites that fail half-way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "CacheHarness.h"
#include "api/Conversions.h"
#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace {

using testing::CacheHome;
using testing::CacheProbe;
using testing::ConfigEntries;
using ::testing::ElementsAre;
using testing::FaultInjectionEnv;
using testing::field;
using testing::md5;
using ::testing::StartsWith;
using testing::TempDir;
using CacheFile = CacheProbe::CacheFile;
using Op = FaultInjectionEnv::Op;

// Tests the cache's statistics on two levels: a single CacheFile that parses a record line,
// computes its coefficient and writes the line again, and the signed file as a whole, on which
// refresh, rebuild, averaging and eviction work. Most tests write signed lines by hand, run one
// pass through CacheProbe and read back the records or the directory. Ages depend on the clock, so
// tests that compute coefficients fix it at this second. The average file size is shared by all
// CacheFile objects and has to be set before a coefficient is computed.
const std::uint64_t kNowSeconds = 1700000000;
const std::uint64_t kDay = 86400;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The coefficient is passed as text, so that a test controls its digits or can supply one that is
// no number, such as "bad".
std::string record(const std::string& id, const std::string& coefficient, unsigned long uses, std::uint64_t lastUse,
                   const char* cached, const std::string& signature, unsigned long size, const std::string& name) {
  return id + "|" + coefficient + "|" + toString(uses) + "|" + toString(lastUse) + "|" + cached + "|" + signature +
         "|" + toString(size) + "|" + name + "|";
}

// Takes the value from the generated line, where it has six significant digits; the comparison
// below therefore allows a difference of 1e-5. The start value of -1 cannot pass for a real
// coefficient.
double coefficientOf(CacheFile& file) {
  double value = -1.0;
  EXPECT_TRUE(fromString(field(file.generateStatsRecord(), 2), value));
  return value;
}

// The expected values follow uses * ln(1 + size / average) * age factor. The factor is 1 for a use
// today. At 28 and 29 days it is ln 2 / ln 30, about 0.204, and at 100 days ln(1 + 1 / (100 - 28))
// / ln 30, about 0.004. An average of 0 counts as 1, so a size of 10 gives ln 11.
TEST(CacheCoefficient, UsesAgeAndSizeAgainstTheAverage) {
  FaultInjectionEnv env;
  env.setNowMillis(kNowSeconds * 1000);
  const unsigned long average = 524288;
  const double ln2 = std::log(2.0);
  const double ln30 = std::log(30.0);
  const struct {
    const char* case_;
    unsigned long uses;
    std::uint64_t lastUse;
    unsigned long size;
    unsigned long avrg;
    double expected;
  } cases[] = {
      {"average size, 3 uses, today", 3, kNowSeconds, average, average, 3 * ln2},
      {"28 days", 1, kNowSeconds - 28 * kDay, average, average, ln2 * ln2 / ln30},
      {"29 days", 1, kNowSeconds - 29 * kDay, average, average, ln2 * ln2 / ln30},
      {"100 days", 1, kNowSeconds - 100 * kDay, average, average, ln2 * std::log(1.0 + 1.0 / 72) / ln30},
      {"never used", 0, kNowSeconds, 5 * average, average, 0.0},
      {"small file", 1, kNowSeconds, average / 2, average, std::log(1.5)},
      {"average of 0", 1, kNowSeconds, 10, 0, std::log(11.0)},
  };
  for (const auto& c : cases) {
    CacheProbe::setAvrgFileSize(c.avrg);
    CacheFile file("");
    // The line carries the coefficient "0", so a result other than 0 must come from
    // updateUseCoefficient.
    ASSERT_EQ(file.importStatsRecord(record("A", "0", c.uses, c.lastUse, "NO", "s", c.size, "a")), OK) << c.case_;
    EXPECT_EQ(file.updateUseCoefficient(), OK);
    const double coefficient = coefficientOf(file);
    EXPECT_TRUE(std::isfinite(coefficient)) << c.case_;
    EXPECT_NEAR(coefficient, c.expected, 1e-5) << c.case_;
  }

  // A last use in the future is a very old one: its coefficient is close to 0.
  CacheProbe::setAvrgFileSize(average);
  CacheFile future("");
  ASSERT_EQ(future.importStatsRecord(record("F", "0", 50, kNowSeconds + kDay, "NO", "s", average, "f")), OK);
  // The age is one day below zero and wraps around as an unsigned number. Even in 32-bit seconds
  // that is about 49709 days, so the bound holds for that width and for wider ones.
  EXPECT_GT(future.getUnusedDays(), 49000U);
  future.updateUseCoefficient();
  // Even 50 uses do not make up for such an age: with 49709 days the formula gives about 0.0002.
  EXPECT_LT(coefficientOf(future), 0.001);
}

TEST(CacheRecord, LineFormatAndReadingBack) {
  FaultInjectionEnv env;
  env.setNowMillis(kNowSeconds * 1000);
  CacheProbe::setAvrgFileSize(524288);
  CacheFile file("");
  // 2.07944 is 3 * ln 2 for three uses today at the average size. The line must therefore be the
  // same after plain reading and writing and after computing the coefficient anew.
  const std::string line = record("A", "2.07944", 3, kNowSeconds, "YES", md5("x"), 524288, "a.bin");
  ASSERT_EQ(file.importStatsRecord(line), OK);
  EXPECT_EQ(file.generateStatsRecord(), line);
  file.updateUseCoefficient();
  EXPECT_EQ(file.generateStatsRecord(), line) << "six significant digits";

  CacheFile named("");
  named.setName("own.bin");
  ASSERT_EQ(named.importStatsRecord(line), OK);
  EXPECT_EQ(named.getName(), "own.bin") << "a name in hand is kept";
  EXPECT_EQ(named.getIsCached(), YES);

  CacheFile zero("");
  ASSERT_EQ(zero.importStatsRecord(record("Z", "0", 0, 1, "NO", "s", 7, "z")), OK);
  EXPECT_EQ(field(zero.generateStatsRecord(), 2), "0");
}

TEST(CacheRecord, LinesThatDoNotReadFail) {
  const std::string sig = md5("x");
  // Each of the first eight lines has one bad field, from the coefficient to the identifier; the
  // last two have too few fields. A count of -1 must fail and not wrap into a huge unsigned
  // number, and the flag is case-sensitive.
  const char* cases[] = {
      "A|x|1|1|YES|s|1|a|",
      "A|1|-1|1|YES|s|1|a|",
      "A|1|1|when|YES|s|1|a|",
      "A|1|1|1|yes|s|1|a|",
      "A|1|1|1|YES||1|a|",
      "A|1|1|1|YES|s|big|a|",
      "../A|1|1|1|YES|s|1|a|",
      "|1|1|1|YES|s|1|a|",
      "A",
      "",
  };
  for (const char* line : cases) {
    CacheFile file("");
    EXPECT_EQ(file.importStatsRecord(line), FAILED) << line;
  }
}

TEST(CacheStats, RefreshMarksPresenceAndDropsUnreadableRecords) {
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  cache.putArchive("A", "a.bin", "alpha");
  // Both readable records claim the opposite of what is on disk: A has an archive but says NO, B
  // has none but says YES. Refresh corrects each flag, and drops the other two lines for their bad
  // count and their identifier, leaving two of four.
  cache.writeStats({record("A", "1", 2, kNowSeconds, "NO", md5("alpha"), 5, "a.bin"),
                    record("B", "1", 2, kNowSeconds, "YES", md5("beta"), 4, "b.bin"), "C|1|many|1|YES|s|1|c|",
                    "../D|1|1|1|YES|s|1|d|"});
  ASSERT_EQ(CacheProbe::refresh(), OK);
  const std::vector<std::string> records = cache.records();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(field(records[0], 1), "A");
  EXPECT_EQ(field(records[0], 5), "YES");
  EXPECT_EQ(field(records[1], 1), "B");
  EXPECT_EQ(field(records[1], 5), "NO");
  EXPECT_TRUE(CacheHome::verifies(cache.statsFile()));
  EXPECT_TRUE(cache.log().contains("Error importing statistic record: FAILED"));
}

TEST(CacheStats, FirstOfTwoRecordsWithOneIdentifierIsReadAndWritten) {
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  cache.writeStats({record("A", "1", 1, 1, "NO", "first", 5, "a"), record("A", "1", 9, 1, "NO", "second", 5, "a")});
  CacheFile file("A");
  ASSERT_EQ(file.loadStatistics(), OK);
  EXPECT_EQ(file.getSignature(), "first");
  file.setSignature("saved");
  // Saving must hit the same record that loading chose. The later duplicate stays unchanged,
  // character for character, and no third line appears.
  ASSERT_EQ(file.saveStatistics(), OK);
  const std::vector<std::string> records = cache.records();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(field(records[0], 6), "saved");
  EXPECT_EQ(records[1], record("A", "1", 9, 1, "NO", "second", 5, "a"));

  // For an identifier without a record, loading answers NOT_FOUND, but saving still succeeds and
  // appends a new line at the end.
  CacheFile unknown("Q");
  EXPECT_EQ(unknown.loadStatistics(), NOT_FOUND);
  unknown.setSignature("q");
  EXPECT_EQ(unknown.saveStatistics(), OK);
  EXPECT_EQ(field(cache.records().back(), 1), "Q");
}

TEST(CacheStats, RecordThatCannotBeReadLeavesTheFileToBeRebuilt) {
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  cache.putArchive("A", "a.bin", "alpha");
  cache.writeStats({"A|1|many|1|YES|s|1|a|"});
  CacheFile file("A");
  EXPECT_EQ(file.loadStatistics(), FAILED);
  // The signature was valid before the load. Leaving the file unverifiable is what makes the next
  // refresh rebuild it from the archives; with a valid signature, refresh would only drop the
  // unreadable line and A would have no record.
  EXPECT_FALSE(CacheHome::verifies(cache.statsFile()));
  ASSERT_EQ(CacheProbe::refresh(), OK);
  const std::string rebuilt = cache.record("A");
  EXPECT_EQ(field(rebuilt, 3), "1");
  EXPECT_EQ(field(rebuilt, 5), "YES");
  EXPECT_EQ(field(rebuilt, 6), md5("alpha"));
  EXPECT_EQ(field(rebuilt, 8), "a.bin");
}

TEST(CacheStats, RebuildReadsEachArchiveOfAStatisticsFileThatFailsItsSignature) {
  const char* cases[] = {"changed", "unsigned"};
  for (const char* c : cases) {
    FaultInjectionEnv env;
    env.setNowMillis(kNowSeconds * 1000);
    CacheHome cache;
    cache.putArchive("A", "a.bin", "alpha");
    cache.putArchive("B", "b.bin", "bravo!");
    // Small on disk, beyond the quota of 10 Kb once unpacked: nothing a cache holds.
    cache.putArchive("Z", "z.bin", std::string(20 * 1024, '\0'));
    TempDir::write(cache.archive("J"), "no archive");
    // Differs from what a rebuild must produce: 40 uses instead of 1, and no line for B. A value
    // taken over from the distrusted file would show up below.
    cache.writeStats({record("A", "9", 40, kNowSeconds, "YES", md5("alpha"), 5, "a.bin")});
    if (std::string(c) == "changed") {
      TempDir::write(cache.statsFile(), TempDir::read(cache.statsFile()) + "X|1|1|1|YES|s|1|x|\r\n");
    } else {
      ASSERT_EQ(tools::stripFileSignature(cache.statsFile()), OK);
    }
    ASSERT_EQ(Cache::init(), OK) << c;
    EXPECT_THAT(cache.records(), ElementsAre(StartsWith("A|"), StartsWith("B|"))) << c;
    EXPECT_EQ(field(cache.record("A"), 3), "1") << "a rebuilt record has one use";
    EXPECT_EQ(field(cache.record("A"), 6), md5("alpha")) << "from the archived content";
    EXPECT_EQ(field(cache.record("A"), 7), "5");
    EXPECT_EQ(field(cache.record("A"), 8), "a.bin");
    EXPECT_EQ(field(cache.record("B"), 6), md5("bravo!"));
    EXPECT_EQ(field(cache.record("B"), 8), "b.bin");
    EXPECT_FALSE(exists(cache.archive("J"))) << "what is no archive goes as an intruder";
    EXPECT_FALSE(exists(cache.archive("Z"))) << c;
    EXPECT_FALSE(exists(cache.cacheDir() + "temp_dir"));
    EXPECT_FALSE(exists(cache.archive("A.temp")));
    EXPECT_TRUE(CacheHome::verifies(cache.statsFile()));
  }
}

TEST(CacheStats, MissingFileIsRebuiltAtStartUpAndAnUnreadableOneIsNot) {
  CacheHome cache;
  cache.putArchive("A", "a.bin", "alpha");
  ASSERT_EQ(Cache::init(), OK);
  EXPECT_EQ(field(cache.record("A"), 6), md5("alpha"));
  EXPECT_TRUE(cache.log().contains("New Cache statistics file generated successfully"));

  // Seven uses and a coefficient of 3 could not come out of a rebuild, which starts at one use, so
  // an unwarranted rebuild would change the text compared below.
  cache.writeStats({record("A", "3", 7, kNowSeconds, "YES", md5("alpha"), 5, "a.bin")});
  const std::string before = TempDir::read(cache.statsFile());
  {
    FaultInjectionEnv env;
    env.failAlways(Op::Read, std::errc::io_error, "CACHE_STATS.info");
    EXPECT_EQ(CacheProbe::refresh(), ERROR_FILE_OPENING);
  }
  EXPECT_EQ(TempDir::read(cache.statsFile()), before) << "a read failure is no reason to rebuild";
  EXPECT_TRUE(CacheHome::verifies(cache.statsFile()));
}

TEST(CacheStats, FailedRewriteLeavesTheOldFileWhole) {
  const struct {
    Op op;
    const char* path;
    long expected;
  } cases[] = {{Op::Write, "CACHE_STATS.info|tmp-", ERROR_FILE_OPENING},
               {Op::Rename, "CACHE_STATS.info|tmp-", ERROR_FILE_OPENING}};
  for (const auto& c : cases) {
    CacheHome cache;
    ASSERT_EQ(Cache::init(), OK);
    cache.putArchive("A", "a.bin", "alpha");
    // A is marked NO although its archive exists, so refresh has a real change to write when the
    // fault strikes.
    cache.writeStats({record("A", "3", 7, kNowSeconds, "NO", md5("alpha"), 5, "a.bin"),
                      record("B", "1", 2, kNowSeconds, "NO", md5("beta"), 4, "b.bin")});
    const std::string before = TempDir::read(cache.statsFile());
    FaultInjectionEnv env;
    env.failNth(c.op, 1, std::errc::no_space_on_device, c.path);
    EXPECT_EQ(CacheProbe::refresh(), c.expected) << c.path;
    EXPECT_EQ(TempDir::read(cache.statsFile()), before) << c.path;
    EXPECT_TRUE(CacheHome::verifies(cache.statsFile())) << c.path;
    for (const auto& entry : std::filesystem::directory_iterator(cache.home().file("info"))) {
      EXPECT_FALSE(tools::isTemporaryName(entry.path().filename().string())) << entry.path();
    }
  }
}

TEST(CacheStats, AverageSizeOfTheRecordedFiles) {
  // Without records the average falls back to 524288. Sizes 100 and 300 give 400 / 2 = 200. In the
  // last case the sum is 8000000000, more than 32 bits hold, and the average must still come out
  // as 4000000000.
  const struct {
    std::vector<std::string> records;
    unsigned long average;
  } cases[] = {
      {{}, 524288},
      {{record("A", "1", 1, 1, "NO", "s", 100, "a"), record("B", "1", 1, 1, "NO", "s", 300, "b")}, 200},
      {{record("A", "1", 1, 1, "NO", "s", 4000000000UL, "a"), record("B", "1", 1, 1, "NO", "s", 4000000000UL, "b")},
       4000000000UL}};
  for (const auto& c : cases) {
    CacheHome cache;
    ASSERT_EQ(Cache::init(), OK);
    cache.writeStats(c.records);
    ASSERT_EQ(CacheProbe::averageSize(), OK);
    EXPECT_EQ(CacheProbe::getAvrgFileSize(), c.average);
  }
}

// A cache of 1 Kb with archives of 400 bytes (plain files: eviction only deletes them).
class CacheEviction : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Cache::init(), OK); }
  void archives(std::initializer_list<const char*> ids) {
    for (const char* id : ids) TempDir::write(cache_.archive(id), std::string(400, 'x'));
  }
  // Sorted, because directory iteration has no defined order and the tests compare the names in
  // sequence.
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache_.cacheDir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  CacheHome cache_{ConfigEntries{{"cache::size", "1"}, {"cache::size::unit", "Kb"}}};
};

TEST_F(CacheEviction, LowestCoefficientFirstThenIdentifierInByteOrder) {
  // Four archives make 1600 bytes against a quota of 1024. C, whose coefficient does not convert,
  // and B go, leaving 1200 and then 800. B and W tie at 0.2 and B goes by its identifier, although
  // W stands first in the file. D has no archive, so it frees nothing.
  archives({"A", "B", "W", "C"});
  cache_.writeStats({record("A", "1.5", 1, 1, "YES", "s", 400, "a"), record("W", "0.2", 1, 1, "YES", "s", 400, "w"),
                     record("B", "0.2", 1, 1, "YES", "s", 400, "b"), record("C", "bad", 1, 1, "YES", "s", 400, "c"),
                     record("D", "0.01", 1, 1, "YES", "s", 400, "d")});
  const std::string before = TempDir::read(cache_.statsFile());
  EXPECT_EQ(CacheProbe::adjustSize(), OK);
  EXPECT_THAT(left(), ElementsAre("A", "W"));
  EXPECT_TRUE(cache_.log().contains("Failed to convert use coefficient (bad) for file <C>"));
  EXPECT_TRUE(cache_.log().contains("File <D> not found in VELORA Cache"));
  EXPECT_EQ(TempDir::read(cache_.statsFile()), before) << "records stay until the next refresh";
  EXPECT_TRUE(CacheHome::verifies(cache_.statsFile()));
}

TEST_F(CacheEviction, OnlyWhatIsReallyDeletedCounts) {
  archives({"A", "B", "C"});
  cache_.writeStats({record("C", "0.1", 1, 1, "YES", "s", 400, "c"), record("B", "0.2", 1, 1, "YES", "s", 400, "b"),
                     record("A", "0.3", 1, 1, "YES", "s", 400, "a")});
  FaultInjectionEnv env;
  // C has the lowest coefficient, but its deletion fails. Had its 400 bytes been counted as freed,
  // the pass would have stopped at a supposed 800; instead B has to go to bring the real total
  // from 1200 to 800.
  env.failNth(Op::Delete, 1, std::errc::permission_denied, "cache/C");
  EXPECT_EQ(CacheProbe::adjustSize(), OK);
  EXPECT_THAT(left(), ElementsAre("A", "C"));
}

TEST_F(CacheEviction, AtTheQuotaNothingGoes) {
  TempDir::write(cache_.archive("A"), std::string(1024, 'x'));
  cache_.writeStats({record("A", "0", 1, 1, "YES", "s", 1024, "a")});
  EXPECT_EQ(CacheProbe::adjustSize(), OK);
  EXPECT_THAT(left(), ElementsAre("A"));
  // One byte above the quota is enough, and the only archive goes even though the cache is then
  // empty.
  TempDir::write(cache_.archive("A"), std::string(1025, 'x'));
  EXPECT_EQ(CacheProbe::adjustSize(), OK);
  EXPECT_TRUE(left().empty());
}

TEST_F(CacheEviction, HostileIdentifierInTheFileIsNeverJoinedIntoAPath) {
  archives({"A", "B", "C"});
  TempDir outside;
  TempDir::write(outside.file("victim"), "keep");
  const std::string escape = "../../../../../../../../.." + outside.file("victim");
  // The escaping record has the lowest coefficient and would be the first choice. It is passed
  // over, and A goes instead, taking 1200 bytes down to 800. B and C have no records: they count
  // towards the total but are not chosen.
  cache_.writeStats({record(escape, "0", 1, 1, "YES", "s", 4, "v"), record("A", "1", 1, 1, "YES", "s", 400, "a")});
  EXPECT_EQ(CacheProbe::adjustSize(), OK);
  EXPECT_EQ(TempDir::read(outside.file("victim")), "keep");
  EXPECT_THAT(left(), ElementsAre("B", "C"));
}

}  // namespace
}  // namespace VLR
