// Snapshots of connected operations that failed before the server answered.
#include "basket/FailedConnected.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/VELORA.h"
#include "api/VLR_Types.h"
#include "framework/Operation.h"
#include "platform/UserSign.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"
#include "support/TempDir.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using testing::TempDir;
using testing::VeloraHome;

class FailingOperation : public Operation {
 public:
  explicit FailingOperation(const char* service) : Operation(service) {}
  long getErrorCode(std::string& code, std::string& level) override {
    code.clear();
    level.clear();
    return OK;
  }

 protected:
  long _execute() override { return FAILED; }
};

// The elements named tag below the root of a frame, as texts.
std::vector<std::string> texts(const std::string& xml, const std::string& tag) {
  tools::XmlParser parser;
  std::vector<std::string> out;
  if (parser.parse(xml) != OK) return {"<unparsable>"};
  std::vector<DOMElement*> found;
  tools::XmlTools::getElementListByTagName(parser.getRootElement(), tag, found);
  for (DOMElement* elem : found) {
    std::string text;
    tools::XmlTools::getElementValue(elem, text);
    out.push_back(text);
  }
  return out;
}

// The names of the children of "ERROR", in order.
std::vector<std::string> children(const std::string& xml) {
  tools::XmlParser parser;
  std::vector<std::string> out;
  if (parser.parse(xml) != OK) return {"<unparsable>"};
  DOMElement* error = nullptr;
  tools::XmlTools::getElementByTagName(parser.getRootElement(), "ERROR", error);
  for (DOMElement* child = error == nullptr ? nullptr : error->getFirstElementChild(); child != nullptr;
       child = child->getNextElementSibling()) {
    std::string name;
    tools::XmlTools::getElementName(child, name);
    out.push_back(name);
  }
  return out;
}

std::string lines(int count, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

class FailedConnectedTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.setNowMillis(1000); }

  // Starts the library in the home; the log written at the level given.
  void start(const std::string& level = "DEBUG", ConfigEntries extra = {}) {
    extra.push_back({"com::server::name", "srv"});
    extra.push_back({"tool::directory", home_.file("tool/outil.xml")});
    extra.push_back({"log::level", level});
    home_.writeConfig(extra);
    setVeloraHome(home_.path());
    ASSERT_EQ(init(), OK);
    tools::UserSign::setUserSignature("user1", "s3cret-signature");
  }

  long save(long code, const char* service = "S01Action.do") {
    FailingOperation operation(service);
    Operation* failed = &operation;
    FailedConnected snapshot(code, failed);
    return snapshot.saveErrorData();
  }

  std::string exportXml(long code, long expected = OK) {
    tools::XmlParser parser;
    EXPECT_EQ(parser.init("FAILED_CONNECTED"), OK);
    DOMDocument* doc = parser.getDocument();
    DOMElement* root = parser.getRootElement();
    Operation* none = nullptr;
    FailedConnected snapshot(code, none);
    EXPECT_EQ(snapshot.exportToXml(root, doc), expected);
    std::string xml;
    EXPECT_EQ(parser.write(xml), OK);
    return xml;
  }

  std::string dir(long code) const { return home_.file("basket/failed_connected/" + std::to_string(code) + "/"); }
  std::string read(long code, const std::string& name) const { return TempDir::read(dir(code) + name); }
  void write(long code, const std::string& name, const std::string& content) const {
    TempDir::write(dir(code) + name, content);
  }
  std::string stats(long code) const { return read(code, "SERVICE_STATS.log"); }
  bool logged(const std::string& text) const { return home_.logText().find(text) != std::string::npos; }

  FaultInjectionEnv env_;
  VeloraHome home_;
};

