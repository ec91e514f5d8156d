// The workshop session of scripts/run-example.sh, run against velora-reference-server as two
// processes: what the server received and kept, and what the session installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "platform/Archiver.h"
#include "support/ChildProgram.h"
#include "support/RepairAnswers.h"
#include "support/TempDir.h"

namespace VLR {
namespace {

using testing::ChildProgram;
using ::testing::HasSubstr;
using testing::md5;
using ::testing::Not;
using testing::TempDir;
using testing::waitForLine;

std::vector<std::string> frameNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WorkshopSession, RunsEndToEndAgainstTheReferenceServer) {
  TempDir work;
  const std::string serverDir = work.file("server");
  const std::string home = work.file("home");
  const std::string portFile = work.file("port");

  ChildProgram server({VELORA_REFERENCE_SERVER, "--dir", serverDir, "--port", "0", "--port-file", portFile},
                      work.file("server.out"));
  ASSERT_TRUE(server.started());
  const std::string port = waitForLine(portFile, std::chrono::seconds(30));
  ASSERT_FALSE(port.empty()) << TempDir::read(work.file("server.out"));

  ChildProgram session({VELORA_WORKSHOP_SESSION, "--server", "http://127.0.0.1:" + port + "/", "--home", home,
                        "--server-dir", serverDir},
                       work.file("session.out"));
  ASSERT_TRUE(session.started());
  const int sessionStatus = session.wait(std::chrono::seconds(180));
  server.signal(SIGTERM);
  const int serverStatus = server.wait(std::chrono::seconds(30));
  const std::string story = TempDir::read(work.file("session.out"));
  ASSERT_EQ(sessionStatus, 0) << story;
  EXPECT_EQ(serverStatus, 0) << TempDir::read(work.file("server.out"));
  EXPECT_THAT(story, HasSubstr("Session completed."));

  // One frame per request, in the order a session makes them.
  const std::vector<std::string> expected = {
      "0001-S03Action.do.xml", "0002-S05Action.do.xml", "0003-S00Action.do.xml", "0004-S01Action.do.xml",
      "0005-S00Action.do.xml", "0006-S01Action.do.xml", "0007-S06Action.do.xml", "0008-S01Action.do.xml",
      "0009-S02Action.do.xml", "0010-S04Action.do.xml", "0011-S01Action.do.xml", "0012-S02Action.do.xml",
      "0013-S00Action.do.xml", "0014-S01Action.do.xml", "0015-S04Action.do.xml", "0016-S01Action.do.xml"};
  EXPECT_EQ(frameNames(serverDir + "/frames"), expected);

  // Every acknowledgement named an operation the server opened; the basket's signatures held;
  // the second download was not sent: the workstation had both files in its cache.
  const std::string journal = TempDir::read(serverDir + "/journal.log");
  EXPECT_THAT(journal, Not(HasSubstr("REF00")));
  EXPECT_THAT(journal, Not(HasSubstr(" 400 ")));
  EXPECT_THAT(journal, HasSubstr("7 S06Action.do orders for <OP2>: ACTIVATION"));
  EXPECT_THAT(journal, HasSubstr("9 S02Action.do 000000 accepted 4 record(s) ACKS=1 OPERATIONS_LOCALES=2 ORDERS=1"));
  EXPECT_THAT(journal, HasSubstr("10 S04Action.do sent downloads/SW-ENG-0412.zip"));
  EXPECT_THAT(journal, HasSubstr("12 S02Action.do 000000 accepted 1 record(s) ACKS=1"));
  EXPECT_THAT(journal, HasSubstr("15 S04Action.do all 2 file(s) cached on the workstation: nothing sent"));
  EXPECT_THAT(TempDir::read(serverDir + "/frames/0015-S04Action.do.xml"), HasSubstr("<CACHED>YES</CACHED>"));

  // The records the server kept: both local repairs (the mistyped field as the caller gave it),
  // the executed activation order and the two repairs' acknowledgements.
  const std::string local = TempDir::read(serverDir + "/records/OPERATIONS_LOCALES.log");
  EXPECT_EQ(std::count(local.begin(), local.end(), '\n'), 2) << local;
  EXPECT_THAT(local, HasSubstr("|ABCDEF012345|"));
  EXPECT_THAT(local, HasSubstr("|FSAVE?|"));
  EXPECT_THAT(TempDir::read(serverDir + "/records/ORDERS.log"), HasSubstr("1|EXECUTED|000000|"));
  const std::string acks = TempDir::read(serverDir + "/records/ACKS.log");
  EXPECT_EQ(std::count(acks.begin(), acks.end(), '\n'), 2) << acks;

  // What was installed at the caller's paths is the server's catalogue, byte for byte, after
  // both repairs; the cache holds each file once.
  const std::string unpacked = work.file("unpacked/");
  ASSERT_EQ(tools::Archiver::extractEntries(serverDir + "/catalogue/SW-ENG-0412.zip", ZIP, unpacked,
                                            {"SW-ENG-0412.bin", "SW-ENG-0412.prm"}),
            OK);
  EXPECT_EQ(md5(TempDir::read(home + "/ecu-files/engine.bin")), md5(TempDir::read(unpacked + "SW-ENG-0412.bin")));
  EXPECT_EQ(md5(TempDir::read(home + "/ecu-files/engine.prm")), md5(TempDir::read(unpacked + "SW-ENG-0412.prm")));
  EXPECT_EQ(frameNames(home + "/cache"), (std::vector<std::string>{"SW-ENG-0412-BIN", "SW-ENG-0412-PRM"}));
  // The server's answers carry every element the library reads, and the samples and the session's
  // configuration every value: the log holds none of the warnings that a missing one causes.
  const std::string log = TempDir::read(home + "/log/velora.log");
  ASSERT_THAT(log, HasSubstr("Object loaded successfully from an input XML data stream"));
  for (const char* warning : {"Ecu::importFromXml - Failed to retrieve PART_NUMBER node",
                              "ConnectedReparation::loadFromBuffer - Failed to retrieve NEXT_ACTION node",
                              "ConnectedReparation::loadFromBuffer - Failed to retrieve ORDERS node",
                              "ConnectedReparation::loadFromBuffer - Wrong or missing order indicator",
                              "File::importFromXml - Failed to retrieve <", "File::importFromXml - Failed to convert",
                              "Tool::importFromXml - Failed to retrieve", "Pdv::loadPdvInfo - Failed to retrieve",
                              "Parameter <pdv::activated> is not specified"}) {
    EXPECT_THAT(log, Not(HasSubstr(warning)));
  }
  // Beyond those, the only WARNINGs are a first start's (files that do not exist yet) and those of
  // what the session does wrong on purpose (the mistyped FSAVE, the same files installed twice).
  const std::vector<std::string> expectedWarnings = {
      "Cache::validateConfig - File <",
      "Cache::init - Failed to load Cache configuration file:ERROR_FILE_OPENING",
      "Cache::validateStats - File <",
      "Cache::init - Failed to update Cache statistics file:ERROR_FILE_OPENING",
      "Pdv::checkPass - File <",
      "Tool::checkDllVersion - File <",
      "LocalReparation::validateOld - HARD/SOFT(init+final)/FSAVE(init+final) references not valid",
      "File::renameFile - Destination file <"};
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(" WARNING ");
    if (at == std::string::npos) continue;
    const std::string warning = line.substr(at + 9);
    EXPECT_TRUE(std::any_of(expectedWarnings.begin(), expectedWarnings.end(), [&warning](const std::string& known) {
      return warning.rfind(known, 0) == 0;
    })) << warning;
  }

  // The last repair's acknowledgement waits for the next basket.
  const std::vector<std::string> waiting = TempDir::snapshot(home + "/basket/corvex.local");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_THAT(waiting[0], HasSubstr("Acknowledgement.log = "));
  EXPECT_EQ(std::count(waiting[0].begin(), waiting[0].end(), '\n'), 1);
}

}  // namespace
}  // namespace VLR
