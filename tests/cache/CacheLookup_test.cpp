// Lookup and insertion: the two ways the rest of the library uses the cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "CacheHarness.h"
#include "framework/InternalAccess.h"
#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace {

using testing::CacheHome;
using testing::CacheProbe;
using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using testing::field;
using testing::md5;
using testing::TempDir;
using Op = FaultInjectionEnv::Op;

// Exercises Cache::addFile and Cache::findFile on a temporary library home and judges them by what
// they leave behind: archives in the cache directory, lines in the signed statistics file, and the
// extracted copy. The fixture activates the cache first; its helpers then build the File for an
// insertion or for a lookup, and the tests read single fields back from the record line. Tests
// that need an inactive, nearly full or failing cache build their own CacheHome. Where an
// operation must change nothing, the text of the files before and after is compared.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Every entry under dir with its content, to see that nothing changed.
std::string snapshot(const std::string& dir) {
  std::string text;
  // A missing directory counts as an empty one. Without this check the iterator would throw for a
  // directory that does not exist yet.
  if (!std::filesystem::exists(dir)) return text;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    text += entry.path().string() + "=" + (entry.is_regular_file() ? TempDir::read(entry.path().string()) : "") + ";";
  }
  return text;
}

class CacheLookup : public ::testing::Test {
 protected:
  // startActive reports through ASSERT; a fatal failure raised during SetUp makes GoogleTest skip
  // the test body, so no test runs on a cache that did not start.
  void SetUp() override { cache_.startActive(); }

  // Adds a downloaded file to the cache and answers the code.
  long add(const std::string& id, const std::string& name, const std::string& content) {
    File file = cache_.download(id, name, content);
    File* record = &file;
    return Cache::addFile(record);
  }
  // A record as the download makes it before the lookup: identifier, name, digest, target.
  File wanted(const std::string& id, const std::string& name, const std::string& signature) const {
    File file(id);
    file.setName(name);
    file.setSignature(signature);
    // The target lies in extract/, apart from temp/ where download() leaves its copy, so content
    // found there can only have come out of the archive.
    file.setTempUri(cache_.home().file("extract/" + name));
    std::filesystem::create_directories(cache_.home().file("extract"));
    return file;
  }

  CacheHome cache_;
};

TEST(CacheInactive, NeitherOperationTouchesAnything) {
  CacheHome cache;
  ASSERT_EQ(Cache::init(), OK);
  cache.putArchive("ID1", "a.bin", "alpha");
  // Settles directory and statistics before the snapshot, so that a later difference can only come
  // from the two calls under test.
  ASSERT_EQ(CacheProbe::refresh(), OK);
  File file = cache.download("ID1", "a.bin", "alpha");
  const std::string before = snapshot(cache.cacheDir()) + snapshot(cache.home().file("info"));
  File* record = &file;
  EXPECT_EQ(Cache::addFile(record), DEACTIVATED);
  EXPECT_EQ(Cache::findFile(record), DEACTIVATED);
  EXPECT_EQ(snapshot(cache.cacheDir()) + snapshot(cache.home().file("info")), before);
  EXPECT_EQ(file.getIsCached(), NO);
  EXPECT_TRUE(cache.log().contains("VELORA Cache is deactivated"));
}

