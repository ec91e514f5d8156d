// No record is lost: after a failed call of the file system at any point of writing, sending and
// purging, or after the process is killed at any point, every record that a writer accepted is
// still in the basket or was accepted by the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/RecordFile.h"
#include "basket/RecordWriter.h"
#include "support/BasketStandIn.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"

namespace VLR {
namespace {

using testing::BasketStandIn;
using testing::FaultInjectionEnv;
using testing::StandInServer;
using testing::TempDir;

const char* const kFiles[] = {"Low_Level_Ack.log", "Photo.log", "Local_KMx.log"};

// A record that names itself: "R<id>|" and padding, so that a few fill a frame.
std::string recordLine(const std::string& id, std::size_t padding) {
  return "R" + id + "|" + std::string(padding, 'x');
}

long appendRecord(const std::string& id, std::size_t padding) {
  return RecordWriter::append("Test::writeToFile", "", kFiles[std::hash<std::string>()(id) % 3],
                              recordLine(id, padding));
}

std::string idOf(const std::string& line) {
  if (line.empty() || line[0] != 'R') return std::string();
  const std::string::size_type bar = line.find('|');
  return bar == std::string::npos ? std::string() : line.substr(1, bar - 1);
}

// The records still in the basket, and those in frames the server answered.
std::set<std::string> recordsInBasket(const BasketStandIn& stand) {
  std::set<std::string> ids;
  for (const char* name : kFiles) {
    const std::string content = TempDir::read(stand.record(name));
    std::string::size_type from = 0;
    while (from < content.size()) {
      std::string::size_type end = content.find('\n', from);
      if (end == std::string::npos) end = content.size();
      ids.insert(idOf(content.substr(from, end - from)));
      from = end + 1;
    }
  }
  return ids;
}

std::set<std::string> recordsAccepted(const BasketStandIn& stand) {
  std::set<std::string> ids;
  for (const auto& request : stand.server().requests("S02Action.do")) {
    const BasketStandIn::Frame frame = BasketStandIn::readFrame(request.body);
    EXPECT_TRUE(BasketStandIn::signaturesHold(frame));
    for (const auto& element : frame.lines) {
      for (const std::string& line : element.second) ids.insert(idOf(line));
    }
  }
  return ids;
}

std::vector<std::string> lostRecords(const BasketStandIn& stand, const std::set<std::string>& written) {
  const std::set<std::string> kept = recordsInBasket(stand);
  const std::set<std::string> accepted = recordsAccepted(stand);
  std::vector<std::string> lost;
  for (const std::string& id : written) {
    if (kept.count(id) == 0 && accepted.count(id) == 0) lost.push_back(id);
  }
  return lost;
}

// Records written, sent (a cut file among them), more written and sent again.
std::set<std::string> runScenario() {
  std::set<std::string> written;
  int next = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 6; ++i, ++next) {
      const std::string id = toString(next);
      if (appendRecord(id, 15000) == OK) written.insert(id);
    }
    Basket basket;
    basket.execute();
  }
  return written;
}

TEST(BasketFaults, EveryFailedCallKeepsOrDeliversEachRecord) {
  const struct {
    FaultInjectionEnv::Op op;
    const char* what;
  } points[] = {
      {FaultInjectionEnv::Op::Append, "record append (write and close)"},
      {FaultInjectionEnv::Op::Read, "frame and purge reading"},
      {FaultInjectionEnv::Op::Write, "truncation's temporary file"},
      {FaultInjectionEnv::Op::Rename, "truncation's rename"},
      {FaultInjectionEnv::Op::Delete, "purge's deletions"},
      {FaultInjectionEnv::Op::Lock, "basket lock"},
      {FaultInjectionEnv::Op::List, "snapshot listing"},
  };
  std::map<FaultInjectionEnv::Op, int> calls;
  {
    BasketStandIn stand;
    FaultInjectionEnv counting;
    const std::set<std::string> written = runScenario();
    ASSERT_EQ(written.size(), 12u);
    EXPECT_EQ(lostRecords(stand, written), std::vector<std::string>{});
    for (const auto& point : points) calls[point.op] = counting.calls(point.op);
  }
  int faults = 0;
  for (const auto& point : points) {
    EXPECT_GT(calls[point.op], 0) << point.what;
    for (int nth = 1; nth <= calls[point.op]; ++nth) {
      SCOPED_TRACE(std::string(point.what) + ", call " + toString(nth));
      BasketStandIn stand;
      std::unique_ptr<FaultInjectionEnv> env(new FaultInjectionEnv());
      env->failNth(point.op, nth, std::errc::io_error);
      const std::set<std::string> written = runScenario();
      env.reset();
      EXPECT_EQ(lostRecords(stand, written), std::vector<std::string>{});
      ++faults;
    }
  }
  EXPECT_GT(faults, 30);
}