TEST_F(FailedConnectedTest, FirstFailureLeavesTheWholeEnvironment) {
  start();
  TempDir::write(home_.file("info/srv/PDV_VERSION.info"), "P1|3.1\r\nd\r\nx:y\r\n");
  TempDir::write(home_.file("info/VELORA_VERSION.info"), "N|5.0\r\n");
  TempDir::write(home_.file("info/CACHE_CONFIG.info"), "cache config");
  TempDir::write(home_.file("tool/outil.xml"), "<OUTIL/>");

  ASSERT_EQ(save(NO_CONNECTION), OK);
  EXPECT_EQ(read(NO_CONNECTION, "ENVIRONMENT.photo"),
            "VELORA_HOME=" + home_.path() + "\nVELORA_DATA=" + home_.path() + "\nVELORA_TRACES=velora.log\n");
  EXPECT_EQ(stats(NO_CONNECTION), "user1|S01|1000|1000|1|\n");
  EXPECT_EQ(read(NO_CONNECTION, "PDV_VERSION.info"), "P1|3.1\r\nd\r\nx:y\r\n");
  EXPECT_EQ(read(NO_CONNECTION, "VELORA_VERSION.info"), "N|5.0\r\n");
  EXPECT_EQ(read(NO_CONNECTION, "CACHE_CONFIG.info"), "cache config");
  EXPECT_EQ(read(NO_CONNECTION, "infoOutil.xml"), "<OUTIL/>");
  EXPECT_NE(read(NO_CONNECTION, "velora_config.xml").find("com::server::name"), std::string::npos);
  EXPECT_NE(read(NO_CONNECTION, "velora.log").find("Initializing VELORA interface"), std::string::npos);
  EXPECT_TRUE(
      logged("INFORMATION FailedConnected::saveErrorData - Error <NO_CONNECTION> on service <S01Action.do> "
             "registered successfully"));

  const std::string xml = exportXml(NO_CONNECTION);
  EXPECT_EQ(children(xml), (std::vector<std::string>{"RETURN_CODE", "VELORA_HOME", "VELORA_DATA", "VELORA_CONFIG",
                                                     "INFO_OUTIL", "CACHE_CONFIG", "VELORA_VERSION", "PDV_VERSION",
                                                     "VELORA_TRACES", "SERVICE_STATS"}));
  EXPECT_EQ(texts(xml, "RETURN_CODE"), std::vector<std::string>{"NO_CONNECTION"});
  EXPECT_EQ(texts(xml, "PDV_VERSION"), std::vector<std::string>{"P1|3.1\r\nd\r\nx:y\r\n"});
  EXPECT_EQ(texts(xml, "RECORD"), std::vector<std::string>{"user1|S01|1000|1000|1|"});
  EXPECT_NE(xml.find("filename=\"infoOutil.xml\""), std::string::npos);
  EXPECT_NE(xml.find("filename=\"velora.log\""), std::string::npos);

  EXPECT_EQ(FailedConnected::deleteErrorData(NO_CONNECTION), OK);
  EXPECT_FALSE(std::filesystem::exists(dir(NO_CONNECTION)));
}

TEST_F(FailedConnectedTest, LaterFailuresOnlyCountInTheStatistics) {
  start();
  ASSERT_EQ(save(NO_CONNECTION), OK);
  std::vector<std::string> before = TempDir::snapshot(dir(NO_CONNECTION));
  TempDir::write(home_.file("info/VELORA_VERSION.info"), "changed since");

  env_.setNowMillis(5000);
  ASSERT_EQ(save(NO_CONNECTION), OK);
  EXPECT_EQ(stats(NO_CONNECTION), "user1|S01|1000|5000|2|\n");

  tools::UserSign::setUserSignature("user2", "x");
  ASSERT_EQ(save(NO_CONNECTION), OK);
  ASSERT_EQ(save(NO_CONNECTION, "S04Action.do"), OK);
  EXPECT_EQ(stats(NO_CONNECTION), "user1|S01|1000|5000|2|\nuser2|S01|5000|5000|1|\nuser2|S04|5000|5000|1|\n");

  // Everything but the statistics keeps the state of the first failure.
  std::vector<std::string> after = TempDir::snapshot(dir(NO_CONNECTION));
  auto withoutStats = [](std::vector<std::string> entries) {
    std::vector<std::string> kept;
    for (const std::string& e : entries) {
      if (e.find("SERVICE_STATS.log") == std::string::npos) kept.push_back(e);
    }
    return kept;
  };
  EXPECT_EQ(withoutStats(after), withoutStats(before));
}