TEST_F(CacheLookup, AddedFileIsFoundAgainAndEveryUseCounts) {
  ASSERT_EQ(add("ID1", "a.bin", "alpha"), OK);
  EXPECT_TRUE(exists(cache_.archive("ID1")));
  // Record fields count from 1: identifier, coefficient, uses, last use, cached flag, digest,
  // size, name. Inserting "alpha" therefore gives 1 use in field 3 and 5 bytes in field 7, and the
  // hit further down raises field 3 to 2.
  std::string line = cache_.record("ID1");
  EXPECT_EQ(field(line, 3), "1");
  EXPECT_EQ(field(line, 5), "YES");
  EXPECT_EQ(field(line, 6), md5("alpha"));
  EXPECT_EQ(field(line, 7), "5");
  EXPECT_EQ(field(line, 8), "a.bin");
  EXPECT_TRUE(exists(cache_.tempFile("a.bin"))) << "the caller moves its copy afterwards";

  File file = wanted("ID1", "", md5("alpha"));
  file.setTempUri(cache_.home().file("extract/a.bin"));
  // Wrong on purpose, like the empty name above: a hit fills both from the record, so the size
  // must end as 5 and not 99.
  file.setSize(99);
  File* record = &file;
  ASSERT_EQ(Cache::findFile(record), OK);
  EXPECT_EQ(record, &file);
  EXPECT_EQ(TempDir::read(file.getTempUri()), "alpha");
  EXPECT_EQ(file.getIsCached(), YES);
  EXPECT_EQ(file.getName(), "a.bin") << "taken from the record when the caller had none";
  EXPECT_EQ(file.getSize(), 5U) << "the recorded size";
  line = cache_.record("ID1");
  EXPECT_EQ(field(line, 3), "2");
  EXPECT_EQ(field(line, 5), "YES");
  EXPECT_TRUE(CacheHome::verifies(cache_.statsFile()));
}

// Callers of File::writeToFile name their temporary copy as they like; the archive must still
// hold the record's name, or no hit could ever extract it.
TEST_F(CacheLookup, ArchiveEntryBearsTheRecordsNameWhateverTheCopyIsCalled) {
  File file = cache_.download("ID1", "a.bin", "alpha");
  // Same bytes under another file name, so the digest still fits and only the naming of the
  // archive entry is tested.
  TempDir::write(cache_.tempFile("download-7f3e.part"), "alpha");
  file.setTempUri(cache_.tempFile("download-7f3e.part"));
  File* added = &file;
  ASSERT_EQ(Cache::addFile(added), OK);

  File hit = wanted("ID1", "a.bin", md5("alpha"));
  File* record = &hit;
  ASSERT_EQ(Cache::findFile(record), OK);
  EXPECT_EQ(TempDir::read(hit.getTempUri()), "alpha");
  EXPECT_TRUE(exists(cache_.archive("ID1")));
  EXPECT_EQ(field(cache_.record("ID1"), 5), "YES");
  EXPECT_EQ(field(cache_.record("ID1"), 3), "2");
}

TEST_F(CacheLookup, ADigestOfItsOwnIsTakenWhenTheServerGaveNone) {
  File file = cache_.download("ID1", "a.bin", "alpha");
  // An empty digest is no mismatch: addFile computes one from the copy. A digest that is present
  // but differs is refused, as InsertionRefusesWhatItCannotVouchFor shows.
  file.setSignature("");
  file.setSize(0);
  File* record = &file;
  ASSERT_EQ(Cache::addFile(record), OK);
  EXPECT_EQ(field(cache_.record("ID1"), 6), md5("alpha"));
  EXPECT_EQ(field(cache_.record("ID1"), 7), "5") << "measured from the copy";
  EXPECT_EQ(file.getSignature(), "") << "the caller's record is only read";
}

TEST_F(CacheLookup, MissesLeaveArchivesAndRecordsAlone) {
  ASSERT_EQ(add("ID1", "a.bin", "alpha"), OK);
  ASSERT_EQ(add("ID2", "b.bin", "beta"), OK);
  // Deleting the archive and refreshing keeps the record of ID2 but turns its field 5 to NO, which
  // is the state the second case needs.
  std::filesystem::remove(cache_.archive("ID2"));
  ASSERT_EQ(CacheProbe::refresh(), OK);
  ASSERT_EQ(field(cache_.record("ID2"), 5), "NO");
  const std::string before = snapshot(cache_.cacheDir()) + TempDir::read(cache_.statsFile());

  const struct {
    const char* case_;
    File file;
  } cases[] = {{"no record", wanted("ID9", "z.bin", "")},
               {"record says not cached", wanted("ID2", "b.bin", md5("beta"))},
               {"another digest", wanted("ID1", "a.bin", md5("alpha v2"))}};
  for (const auto& c : cases) {
    File file = c.file;
    File* record = &file;
    EXPECT_EQ(Cache::findFile(record), NOT_FOUND) << c.case_;
    EXPECT_EQ(file.getIsCached(), NO) << c.case_;
    EXPECT_EQ(file.getSignature(), c.file.getSignature()) << c.case_;
    EXPECT_FALSE(exists(file.getTempUri())) << c.case_;
    EXPECT_EQ(snapshot(cache_.cacheDir()) + TempDir::read(cache_.statsFile()), before) << c.case_;
  }
}

