// The cache as a store: start-up, quota and filling level, the signed configuration, activation,
// purge and the cleaning of the cache directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "CacheHarness.h"
#include "framework/InternalAccess.h"
#include "platform/Config.h"
#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace {

using testing::CacheHome;
using testing::CacheProbe;
using testing::ConfigEntries;
using ::testing::ElementsAre;
using testing::FaultInjectionEnv;
using testing::TempDir;
using testing::VeloraHome;
using Op = FaultInjectionEnv::Op;

const std::uint64_t kNow = 1700000000000ULL;  // 2023-11-14, in milliseconds

bool exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(CacheStart, FirstStartOnAnEmptyDataDirectory) {
  FaultInjectionEnv env;
  env.setNowMillis(kNow);
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  EXPECT_TRUE(std::filesystem::is_directory(cache.cacheDir()));
  EXPECT_EQ(CacheHome::contentOf(cache.configFile()),
            "--- File generated automatically by CORVEX client VELORA. DO NOT EDIT OR DELETE THIS FILE! ---\r\n\r\n"
            "ACTIVATED=NO\r\nKEEP_UNUSED=30\r\nLAST_UPDATE=1700000000\r\n");
  EXPECT_TRUE(CacheHome::verifies(cache.configFile()));
  EXPECT_FALSE(exists(cache.configFile() + ".sig")) << "the signature travels inside the file";
  EXPECT_TRUE(cache.records().empty());
  EXPECT_TRUE(CacheHome::verifies(cache.statsFile()));
  EXPECT_FALSE(cache.active());
  EXPECT_TRUE(cache.log().contains("Default VELORA Cache configuration file generated successfully"));
  EXPECT_EQ(cache.log().text().find(build::CACHE_SIGNING_KEY), std::string::npos) << "the key is never logged";
}

TEST(CacheStart, NothingIsTouchedBeforeInit) {
  CacheHome cache;
  File file = cache.download("ID1", "a.bin", "content");
  File* record = &file;
  EXPECT_EQ(Cache::findFile(record), NO_INITIALIZATION);
  EXPECT_EQ(Cache::addFile(record), NO_INITIALIZATION);
  EXPECT_EQ(CacheProbe::activate(YES, YES), NO_INITIALIZATION);
  EXPECT_EQ(CacheProbe::purge(), NO_INITIALIZATION);
  EXPECT_EQ(CacheProbe::adjustSize(), NO_INITIALIZATION);
  EXPECT_EQ(CacheProbe::refresh(), NO_INITIALIZATION);
  EXPECT_EQ(CacheProbe::averageSize(), NO_INITIALIZATION);
  EXPECT_EQ(CacheProbe::clean(), NO_INITIALIZATION);
  EXPECT_EQ(Cache::getFillingLevel(), 0U);
  EXPECT_EQ(CacheProbe::activate(YES, NO), OK) << "the state alone touches no file";
  EXPECT_FALSE(exists(cache.cacheDir()));
  EXPECT_FALSE(exists(cache.configFile()));
  EXPECT_TRUE(cache.log().contains("VELORA Cache is not initialized"));

  // Without a data directory the paths stay unset.
  config::Config::resetForTesting();
  EXPECT_EQ(Cache::init(), NO_INITIALIZATION);
  EXPECT_EQ(Cache::addFile(record), NO_INITIALIZATION);
}

TEST(CacheQuota, SizeAndUnitGiveBytes) {
  const struct {
    ConfigEntries config;
    unsigned long quota;
  } cases[] = {{{{"cache::size", "10"}, {"cache::size::unit", "Kb"}}, 10240},
               {{{"cache::size", "10"}}, 10485760},
               {{{"cache::size", "10"}, {"cache::size::unit", "Mb"}}, 10485760},
               {{{"cache::size", "10"}, {"cache::size::unit", "kb"}}, 10485760},
               {{{"cache::size", "0"}}, 0},
               {{}, 0},
               {{{"cache::size", "many"}}, 0},
               {{{"cache::size", "-1"}}, 0},
               {{{"cache::size", "4095"}}, 4293918720UL},
               {{{"cache::size", "4096"}}, 4294967295UL},
               {{{"cache::size", "4294967295"}, {"cache::size::unit", "Kb"}}, 4294967295UL}};
  for (const auto& c : cases) {
    CacheHome cache(c.config);
    EXPECT_EQ(CacheProbe::quota(), c.quota) << (c.config.empty() ? "missing" : c.config.front().second);
  }
}

TEST(CacheQuota, FillingLevelIsTheSizeInPerCentOfTheQuota) {
  {
    CacheHome cache(ConfigEntries{{"cache::size", "1"}});
    ASSERT_EQ(Cache::init(), OK);
    TempDir::write(cache.cacheDir() + "sub/x", std::string(1572864, 'x'));
    EXPECT_EQ(Cache::getFillingLevel(), 150U) << "not bounded by 100";
  }
  CacheHome cache(ConfigEntries{});
  ASSERT_EQ(Cache::init(), OK);
  TempDir::write(cache.cacheDir() + "x", "x");
  EXPECT_EQ(Cache::getFillingLevel(), 0U);
}