// Two processes that meet failures at the same time count every one of them.
TEST_F(FailedConnectedTest, TwoProcessesLoseNoCount) {
  start("ERROR");
  ASSERT_EQ(save(TIMEOUT), OK);
  const int kSaves = 40;
  auto saver = [this] {
    for (int i = 0; i < kSaves; ++i) {
      if (save(TIMEOUT) != OK) return 1;
    }
    return 0;
  };
  const pid_t first = testing::startChild(saver);
  const pid_t second = testing::startChild(saver);
  EXPECT_EQ(testing::waitChild(first), 0);
  EXPECT_EQ(testing::waitChild(second), 0);
  EXPECT_EQ(stats(TIMEOUT), "user1|S01|1000|1000|" + std::to_string(2 * kSaves + 1) + "|\n");
}

TEST_F(FailedConnectedTest, StatisticsFieldsStayOnTheirLineAndColumn) {
  start();
  tools::UserSign::setUserSignature("a|b\r\nc", "x");
  ASSERT_EQ(save(TIMEOUT, "S|1\nAction"), OK);
  EXPECT_EQ(stats(TIMEOUT), "a#pipe#b  c|S#pipe#1|1000|1000|1|\n");
  env_.setNowMillis(2000);
  ASSERT_EQ(save(TIMEOUT, "S|1\nAction"), OK);
  EXPECT_EQ(stats(TIMEOUT), "a#pipe#b  c|S#pipe#1|1000|2000|2|\n");
}

TEST_F(FailedConnectedTest, CountsThatCannotBeReadStartAgainAndNeverWrap) {
  start();
  ASSERT_EQ(save(TIMEOUT), OK);
  write(TIMEOUT, "SERVICE_STATS.log", "user1|S01|7|8|many|\r\nother|S01|1|1|4294967295|\n");
  ASSERT_EQ(save(TIMEOUT), OK);
  tools::UserSign::setUserSignature("other", "x");
  ASSERT_EQ(save(TIMEOUT), OK);
  EXPECT_EQ(stats(TIMEOUT), "user1|S01|7|1000|1|\nother|S01|1|1000|4294967295|\n");
}

TEST_F(FailedConnectedTest, MissingStatisticsAreCreatedAndAFailedRewriteKeepsTheOldFile) {
  start();
  ASSERT_EQ(save(TIMEOUT), OK);
  std::filesystem::remove(dir(TIMEOUT) + "SERVICE_STATS.log");
  ASSERT_EQ(save(TIMEOUT), OK);
  EXPECT_EQ(stats(TIMEOUT), "user1|S01|1000|1000|1|\n");

  const std::vector<std::string> before = TempDir::snapshot(dir(TIMEOUT));
  env_.failAlways(FaultInjectionEnv::Op::Rename);
  env_.setNowMillis(3000);
  EXPECT_EQ(save(TIMEOUT), ERROR_FILE_WRITING);
  env_.clearFaults();
  EXPECT_EQ(TempDir::snapshot(dir(TIMEOUT)), before) << "old statistics whole, no scratch file left";
}