// A second insertion is one more use of the same record, not a second record: the count goes from
// 1 to 2, while digest and size are replaced, 5 bytes by the 8 of "alpha v2".
TEST_F(CacheLookup, NewContentUnderAKnownIdentifierReplacesTheOldAndKeepsCounting) {
  ASSERT_EQ(add("ID1", "a.bin", "alpha"), OK);
  ASSERT_EQ(add("ID1", "a.bin", "alpha v2"), OK);
  const std::string line = cache_.record("ID1");
  EXPECT_EQ(field(line, 3), "2");
  EXPECT_EQ(field(line, 6), md5("alpha v2"));
  EXPECT_EQ(field(line, 7), "8");
  EXPECT_EQ(cache_.records().size(), 1U);

  File file = wanted("ID1", "a.bin", md5("alpha v2"));
  File* record = &file;
  ASSERT_EQ(Cache::findFile(record), OK);
  EXPECT_EQ(TempDir::read(file.getTempUri()), "alpha v2");
}

TEST_F(CacheLookup, MissingOrDamagedArchiveIsDroppedAndTheRecordComesBackUncertified) {
  // Zeros pack small: an archive well within the quota of 10 Kb whose entry is not.
  TempDir scratch;
  TempDir::write(scratch.file("a.bin"), std::string(20 * 1024, '\0'));
  ASSERT_EQ(tools::Archiver::createToFile(scratch.file("a.bin"), ZIP, scratch.file("bomb.zip")), OK);
  const std::string bomb = TempDir::read(scratch.file("bomb.zip"));
  const struct {
    const char* case_;
    const char* archive;  // nullptr: removed
    long expected;
  } cases[] = {{"missing", nullptr, ERROR_FILE_OPENING},
               {"damaged", "PK garbage", ERROR_ZIP},
               {"entry larger than the quota", bomb.c_str(), ERROR_ZIP}};
  for (const auto& c : cases) {
    ASSERT_EQ(add("ID1", "a.bin", "alpha"), OK);
    if (c.archive == nullptr) {
      std::filesystem::remove(cache_.archive("ID1"));
    } else {
      // The pointer only marks the case and is compared by address. The bytes must come from the
      // std::string, because building one from the char pointer would stop at the first zero byte
      // of the ZIP data.
      TempDir::write(cache_.archive("ID1"), c.archive == bomb.c_str() ? bomb : std::string(c.archive));
    }
    // Read anew in each round, since the insertion above raises the count; the failed lookup must
    // leave it as it is.
    const std::string uses = field(cache_.record("ID1"), 3);
    File file = wanted("ID1", "a.bin", md5("alpha"));
    File* record = &file;
    EXPECT_EQ(Cache::findFile(record), c.expected) << c.case_;
    EXPECT_FALSE(exists(file.getTempUri())) << c.case_;
    // This state stays in the same File object that is installed below, where writeToFile puts the
    // archive back and field 5 returns to YES.
    EXPECT_EQ(file.getIsCached(), NOT_CERTIFIED) << c.case_;
    EXPECT_FALSE(exists(cache_.archive("ID1"))) << c.case_;
    EXPECT_EQ(field(cache_.record("ID1"), 3), uses) << c.case_;
    EXPECT_EQ(field(cache_.record("ID1"), 5), "NO") << c.case_;
    EXPECT_TRUE(CacheHome::verifies(cache_.statsFile()));

    // Installing that record hands it to the cache again.
    TempDir::write(file.getTempUri(), "alpha");
    file.setClientUri(cache_.home().file("installed/a.bin"));
    std::filesystem::create_directories(cache_.home().file("installed"));
    ASSERT_EQ(file.writeToFile(), OK) << c.case_;
    EXPECT_TRUE(exists(cache_.archive("ID1"))) << c.case_;
    EXPECT_EQ(field(cache_.record("ID1"), 5), "YES") << c.case_;
  }
}

