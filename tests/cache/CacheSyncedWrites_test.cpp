// On a disk the synced writes dominate what the cache costs: each operation makes the ones its
// files need (one rewrite of the statistics), whatever the number of records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CacheHarness.h"
#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace {

using testing::CacheHome;
using testing::FaultInjectionEnv;
using testing::md5;

const char* const kStats = "CACHE_STATS.info";

// The same expected counts for 1 and 200 records are what show that the cost does not grow with
// the table. Counts are taken as differences from a baseline, because the environment is already
// counting while the cache home is being prepared.
TEST(CacheSyncedWrites, EachOperationRewritesTheStatisticsOnceWhateverTheirSize) {
  for (const int records : {1, 200}) {
    FaultInjectionEnv env;
    CacheHome cache;
    std::vector<std::string> lines;
    for (int i = 0; i < records; ++i) {
      const std::string id = "R" + std::to_string(i);
      lines.push_back(id + "|1|1|1700000000|NO|" + md5(id) + "|5|" + id + ".bin|");
    }
    cache.writeStats(lines);
    const int before = env.syncedWrites(kStats);

    cache.startActive();
    EXPECT_EQ(env.syncedWrites(kStats) - before, 1) << records << " records: start-up";
    // The home holds no configuration file yet, so start-up writes one besides the statistics: 1 +
    // 1 = 2.
    EXPECT_EQ(env.syncedWrites() - before, 2)
        << records << " records: start-up, the statistics and the new configuration";
    const int atStart = env.syncedWrites();

    File file = cache.download("ID1", "a.bin", "alpha");
    File* record = &file;
    ASSERT_EQ(Cache::addFile(record), OK);
    // The baseline atStart is never moved, so the expected values below add up: 1 after the
    // insertion, 2 after the hit, and still 2 after the miss.
    EXPECT_EQ(env.syncedWrites() - atStart, 1) << records << " records: insertion";

    File wanted("ID1");
    // The digest is that of the content archived above, and the temporary path is a new one.
    wanted.setSignature(md5("alpha"));
    wanted.setTempUri(cache.tempFile("found.bin"));
    record = &wanted;
    ASSERT_EQ(Cache::findFile(record), OK);
    EXPECT_EQ(env.syncedWrites() - atStart, 2) << records << " records: hit";

    File missing("NOT-THERE");
    missing.setTempUri(cache.tempFile("missing.bin"));
    record = &missing;
    ASSERT_EQ(Cache::findFile(record), NOT_FOUND);
    EXPECT_EQ(env.syncedWrites() - atStart, 2) << records << " records: a miss writes nothing";
  }
}

}  // namespace
}  // namespace VLR