TEST(CacheStart, WithoutQuotaEveryArchiveIsEvictedAndTheCacheStaysInactive) {
  CacheHome cache(ConfigEntries{});
  CacheHome::writeSigned(cache.configFile(), {"ACTIVATED=YES", "KEEP_UNUSED=30", "LAST_UPDATE=1"});
  cache.putArchive("A", "a.bin", "alpha");
  cache.putArchive("B", "b.bin", "beta");
  cache.writeStats(
      {"A|1|1|1|YES|" + testing::md5("alpha") + "|5|a.bin|", "B|2|1|1|YES|" + testing::md5("beta") + "|4|b.bin|"});
  ASSERT_EQ(Cache::init(), OK);
  EXPECT_FALSE(exists(cache.archive("A")));
  EXPECT_FALSE(exists(cache.archive("B")));
  EXPECT_FALSE(cache.active());
  EXPECT_TRUE(cache.log().contains("VELORA Cache desactivated due to an incorrect disk quota"));
}

TEST(CacheConfig, ReadingTheSignedFile) {
  const struct {
    std::vector<std::string> lines;
    bool active;
    bool defaultWritten;
    const char* logged;
  } cases[] = {
      {{"ACTIVATED=YES", "KEEP_UNUSED=30", "LAST_UPDATE=1"}, true, false, "Parameter <ACTIVATED> = 'YES'"},
      {{"ACTIVATED=yes", "KEEP_UNUSED=30"}, false, true, "Wrong parameter <ACTIVATED> value: yes"},
      {{"ACTIVATED=YES", "KEEP_UNUSED=45=x"}, true, false, "Parameter <KEEP_UNUSED> = '45'"},
      {{"ACTIVATED=YES", "", "COLOUR=red"}, true, false, "Unknown parameter: <COLOUR>"},
      {{"ACTIVATED=YES", ""}, true, false, "Unknown parameter: <>"},
      {{"ACTIVATED=YES", "KEEP_UNUSED=abc"}, false, true, "Failed to convert parameter <KEEP_UNUSED>: 'abc'"},
      {{"ACTIVATED=YES", "LAST_UPDATE=-5"}, false, true, "Failed to convert parameter <LAST_UPDATE>: '-5'"},
  };
  for (const auto& c : cases) {
    CacheHome cache;
    CacheHome::writeSigned(cache.configFile(), c.lines);
    ASSERT_EQ(Cache::init(), OK);
    EXPECT_EQ(cache.active(), c.active) << c.logged;
    EXPECT_TRUE(cache.log().contains(c.logged)) << c.logged;
    const std::vector<std::string> now = CacheHome::linesOf(cache.configFile());
    EXPECT_EQ(!now.empty() && now.front() == "ACTIVATED=NO", c.defaultWritten) << c.logged;
    EXPECT_TRUE(CacheHome::verifies(cache.configFile()));
  }
}

TEST(CacheConfig, FileChangedByHandOrUnsignedIsReplacedByTheDefault) {
  const char* cases[] = {"changed", "unsigned"};
  for (const char* c : cases) {
    CacheHome cache;
    CacheHome::writeSigned(cache.configFile(), {"ACTIVATED=NO", "KEEP_UNUSED=30", "LAST_UPDATE=1"});
    if (std::string(c) == "changed") {
      TempDir::write(cache.configFile(), TempDir::read(cache.configFile()) + "ACTIVATED=YES\r\n");
    } else {
      CacheHome::writeSigned(cache.configFile(), {"ACTIVATED=YES"});
      ASSERT_EQ(tools::stripFileSignature(cache.configFile()), OK);
    }
    ASSERT_EQ(Cache::init(), OK);
    EXPECT_FALSE(cache.active()) << c;
    EXPECT_EQ(CacheHome::linesOf(cache.configFile()).front(), "ACTIVATED=NO") << c;
    EXPECT_TRUE(CacheHome::verifies(cache.configFile()));
    EXPECT_TRUE(cache.log().contains("Error validating file <" + cache.configFile() + "> signature: ")) << c;
  }
}

TEST(CacheConfig, DefaultThatCannotReplaceTheFileDeactivatesWithoutRecursion) {
  CacheHome cache;
  CacheHome::writeSigned(cache.configFile(), {"ACTIVATED=YES"});
  TempDir::write(cache.configFile(), "tampered");
  FaultInjectionEnv env;
  env.failAlways(Op::Delete, std::errc::permission_denied, "CACHE_CONFIG.info");
  EXPECT_EQ(Cache::init(), ERROR_FILE_WRITING);
  EXPECT_FALSE(cache.active());
  EXPECT_EQ(TempDir::read(cache.configFile()), "tampered");
  EXPECT_TRUE(cache.log().contains("VELORA Cache desactivated due to an error"));
}