// Here the archive is good and only the target directory is missing. The failure must not be
// handled like a damaged archive: nothing is dropped, no use is counted, and the flag stays NO
// instead of NOT_CERTIFIED.
TEST_F(CacheLookup, DestinationThatRefusesTheWriteKeepsTheArchive) {
  ASSERT_EQ(add("ID1", "a.bin", "alpha"), OK);
  const std::string before = TempDir::read(cache_.statsFile());
  File file = wanted("ID1", "a.bin", md5("alpha"));
  file.setTempUri(cache_.home().file("no/such/dir/a.bin"));
  File* record = &file;
  EXPECT_EQ(Cache::findFile(record), ERROR_FILE_WRITING);
  EXPECT_TRUE(exists(cache_.archive("ID1")));
  EXPECT_EQ(TempDir::read(cache_.statsFile()), before);
  EXPECT_EQ(file.getIsCached(), NO);
}

TEST_F(CacheLookup, InsertionRefusesWhatItCannotVouchFor) {
  ASSERT_EQ(add("ID1", "a.bin", "alpha"), OK);
  const std::string before = snapshot(cache_.cacheDir()) + TempDir::read(cache_.statsFile());
  const auto mismatch = [this] {
    File file = cache_.download("ID2", "b.bin", "beta");
    file.setSignature(md5("other"));
    return file;
  };
  const auto missing = [this] {
    File file = cache_.download("ID2", "c.bin", "beta");
    std::filesystem::remove(file.getTempUri());
    return file;
  };
  const struct {
    const char* case_;
    File file;
    long expected;
  } cases[] = {{"another digest", mismatch(), NOT_CERTIFIED}, {"no copy", missing(), ERROR_FILE_OPENING}};
  for (const auto& c : cases) {
    File file = c.file;
    File* record = &file;
    EXPECT_EQ(Cache::addFile(record), c.expected) << c.case_;
    EXPECT_EQ(snapshot(cache_.cacheDir()) + TempDir::read(cache_.statsFile()), before) << c.case_;
  }
}

TEST_F(CacheLookup, HostileIdentifiersAndNamesNeverReachThePath) {
  TempDir outside;
  // Climbs to the root, where further ".." steps have no effect, and then names a path by the
  // absolute location of the second directory. Joined to the cache directory, it would create
  // something there.
  const std::string escape = "../../../../../../../../.." + outside.path() + "x";
  // A '|' would shift the fields of a record and a line break would split it in two; the
  // separators and dot names would change the path built from the value.
  const char* hostile[] = {"", ".", "..", "a/b", "a\\b", "a|b", "a\nb"};
  std::vector<std::string> values(std::begin(hostile), std::end(hostile));
  values.push_back(escape);
  const std::string before = snapshot(cache_.cacheDir()) + TempDir::read(cache_.statsFile());
  for (const std::string& value : values) {
    File byId = cache_.download(value, "a.bin", "alpha");
    File* record = &byId;
    EXPECT_EQ(Cache::addFile(record), FAILED) << value;
    EXPECT_EQ(Cache::findFile(record), FAILED) << value;

    File byName = cache_.download("ID1", "a.bin", "alpha");
    // The value is set only after download() has written its copy under an ordinary name. Passed
    // to download() instead, it would become part of the path the harness itself writes to.
    byName.setName(value);
    record = &byName;
    EXPECT_EQ(Cache::addFile(record), FAILED) << value;
  }
  EXPECT_EQ(snapshot(cache_.cacheDir()) + TempDir::read(cache_.statsFile()), before);
  EXPECT_EQ(snapshot(outside.path()), "");
}