// Two applications on one home, each writing records and sending every ten. One send runs at a
// time, so with no answer lost the server gets each record exactly once. The senders are programs
// of their own: a fork of this process, whose stand-in server runs threads, can inherit a lock
// that one of them held (the allocator's) and never run.
TEST(BasketSharing, TwoSendersSendEachRecordOnce) {
  BasketStandIn stand;
  const int kRecords = 200;
  const std::string home = stand.home().path();
  const std::string count = toString(kRecords);
  FILE* told = std::fopen("/dev/null", "w");
  ASSERT_NE(told, nullptr);
  const std::string fd = toString(::fileno(told));
  std::vector<pid_t> senders;
  for (const char* name : {"a", "b"}) {
    char* const args[] = {const_cast<char*>(VELORA_BASKET_CRASH_CHILD),
                          const_cast<char*>(home.c_str()),
                          const_cast<char*>(name),
                          const_cast<char*>(fd.c_str()),
                          const_cast<char*>(count.c_str()),
                          nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, VELORA_BASKET_CRASH_CHILD, nullptr, nullptr, args, environ), 0);
    senders.push_back(child);
  }
  for (pid_t sender : senders) EXPECT_EQ(testing::waitChild(sender), 0);
  std::fclose(told);
  Basket basket;
  for (int run = 0; run < 3 && basket.execute() == OK; ++run) {
  }

  std::map<std::string, int> received;
  for (const auto& request : stand.server().requests("S02Action.do")) {
    for (const auto& element : BasketStandIn::readFrame(request.body).lines) {
      for (const std::string& line : element.second) ++received[idOf(line)];
    }
  }
  std::vector<std::string> missing;
  std::vector<std::string> twice;
  for (const char* name : {"a", "b"}) {
    for (int i = 0; i < kRecords; ++i) {
      const std::string id = std::string(name) + "-" + toString(i);
      const auto found = received.find(id);
      if (found == received.end()) {
        missing.push_back(id);
      } else if (found->second > 1) {
        twice.push_back(id);
      }
    }
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(twice, std::vector<std::string>{});
  EXPECT_EQ(received.size(), 2u * kRecords);
  // The senders sent as they went, not only the last send.
  EXPECT_GT(stand.server().requests("S02Action.do").size(), 10u);
}

// A child process (a program of its own: a fork of this multi-threaded process could inherit a
// lock held by the stand-in server's threads) appends and sends until it is killed; what it was told was written must
// survive its death, and a restart of the basket in the same home.
TEST(BasketCrash, KilledWritersAndSendersLoseNoRecord) {
  BasketStandIn stand;
  std::mt19937 random(20270101);
  std::set<std::string> written;
  for (int round = 0; round < 12; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string roundText = toString(round);
    const std::string fd = toString(fds[1]);
    const std::string home = stand.home().path();
    char* const args[] = {const_cast<char*>(VELORA_BASKET_CRASH_CHILD), const_cast<char*>(home.c_str()),
                          const_cast<char*>(roundText.c_str()), const_cast<char*>(fd.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, VELORA_BASKET_CRASH_CHILD, nullptr, nullptr, args, environ), 0);
    ::close(fds[1]);
    ASSERT_GT(child, 0);
    // The kill falls after a random number of appends (and so of sends), whatever the machine's
    // load: the child's own progress is the clock.
    const std::size_t before = 8 + random() % 40;
    std::string told;
    char buffer[4096];
    while (static_cast<std::size_t>(std::count(told.begin(), told.end(), '\n')) < before) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      told.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGKILL);
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    testing::waitChild(child);
    for (std::string::size_type from = 0, end; (end = told.find('\n', from)) != std::string::npos; from = end + 1) {
      written.insert(told.substr(from, end - from));
    }
    // The next start-up in the same home.
    ASSERT_EQ(Basket::init(), OK);
    ASSERT_EQ(lostRecords(stand, written), std::vector<std::string>{}) << "round " << round;
  }
  EXPECT_GT(written.size(), 50u);
  EXPECT_FALSE(stand.server().requests("S02Action.do").empty());
  // Nothing a killed purge left behind is read again, and the basket still sends.
  ASSERT_EQ(appendRecord("last", 2000), OK);
  written.insert("last");
  Basket basket;
  EXPECT_EQ(basket.execute(), OK);
  EXPECT_EQ(lostRecords(stand, written), std::vector<std::string>{});
}