// A copy that failed on the way would be sent as if it were the whole file: none of it stays.
TEST_F(FailedConnectedTest, FailedCopiesLeaveNoPartOfTheirFile) {
  const struct {
    const char* what;
    FaultInjectionEnv::Op op;
    const char* file;
    const char* element;
  } cases[] = {
      {"write failed", FaultInjectionEnv::Op::CopyWrite, "PDV_VERSION.info", "PDV_VERSION"},
      {"close failed", FaultInjectionEnv::Op::CopyClose, "CACHE_CONFIG.info", "CACHE_CONFIG"},
  };
  start();
  TempDir::write(home_.file("info/srv/PDV_VERSION.info"), "P1|3.1\r\n" + std::string(4000, 'p') + "\r\n");
  TempDir::write(home_.file("info/VELORA_VERSION.info"), "N|5.0\r\n");
  TempDir::write(home_.file("info/CACHE_CONFIG.info"), std::string(3000, 'c'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(FailedConnected::deleteErrorData(NO_CONNECTION), OK);
    env_.failNth(c.op, 1, std::errc::no_space_on_device, c.file);
    EXPECT_EQ(save(NO_CONNECTION), OK);
    env_.clearFaults();
    EXPECT_FALSE(std::filesystem::exists(dir(NO_CONNECTION) + c.file));
    EXPECT_EQ(read(NO_CONNECTION, "VELORA_VERSION.info"), "N|5.0\r\n");
    const std::string xml = exportXml(NO_CONNECTION);
    EXPECT_TRUE(texts(xml, c.element).empty());
    EXPECT_EQ(texts(xml, "VELORA_VERSION"), std::vector<std::string>{"N|5.0\r\n"});
  }
}

TEST_F(FailedConnectedTest, OversizedFilesAreUnreadable) {
  start();
  ASSERT_EQ(save(TIMEOUT), OK);
  const std::string huge(70000, 'x');
  write(TIMEOUT, "SERVICE_STATS.log", huge);
  EXPECT_EQ(save(TIMEOUT), ERROR_FILE_OPENING);
  EXPECT_EQ(stats(TIMEOUT), huge) << "left as it was";

  write(TIMEOUT, "ENVIRONMENT.photo", "VELORA_HOME=/h\n" + std::string(20000, 'y') + "\n");
  const std::string xml = exportXml(TIMEOUT);
  for (const char* absent : {"VELORA_HOME", "VELORA_TRACES", "SERVICE_STATS"}) {
    EXPECT_TRUE(texts(xml, absent).empty()) << absent;
  }
  EXPECT_EQ(texts(xml, "RETURN_CODE"), std::vector<std::string>{"TIMEOUT"});
  EXPECT_TRUE(logged("WARNING FailedConnected::exportToXml - Error loading environment data: ERROR_FILE_OPENING"));
}

TEST_F(FailedConnectedTest, TraceExtractIsTheLogsEndWithinItsBudget) {
  const std::string longLine(399, 'z');
  const struct {
    const char* name;
    std::string log;
    std::string extract;
  } cases[] = {
      {"250 lines: whole", lines(250), lines(250)},
      {"251 lines: the first goes", lines(251), lines(251).substr(std::string("line 1\n").size())},
      {"no line end: whole", "only line", "only line"},
      {"251 line ends and an unterminated line", lines(251) + "last", lines(251).substr(7) + "last\n"},
  };
  for (const auto& c : cases) {
    VeloraHome::resetLibrary();
    start("ERROR");
    TempDir::write(home_.file("log/velora.log"), c.log);
    ASSERT_EQ(save(TIMEOUT), OK) << c.name;
    EXPECT_EQ(read(TIMEOUT, "velora.log"), c.extract) << c.name;
    ASSERT_EQ(FailedConnected::deleteErrorData(TIMEOUT), OK);
  }

  // Long lines: only the last whole lines that fit in the byte budget.
  VeloraHome::resetLibrary();
  start("ERROR");
  std::string log;
  for (int i = 0; i < 100; ++i) log += std::to_string(100 + i) + longLine + "\n";
  TempDir::write(home_.file("log/velora.log"), log);
  ASSERT_EQ(save(TIMEOUT), OK);
  const std::string extract = read(TIMEOUT, "velora.log");
  EXPECT_LE(extract.size(), FailedConnected::kMaxTraceExtractBytes);
  EXPECT_EQ(extract, log.substr(log.size() - 40 * 403));
}

TEST_F(FailedConnectedTest, ExportReadsOnlyWhatTheSnapshotHolds) {
  start();
  const struct {
    const char* name;
    std::string environment;
    std::vector<std::string> children;
    std::string home;
  } cases[] = {
      {"two home lines: the first wins",
       "VELORA_HOME=/first\nVELORA_HOME=/second\nVELORA_TRACES=t.log\n",
       {"RETURN_CODE", "VELORA_HOME", "VELORA_TRACES", "SERVICE_STATS"},
       "/first"},
      {"value stops at a further =",
       "VELORA_HOME=/a=b\r\nOTHER=1\n",
       {"RETURN_CODE", "VELORA_HOME", "SERVICE_STATS"},
       "/a"},
      {"trace name leaving the snapshot",
       "VELORA_TRACES=../../../config/velora_config.xml\n",
       {"RETURN_CODE", "SERVICE_STATS"},
       ""},
      {"absolute trace name", "VELORA_TRACES=/etc/passwd\n", {"RETURN_CODE", "SERVICE_STATS"}, ""},
      {"trace name of a snapshot file", "VELORA_TRACES=SERVICE_STATS.log\n", {"RETURN_CODE", "SERVICE_STATS"}, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir(TIMEOUT));
    write(TIMEOUT, "ENVIRONMENT.photo", c.environment);
    write(TIMEOUT, "SERVICE_STATS.log", "u|S01|1|2|3|\n");
    write(TIMEOUT, "t.log", "trace");
    TempDir::write(home_.file("config/velora_config.xml"), "outside the snapshot");
    const std::string xml = exportXml(TIMEOUT);
    EXPECT_EQ(children(xml), c.children) << c.name << "\n" << xml;
    if (!c.home.empty()) {
      EXPECT_EQ(texts(xml, "VELORA_HOME"), std::vector<std::string>{c.home}) << c.name;
    }
    EXPECT_EQ(xml.find("outside the snapshot"), std::string::npos) << c.name;
  }
  EXPECT_TRUE(logged("WARNING FailedConnected::exportToXml - Error loading </etc/passwd> file"));
  EXPECT_TRUE(logged("WARNING FailedConnected::loadEnvParams - Unknown parameter: <OTHER>"));

  // Without any file at all only the code is left.
  std::filesystem::remove_all(dir(TIMEOUT));
  std::filesystem::create_directories(dir(TIMEOUT));
  EXPECT_EQ(children(exportXml(TIMEOUT)), std::vector<std::string>{"RETURN_CODE"});
}

TEST_F(FailedConnectedTest, SecretsStayOutOfTheSnapshot) {
  start("DEBUG", {{"com::server::url", "https://bob:pa55@127.0.0.1:9/"}, {"proxy::password", "pr0xy"}});
  ASSERT_EQ(save(CANNOT_CONNECT), OK);
  const std::string config = read(CANNOT_CONNECT, "velora_config.xml");
  EXPECT_NE(config.find("https://127.0.0.1:9/"), std::string::npos) << config;
  for (const auto& entry : TempDir::snapshot(dir(CANNOT_CONNECT))) {
    EXPECT_EQ(entry.find("pa55"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("pr0xy"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("s3cret-signature"), std::string::npos) << entry;
  }
}

TEST_F(FailedConnectedTest, NothingIsWrittenBeforeTheBasketIsKnown) {
  TempDir cwd;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // Not initialised at all, then start-up stopped at the dealer site.
  home_.loadConfig({{"com::server::name", "srv"}});
  const long beforeInit = save(NO_CONNECTION);
  home_.writeConfig({});
  setVeloraHome(home_.path());
  const long stopped = init();
  const long afterStop = save(NO_CONNECTION);
  std::vector<std::string> names;
  const long listed = FailedConnected::listSnapshotDir(names);
  std::filesystem::current_path(previous);

  EXPECT_EQ(beforeInit, NO_INITIALIZATION);
  EXPECT_EQ(stopped, ERROR_CONFIG);
  EXPECT_EQ(afterStop, NO_INITIALIZATION);
  EXPECT_EQ(listed, NO_INITIALIZATION);
  EXPECT_EQ(FailedConnected::deleteErrorData(NO_CONNECTION), FAILED);
  EXPECT_TRUE(TempDir::snapshot(cwd.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(home_.file("basket/failed_connected")));
}

TEST_F(FailedConnectedTest, SnapshotDirectoryNames) {
  start();
  std::filesystem::remove_all(home_.file("basket/failed_connected"));
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(FailedConnected::listSnapshotDir(names), OK) << "a missing directory holds no snapshot";
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(save(TIMEOUT), OK);
  ASSERT_EQ(save(NO_CONNECTION), OK);
  EXPECT_EQ(FailedConnected::listSnapshotDir(names), OK);
  EXPECT_EQ(names, (std::vector<std::string>{"108", "20"}));

  const struct {
    const char* name;
    bool accepted;
    unsigned long number;
  } cases[] = {{"108", true, 108},       {"0", true, 0},
               {"0108", false, 0},       {"+108", false, 0},
               {" 108", false, 0},       {"108 ", false, 0},
               {"-1", false, 0},         {"", false, 0},
               {"1e2", false, 0},        {"4294967295", true, 4294967295UL},
               {"4294967296", false, 0}, {"abc", false, 0}};
  for (const auto& c : cases) {
    unsigned long number = 7;
    EXPECT_EQ(FailedConnected::readDirectoryName(c.name, number), c.accepted) << "<" << c.name << ">";
    EXPECT_EQ(number, c.accepted ? c.number : 7UL) << "<" << c.name << ">";
  }
}

}  // namespace
}  // namespace VLR