TEST(CacheActivation, WithoutSavingOnlyTheInstanceChanges) {
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  const std::string before = TempDir::read(cache.configFile());
  EXPECT_EQ(CacheProbe::activate(YES, NO), OK);
  EXPECT_TRUE(cache.active());
  EXPECT_EQ(TempDir::read(cache.configFile()), before);

  InternalAccess::resetCacheForTesting();
  ASSERT_EQ(Cache::init(), OK);
  EXPECT_FALSE(cache.active()) << "after a restart the file counts again";
}

TEST(CacheActivation, SavedActivationHoldsEvenOverATamperedFile) {
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  TempDir::write(cache.configFile(), TempDir::read(cache.configFile()) + "X=1\r\n");
  EXPECT_EQ(CacheProbe::activate(YES, YES), OK);
  EXPECT_TRUE(cache.active());
  EXPECT_EQ(CacheHome::linesOf(cache.configFile()).front(), "ACTIVATED=YES");
  EXPECT_TRUE(CacheHome::verifies(cache.configFile()));

  InternalAccess::resetCacheForTesting();
  ASSERT_EQ(Cache::init(), OK);
  EXPECT_TRUE(cache.active());
  EXPECT_EQ(CacheProbe::activate(NO, YES), OK);
  InternalAccess::resetCacheForTesting();
  ASSERT_EQ(Cache::init(), OK);
  EXPECT_FALSE(cache.active());
}

TEST(CacheActivation, FailedSaveKeepsTheFileAndTheStateAsTheyWere) {
  const struct {
    Op op;
    const char* path;
    long expected;
  } cases[] = {{Op::Write, "CACHE_CONFIG.info|tmp-", ERROR_FILE_OPENING},
               {Op::Rename, "CACHE_CONFIG.info|tmp-", ERROR_FILE_OPENING}};
  for (const auto& c : cases) {
    CacheHome cache;
    ASSERT_EQ(Cache::init(), OK);
    const std::string before = TempDir::read(cache.configFile());
    FaultInjectionEnv env;
    env.failNth(c.op, 1, std::errc::io_error, c.path);
    EXPECT_EQ(CacheProbe::activate(YES, YES), c.expected) << c.path;
    EXPECT_FALSE(cache.active()) << c.path;
    EXPECT_EQ(TempDir::read(cache.configFile()), before) << c.path;
    EXPECT_TRUE(CacheHome::verifies(cache.configFile())) << c.path;
  }
}

TEST(CachePurge, DeletesEveryArchiveKeepsTheRecordsAndAnswersOk) {
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  cache.putArchive("A", "a.bin", "alpha");
  cache.putArchive("B", "b.bin", "beta");
  TempDir::write(cache.cacheDir() + "full/x", "x");
  ASSERT_EQ(CacheProbe::refresh(), OK);
  ASSERT_EQ(cache.records().size(), 0U);
  CacheProbe::CacheFile a("A");
  ASSERT_EQ(a.importStatsRecord("A|1|1|1|YES|" + testing::md5("alpha") + "|5|a.bin|"), OK);
  ASSERT_EQ(a.saveStatistics(), OK);

  EXPECT_EQ(CacheProbe::purge(), OK) << "the cache is inactive and purges all the same";
  EXPECT_FALSE(exists(cache.archive("A")));
  EXPECT_FALSE(exists(cache.archive("B")));
  EXPECT_TRUE(exists(cache.cacheDir() + "full/x")) << "a directory that holds something stays";
  EXPECT_EQ(testing::field(cache.record("A"), 5), "NO");

  cache.putArchive("C", "c.bin", "gamma");
  FaultInjectionEnv env;
  env.failAlways(Op::Rename, std::errc::io_error, "CACHE_STATS");
  EXPECT_EQ(CacheProbe::purge(), OK) << "even when the statistics cannot be updated";
  EXPECT_FALSE(exists(cache.archive("C")));
}

TEST(CacheClean, IntrudersAreDeletedAtStartUp) {
  CacheHome cache;
  cache.putArchive("A", "a.bin", "alpha");
  TempDir::write(cache.archive("B"), "intruder");
  TempDir::write(cache.archive("A.temp"), "left over");
  std::filesystem::create_directories(cache.cacheDir() + "empty");
  TempDir::write(cache.cacheDir() + "full/x", "x");
  cache.writeStats({"A|1|1|1|YES|" + testing::md5("alpha") + "|5|a.bin|"});
  ASSERT_EQ(Cache::init(), OK);
  EXPECT_TRUE(exists(cache.archive("A")));
  EXPECT_FALSE(exists(cache.archive("B")));
  EXPECT_FALSE(exists(cache.archive("A.temp")));
  EXPECT_FALSE(exists(cache.cacheDir() + "empty"));
  EXPECT_TRUE(exists(cache.cacheDir() + "full/x"));
  EXPECT_TRUE(cache.log().contains("Intruder file <B> deleted"));
  EXPECT_TRUE(cache.log().contains("Intruder file <A.temp> deleted"));
  EXPECT_THAT(cache.records(), ElementsAre(::testing::StartsWith("A|")));
}

}  // namespace
}  // namespace VLR