// How many frames the server answered carried each record.
std::map<std::string, int> timesReceived(const BasketStandIn& stand) {
  std::map<std::string, int> received;
  for (const auto& request : stand.server().requests("S02Action.do")) {
    for (const auto& element : BasketStandIn::readFrame(request.body).lines) {
      for (const std::string& line : element.second) ++received[idOf(line)];
    }
  }
  return received;
}

// Another program deletes the basket's lock file while a purge or a set-aside holds it: a writer
// let in through a new lock file appends at once and is answered OK. The pass, right before its
// rename or its deletion of a file it sent whole, finds its lock gone: it locks again and keeps
// that record, which goes with a send.
TEST(BasketLockFileDeleted, ARecordWrittenWhileAPurgeHeldTheLockGoesWithTheNextSend) {
  const char* const file = "Low_Level_Ack.log";
  const struct {
    const char* what;
    bool oversizedHead;        // the file starts with a line no frame takes: the send sets it aside
    int records;               // of 15000 bytes: four fill a frame
    FaultInjectionEnv::Op at;  // the pass's step after which the writer gets in...
    const char* on;            // ...on a path that holds this
    bool purgeGetsIn;          // another send's purge gets in too and cuts the first record
  } cases[] = {
      {"cut: its tail copied, the rename to come", false, 6, FaultInjectionEnv::Op::Write, file, false},
      {"sent whole: read, the deletion to come", false, 2, FaultInjectionEnv::Op::Read, file, false},
      {"set-aside: what stays copied, the rename to come", true, 2, FaultInjectionEnv::Op::Append,
       "Low_Level_Ack.log|tmp-", false},
      {"cut, and another purge cuts the head first", false, 6, FaultInjectionEnv::Op::Write, file, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BasketStandIn stand;
    FaultInjectionEnv env;
    if (c.oversizedHead) TempDir::write(stand.record(file), std::string(70000, 'L') + "\n");
    std::set<std::string> written;
    for (int i = 0; i < c.records; ++i) {
      ASSERT_EQ(RecordWriter::append("Test::writeToFile", "", file, recordLine(toString(i), 15000)), OK);
      written.insert(toString(i));
    }
    const std::string lockFile = stand.root() + "|BASKET.lock";
    long late = -1;
    const auto writerGetsIn = [&] {
      env.afterNext(
          c.at,
          [&] {
            std::filesystem::remove(lockFile);
            late = RecordWriter::append("Test::writeToFile", "", file, recordLine("late", 10));
            if (!c.purgeGetsIn) return;
            // What that send took went to the server: a record no longer waiting.
            std::unique_ptr<Env::FileLock> lock;
            bool deleted = false;
            std::error_code reason;
            if (RecordFile::lockBasket(stand.root(), lock, "Test") &&
                RecordFile::removePrefix(stand.record(file), recordLine("0", 15000) + "\n", deleted, reason,
                                         lock.get()) == OK) {
              written.erase("0");
            }
          },
          c.on);
    };
    // The set-aside comes before the frame is made; the purge's step is the next of its kind once
    // the frame is on the server.
    if (c.oversizedHead) writerGetsIn();
    StandInServer::Reply accepted;
    accepted.body = BasketStandIn::answer("SDO001", "I", "ok");
    if (!c.oversizedHead) accepted.whenAsked = writerGetsIn;
    stand.server().enqueue("S02Action.do", accepted);
    Basket basket;
    ASSERT_EQ(basket.execute(), OK);
    ASSERT_EQ(late, OK) << "the writer did not get in during the pass";
    ASSERT_EQ(written.count("0"), c.purgeGetsIn ? 0u : 1u) << "the other purge did not get in";
    written.insert("late");
    EXPECT_EQ(lostRecords(stand, written), std::vector<std::string>{}) << "the pass dropped a record answered OK";
    for (int run = 0; run < 4 && basket.execute() == OK; ++run) {
    }
    EXPECT_EQ(lostRecords(stand, written), std::vector<std::string>{});
    EXPECT_EQ(timesReceived(stand)["late"], 1);
  }
}

// The other way round: the lock file goes while a writer holds the lock, and a purge gets in
// through a new one. The writer, right before its append, finds its lock gone and waits for the
// purge, which would otherwise rename its cut over the record just answered OK.
TEST(BasketLockFileDeleted, AWriterWhoseLockFileWentAppendsOnlyAfterThePurgeLetIn) {
  BasketStandIn stand;
  FaultInjectionEnv env;
  const char* const file = "Low_Level_Ack.log";
  std::set<std::string> written;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(RecordWriter::append("Test::writeToFile", "", file, recordLine(toString(i), 15000)), OK);
    written.insert(toString(i));
  }
  const std::string lockFile = stand.root() + "|BASKET.lock";
  std::atomic<int> stage{0};  // 1: the writer holds the lock and its file went; 2: the purge copied
  std::atomic<bool> appended{false};
  // The writer's first step under its lock is the read of the basket's figure.
  env.afterNext(
      FaultInjectionEnv::Op::LockContent,
      [&] {
        std::filesystem::remove(lockFile);
        stage = 1;
        while (stage < 2) std::this_thread::yield();
      },
      "|BASKET.lock");
  long late = -1;
  std::thread writer([&] {
    late = RecordWriter::append("Test::writeToFile", "", file, recordLine("late", 10));
    appended = true;
  });
  while (stage < 1) std::this_thread::yield();
  // The purge's tail is copied, its rename to come: the writer goes on until it appended or
  // waits for the lock (a second descriptor open on the lock file).
  env.afterNext(
      FaultInjectionEnv::Op::Write,
      [&] {
        stage = 2;
        while (!appended && TempDir::descriptorsNaming(lockFile) < 2) std::this_thread::yield();
      },
      file);
  Basket basket;
  EXPECT_EQ(basket.execute(), OK);
  writer.join();
  ASSERT_EQ(late, OK);
  written.insert("late");
  EXPECT_EQ(recordsInBasket(stand).count("late"), 1u) << "the purge dropped a record answered OK";
  for (int run = 0; run < 4 && basket.execute() == OK; ++run) {
  }
  EXPECT_EQ(lostRecords(stand, written), std::vector<std::string>{});
}