TEST(CacheFull, SmallFileIntoAFullCacheMayGoAtOnce) {
  CacheHome cache(ConfigEntries{{"cache::size", "1"}, {"cache::size::unit", "Kb"}});
  cache.startActive();
  // BIG takes 1000 of the 1024 bytes, and the headers of a ZIP alone need more than the 24 left,
  // so one archive has to go. With its coefficient of 50 BIG outranks the small newcomer; the
  // insertion still answers OK and keeps a record with one use, marked NO.
  TempDir::write(cache.archive("BIG"), std::string(1000, 'x'));
  cache.writeStats({"BIG|50|100|1|YES|" + md5("x") + "|1000|big|"});
  File file = cache.download("ID1", "a.bin", "alpha");
  File* record = &file;
  EXPECT_EQ(Cache::addFile(record), OK);
  EXPECT_FALSE(exists(cache.archive("ID1")));
  EXPECT_TRUE(exists(cache.archive("BIG")));
  EXPECT_EQ(field(cache.record("ID1"), 5), "NO");
  EXPECT_EQ(field(cache.record("ID1"), 3), "1");
}

TEST(CacheFailures, InsertionWhoseStatisticsCannotBeRewrittenLosesNoRecord) {
  const struct {
    Op op;
    const char* path;
  } cases[] = {{Op::Write, "CACHE_STATS.info|tmp-"}, {Op::Rename, "CACHE_STATS.info|tmp-"}};
  for (const auto& c : cases) {
    CacheHome cache;
    cache.startActive();
    File first = cache.download("ID1", "a.bin", "alpha");
    File* record = &first;
    ASSERT_EQ(Cache::addFile(record), OK);
    const std::string before = TempDir::read(cache.statsFile());

    FaultInjectionEnv env;
    // Armed only after ID1 is stored, and limited to the temporary file of the rewrite, so the
    // first matching step of the second insertion is the one that fails.
    env.failNth(c.op, 1, std::errc::no_space_on_device, c.path);
    File second = cache.download("ID2", "b.bin", "beta");
    record = &second;
    EXPECT_NE(Cache::addFile(record), OK) << c.path;
    EXPECT_EQ(TempDir::read(cache.statsFile()), before) << c.path;
    EXPECT_TRUE(CacheHome::verifies(cache.statsFile())) << c.path;

    // The next start-up finds every record and drops the archive nobody recorded.
    env.clearFaults();
    // Drops the cache's state in memory, so that init has to work from the files as a new process
    // would.
    InternalAccess::resetCacheForTesting();
    ASSERT_EQ(Cache::init(), OK);
    EXPECT_EQ(field(cache.record("ID1"), 5), "YES") << c.path;
    EXPECT_FALSE(exists(cache.archive("ID2"))) << c.path;
  }
}

TEST(CacheFailures, LookupWhoseStatisticsCannotBeReadAnswersFailed) {
  CacheHome cache;
  cache.startActive();
  File first = cache.download("ID1", "a.bin", "alpha");
  File* record = &first;
  ASSERT_EQ(Cache::addFile(record), OK);
  {
    // The fault lasts as long as env. The signature check after the block therefore reads the real
    // file and shows that the failed lookup left it intact.
    FaultInjectionEnv env;
    env.failAlways(Op::Read, std::errc::io_error, "CACHE_STATS.info");
    EXPECT_EQ(Cache::findFile(record), FAILED) << "unreadable";
  }
  EXPECT_TRUE(CacheHome::verifies(cache.statsFile()));
  // A missing file answers FAILED too; NOT_FOUND is for statistics that could be read but hold no
  // matching record.
  std::filesystem::remove(cache.statsFile());
  EXPECT_EQ(Cache::findFile(record), FAILED) << "missing";
}

}  // namespace
}  // namespace VLR