// Another program deletes the send lock while a send makes its frame, and a second send (another
// application on the home) may get in through a new lock file and send the same records. The
// first, right before its post, finds its lock gone: it locks again once the second ended and
// makes its frame anew from what is left, so no record reaches the server twice; with no one let
// in, its frame is still what waits and goes as it is.
TEST(BasketLockFileDeleted, ASendLetInThroughANewSendLockPostsNoRecordTwice) {
  for (const bool secondSend : {true, false}) {
    SCOPED_TRACE(secondSend ? "a second send got in" : "no one got in");
    BasketStandIn stand;
    FaultInjectionEnv env;
    std::set<std::string> written;
    for (int i = 0; i < 5; ++i) {
      const std::string id = "p-" + toString(i);
      ASSERT_EQ(RecordWriter::append("Test::writeToFile", "", "Low_Level_Ack.log", recordLine(id, 100)), OK);
      written.insert(id);
    }
    const std::string home = stand.home().path();
    int second = -1;
    // The first send has read the file into its frame: the second writes ten records of its own,
    // sends them with the first's, and ends.
    env.afterNext(
        FaultInjectionEnv::Op::Read,
        [&] {
          std::filesystem::remove(stand.root() + "|SEND.lock");
          if (!secondSend) return;
          FILE* told = std::fopen("/dev/null", "w");
          if (told == nullptr) return;
          const std::string fd = toString(::fileno(told));
          char* const args[] = {const_cast<char*>(VELORA_BASKET_CRASH_CHILD),
                                const_cast<char*>(home.c_str()),
                                const_cast<char*>("c"),
                                const_cast<char*>(fd.c_str()),
                                const_cast<char*>("10"),
                                nullptr};
          pid_t child = -1;
          if (::posix_spawn(&child, VELORA_BASKET_CRASH_CHILD, nullptr, nullptr, args, environ) == 0) {
            second = testing::waitChild(child);
          }
          std::fclose(told);
        },
        "Low_Level_Ack.log");
    Basket basket;
    const long first = basket.execute();
    if (secondSend) {
      ASSERT_EQ(second, 0) << "the second send did not run";
      EXPECT_TRUE(first == OK || first == EMPTY) << idefName(first);
      for (int i = 0; i < 10; ++i) written.insert("c-" + toString(i));
    } else {
      EXPECT_EQ(first, OK);
      EXPECT_EQ(stand.server().requests("S02Action.do").size(), 1u);
    }
    EXPECT_EQ(stand.logged("the basket frame is made again"), secondSend);
    for (int run = 0; run < 3 && basket.execute() == OK; ++run) {
    }
    std::map<std::string, int> received = timesReceived(stand);
    std::vector<std::string> missing;
    std::vector<std::string> twice;
    for (const std::string& id : written) {
      if (received[id] == 0) missing.push_back(id);
      if (received[id] > 1) twice.push_back(id);
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(twice, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace VLR
