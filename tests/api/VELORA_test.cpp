#include "api/VELORA.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "LibraryVersion.h"
#include "basket/Basket.h"
#include "basket/LocalReparation.h"
#include "connected/ConnectedReparation.h"
#include "platform/Log.h"
#include "platform/UserSign.h"
#include "platform/UtilityKit.h"
#include "support/ChildProcess.h"
#include "support/FaultInjectionEnv.h"
#include "support/StandInServer.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;
using testing::VeloraHome;

bool isDir(const std::string& path) { return std::filesystem::is_directory(path); }

// The entries with the server name that start-up needs.
ConfigEntries withServer(ConfigEntries entries) {
  entries.emplace_back("com::server::name", "corvex.test");
  return entries;
}

class InitTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.unsetEnv("VELORA_HOME"); }

  // Runs init with the configuration given, the home set through the API.
  long initWith(const ConfigEntries& entries) {
    writeConfig(entries);
    setVeloraHome(home_.path());
    return init();
  }

  void writeConfig(const ConfigEntries& entries) { home_.writeConfig(withServer(entries)); }

  FaultInjectionEnv env_;
  VeloraHome home_;
};

TEST_F(InitTest, StartsUpAndKeepsTheEarlyMessages) {
  ASSERT_EQ(initWith({{"log::level", "DEBUG"}}), OK);
  const std::string log = home_.logText();
  EXPECT_THAT(log, HasSubstr("INFORMATION VLR::init - Initializing VELORA interface ..."));
  EXPECT_THAT(log, HasSubstr("Configuration file loaded successfully"));
  EXPECT_THAT(log, HasSubstr("Log API initialized successfully"));
  EXPECT_THAT(log, HasSubstr("DEBUG VLR::init - VELORA_HOME = <" + home_.path() + ">"));
  EXPECT_THAT(log, HasSubstr("VELORA interface initialized successfully"));
  for (const char* dir : {"log", "temp", "info", "basket"}) EXPECT_TRUE(isDir(home_.file(dir))) << dir;
  std::string file;
  EXPECT_EQ(log::Log::getCurrentTraceFile(file), OK);
  EXPECT_EQ(file, "velora.log");
}

TEST_F(InitTest, WorkingDirectoriesOfTheDataDirectoryAndEmptyOnesRemoved) {
  TempDir data;
  TempDir::write(data.file("info/server/PDV_VERSION.info"), "x");
  std::filesystem::create_directories(data.file("info/empty/deeper"));
  std::filesystem::create_directories(data.file("basket/empty"));
  ASSERT_EQ(initWith({{"velora::data", data.path()}}), OK);
  EXPECT_TRUE(isDir(data.file("info")));
  EXPECT_TRUE(isDir(data.file("basket")));
  EXPECT_TRUE(isDir(data.file("info/server")));
  EXPECT_FALSE(isDir(data.file("info/empty")));
  EXPECT_FALSE(isDir(data.file("basket/empty")));
  EXPECT_FALSE(isDir(home_.file("info")));
  std::string dataDir;
  EXPECT_EQ(getVeloraData(dataDir), OK);
  EXPECT_EQ(dataDir, data.path());
}

TEST_F(InitTest, LeftoversOfKilledRewritesAreRemovedAndNothingElse) {
  const pid_t ended = testing::endedProcessId();
  const std::string gone[] = {
      testing::leftoverBeside(home_.file("info/CACHE_STATS.info"), ended),
      testing::leftoverBeside(home_.file("info/corvex.test/PDV_VERSION.info"), ended),
      testing::leftoverBeside(home_.file("info/VELORA_VERSION.info"), ended),
      testing::leftoverBeside(home_.file("temp/tempS04.zip"), ended),
      testing::leftoverBeside(home_.file("cache/ID1"), ended),
  };
  const std::string kept[] = {
      testing::leftoverBeside(home_.file("info/PDV_VERSION.info"), ::getppid()),
      home_.file("temp/a.bin.tmp-" + std::to_string(ended)),
      home_.file("temp/report.temp"),
  };
  for (const std::string& path : gone) TempDir::write(path, "x");
  for (const std::string& path : kept) TempDir::write(path, "x");
  ASSERT_EQ(initWith({{"cache::size", "1"}}), OK);
  for (const std::string& path : gone) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// Until a start-up has completed, no operation sends or writes: not started at all, the
// configuration file not loaded, the start-up stopped at the dealer site for want of a server
// name. Nothing reaches the server, and nothing lands in the home or the current directory.
TEST_F(InitTest, OperationsBeforeACompletedStartUpSendAndWriteNothing) {
  testing::StandInServer server;
  server.answer("S00Action.do", "<VELORA/>");
  TempDir cwd;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  const std::string tool = home_.file("outil.xml");
  TempDir::write(tool, "<OUTIL code=\"01\"><NUM_SERIE>SN1</NUM_SERIE></OUTIL>");
  tools::UserSign::setUserSignature("user1", "secret");

  const struct {
    const char* what;
    bool configured;
    long started;
  } cases[] = {{"never started", false, -1},
               {"no configuration file", false, ERROR_CONFIG},
               {"no server name", true, ERROR_CONFIG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    home_.restart();
    std::filesystem::remove(home_.file("config/velora_config.xml"));
    if (c.configured) {
      home_.writeConfig({{"com::server::url", server.baseUrl()}, {"tool::directory", tool}, {"pdv::activated", "NO"}});
    }
    setVeloraHome(home_.path());
    if (c.started != -1) {
      EXPECT_EQ(init(), c.started);
    }

    ConnectedReparation repair("S00Action.do");
    repair.setVehicle("TST00000000000001");
    repair.setPrimaryEcu("1A", "1000000001", "1000000002", "0123456789AB");
    EXPECT_EQ(repair.execute(), NO_INITIALIZATION);
    EXPECT_EQ(repair.acknowledge("000000", "I", ""), NO_INITIALIZATION);
    LocalReparation local("L10");
    local.setVehicle("TST00000000000001");
    local.setEcu("1A", "1000000001", "1000000002", "0123456789AB");
    local.setFinalEcu("1000000003", "0123456789AC");
    EXPECT_EQ(local.execute(), NO_INITIALIZATION);
    EXPECT_EQ(local.acknowledge("000000", "I", ""), NO_INITIALIZATION);
    Basket basket;
    EXPECT_EQ(basket.execute(), NO_INITIALIZATION);

    EXPECT_TRUE(server.requests().empty());
    const std::string basketDir = home_.file("basket");
    EXPECT_TRUE(!std::filesystem::exists(basketDir) || TempDir::snapshot(basketDir).empty());
    EXPECT_TRUE(TempDir::snapshot(cwd.path()).empty());
  }
  std::filesystem::current_path(previous);
}

TEST_F(InitTest, LogsWhereItWorksAndRecordsUnderAnotherServerName) {
  TempDir data;
  TempDir::write(data.file("basket/corvex.old/Local_KMx.log"), "R1|x\nR2|x\nR3|x\n");
  TempDir::write(data.file("basket/corvex.old/Photo.log"), "P1|x\n");
  TempDir::write(data.file("basket/corvex.test/Photo.log"), "P2|x\n");
  TempDir::write(data.file("basket/failed_connected/107/velora_config.xml"), "<x/>\n");
  // The snapshots' folder is the library's own, whatever it holds.
  TempDir::write(data.file("basket/failed_connected/stray.txt"), "s|x\n");
  ASSERT_EQ(initWith({{"velora::data", data.path()}, {"com::server::url", "http://user1:pw1@127.0.0.1:9/"}}), OK);
  const std::string log = home_.logText();
  EXPECT_THAT(log, HasSubstr("INFORMATION VLR::init - Home directory <" + home_.path() + ">"));
  EXPECT_THAT(log, HasSubstr("INFORMATION VLR::init - Data directory <" + data.path() + ">"));
  EXPECT_THAT(log, HasSubstr("INFORMATION VLR::init - Server URL <http://127.0.0.1:9/>"));
  EXPECT_THAT(log, Not(HasSubstr("pw1")));
  EXPECT_THAT(log,
              HasSubstr("WARNING VLR::init - Basket folder <" + data.file("basket/corvex.old/") +
                        "> of another server name holds 4 record line(s) in 2 file(s), not sent (they count toward "
                        "the basket's size and quota)"));
  EXPECT_THAT(log, Not(HasSubstr("basket/corvex.test/> of another")));
  EXPECT_THAT(log, Not(HasSubstr("failed_connected/> of another")));
}

TEST_F(InitTest, SecondInitAnswersAtOnceAndLogsNothing) {
  ASSERT_EQ(initWith({}), OK);
  const std::string before = home_.logText();
  EXPECT_EQ(init(), OK);
  EXPECT_EQ(home_.logText(), before);
}

TEST_F(InitTest, MissingConfigurationFailsAndTheNextCallStartsAgain) {
  setVeloraHome(home_.path());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(init(), ERROR_CONFIG);
  // No log exists yet: the line says where the file was looked for.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "VELORA: Error loading configuration file: ERROR_FILE_OPENING, file <" +
                home_.file("config/velora_config.xml") + ">\n");

  writeConfig({});
  EXPECT_EQ(init(), OK);
  EXPECT_THAT(home_.logText(),
              HasSubstr("ERROR VLR::init - Error loading configuration file: ERROR_FILE_OPENING, file <" +
                        home_.file("config/velora_config.xml") + ">"));
  EXPECT_THAT(home_.logText(), HasSubstr("VELORA interface initialized successfully"));
}

TEST_F(InitTest, BrokenConfigurationFileIsAConfigurationError) {
  TempDir::write(home_.file("config/velora_config.xml"), "<VELORA_CONFIG><PARAM key=");
  setVeloraHome(home_.path());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(init(), ERROR_CONFIG);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("ERROR_XML_PARSE"));
}

// The log cannot tell why it is missing: the standard error's line names its directory and the
// system's reason, and the start-up goes on.
TEST_F(InitTest, LogThatCannotBeStartedIsNamedWithTheSystemsReason) {
  const struct {
    const char* name;
    std::function<void()> spoil;
    const char* reason;
  } cases[] = {
      {"directory refused",
       [this] { env_.failAlways(FaultInjectionEnv::Op::CreateDir, std::errc::permission_denied, "/log/"); },
       "Permission denied"},
      {"a file in the directory's place", [this] { TempDir::write(home_.file("log"), "not a directory"); },
       "Not a directory"},
      {"a directory in the file's place", [this] { std::filesystem::create_directories(home_.file("log/velora.log")); },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.restart();
    env_.clearFaults();
    std::filesystem::remove_all(home_.file("log"));
    c.spoil();
    writeConfig({});
    setVeloraHome(home_.path());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(init(), OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "VELORA: Failed to initialize Log API: ERROR_FILE_OPENING, directory <" + home_.file("log/") +
                  ">: " + c.reason + "\n");
  }
  env_.clearFaults();
}

TEST_F(InitTest, MaximumLogSize) {
  const struct {
    ConfigEntries entries;
    unsigned long bytes;
    bool warned;
  } cases[] = {
      {{{"log::size", "10"}}, 10485760UL, false},
      {{{"log::size", "10"}, {"log::size::unit", "Kb"}}, 10240UL, false},
      {{{"log::size", "10"}, {"log::size::unit", "kb"}}, 10485760UL, false},
      {{{"log::size", "10"}, {"log::size::unit", "Mb"}}, 10485760UL, false},
      {{{"log::size", "4095"}, {"log::size::unit", "Mb"}}, 4293918720UL, false},
      {{{"log::size", "4096"}, {"log::size::unit", "Mb"}}, 10485760UL, true},
      {{{"log::size", "abc"}, {"log::size::unit", "Kb"}}, 10485760UL, true},
      {{{"log::size", "-1"}}, 10485760UL, true},
      {{}, 10485760UL, true},
  };
  for (const auto& c : cases) {
    home_.restart();
    ASSERT_EQ(initWith(c.entries), OK);
    EXPECT_EQ(log::Log::getMaxLogSize(), c.bytes) << ::testing::PrintToString(c.entries);
    const bool warned = home_.logText().find("log size, the default value is <10485760> Bytes") != std::string::npos ||
                        home_.logText().find("<log::size>, the default value is <10485760> Bytes") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << ::testing::PrintToString(c.entries);
  }
}

TEST_F(InitTest, TraceLevel) {
  const struct {
    ConfigEntries entries;
    long level;
    const char* warning;
  } cases[] = {
      {{{"log::level", "ERROR"}}, ERROR, nullptr},
      {{{"log::level", "WARNING"}}, WARNING, nullptr},
      {{{"log::level", "DEBUG"}}, DEBUG, nullptr},
      {{{"log::level", "debug"}}, INFORMATION, "Failed to convert log level, defaulting to <INFORMATION>"},
      {{}, INFORMATION, "Failed to load configuration parameter <log::level>, defaulting to <INFORMATION>"},
  };
  for (const auto& c : cases) {
    home_.restart();
    ASSERT_EQ(initWith(c.entries), OK);
    EXPECT_EQ(log::Log::getTraceLevel(), c.level);
    if (c.warning != nullptr) {
      EXPECT_THAT(home_.logText(), HasSubstr(c.warning));
    }
  }
}

TEST_F(InitTest, HomeFromTheEnvironmentGetsItsSeparator) {
  for (const std::string& value : {home_.path(), home_.path().substr(0, home_.path().size() - 1)}) {
    home_.restart();
    env_.setEnv("VELORA_HOME", value);
    writeConfig({});
    ASSERT_EQ(init(), OK) << value;
    EXPECT_THAT(home_.logText(), HasSubstr("Initializing VELORA interface")) << value;
    std::string home;
    EXPECT_EQ(getVeloraHome(home), OK);
    EXPECT_EQ(home, home_.path());
  }
}

TEST_F(InitTest, WithoutAnyHomeTheCurrentDirectoryIsUsedWithAWarning) {
  for (const bool emptyVariable : {false, true}) {
    VeloraHome::resetLibrary();
    if (emptyVariable) env_.setEnv("VELORA_HOME", "");
    // The current directory holds no configuration, so start-up stops there.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(init(), ERROR_CONFIG);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Environment variable %VELORA_HOME% is not set, defaulting to current directory ... "
              "VELORA: Error loading configuration file: ERROR_FILE_OPENING, file <./config/velora_config.xml>\n");
  }
}

TEST_F(InitTest, PluginParametersReachTheSignatureTool) {
  ASSERT_EQ(initWith({{"velora::drive", "/mnt/c"}}), OK);
  EXPECT_EQ(tools::UserSign::getPluginParameter(PATH), "/mnt/c");
  EXPECT_EQ(tools::UserSign::getPluginParameter(CHECK), "YES");
  EXPECT_EQ(tools::UserSign::getPluginParameter(HMI), "YES");
  EXPECT_THAT(home_.logText(), HasSubstr("Error reading <plugins::opx_user_sign> parameter"));
  EXPECT_THAT(home_.logText(),
              HasSubstr("Error reading <plugins::opx_user_sign::check> parameter, using default value: <YES>"));

  home_.restart();
  ASSERT_EQ(initWith({{"velora::drive", "/mnt/c"},
                      {"plugins::opx_user_sign", "/opx/sign.so"},
                      {"plugins::opx_user_sign::check", "NO"},
                      {"plugins::opx_user_sign::hmi", "NO"}}),
            OK);
  EXPECT_EQ(tools::UserSign::getPluginParameter(PATH), "/mnt/c/opx/sign.so");
  EXPECT_EQ(tools::UserSign::getPluginParameter(CHECK), "NO");
  EXPECT_EQ(tools::UserSign::getPluginParameter(HMI), "NO");
}

TEST_F(InitTest, DirectorySettersLogTheValueReadBack) {
  ASSERT_EQ(initWith({}), OK);
  TempDir data;
  EXPECT_EQ(setVeloraData(data.path()), OK);
  EXPECT_THAT(home_.logText(), HasSubstr("VLR::setVeloraData - VELORA_DATA has been changed to <" + data.path() + ">"));
  EXPECT_EQ(setVeloraHome(""), FAILED);
  EXPECT_THAT(home_.logText(), HasSubstr("VELORA_HOME has been changed to <" + home_.path() + ">"));
}

TEST_F(InitTest, StartsTheCacheWhoseFillingLevelIsTheCacheLevel) {
  ASSERT_EQ(initWith({{"cache::size", "1"}, {"cache::size::unit", "Kb"}}), OK);
  EXPECT_THAT(home_.logText(), HasSubstr("INFORMATION VLR::init - Cache initialized successfully"));
  EXPECT_TRUE(isDir(home_.file("cache")));
  EXPECT_TRUE(std::filesystem::exists(home_.file("info/CACHE_CONFIG.info")));
  TempDir::write(home_.file("cache/sub/x"), std::string(1536, 'x'));
  EXPECT_EQ(getCacheLevel(), 150U);

  // A cache that cannot start is only a warning.
  home_.restart();
  std::filesystem::remove(home_.file("info/CACHE_CONFIG.info"));
  env_.failAlways(FaultInjectionEnv::Op::Write, std::errc::read_only_file_system, "CACHE_CONFIG");
  EXPECT_EQ(initWith({}), OK);
  EXPECT_THAT(home_.logText(), HasSubstr("WARNING VLR::init - Failed to initialize Cache"));
  EXPECT_THAT(home_.logText(), HasSubstr("VELORA interface initialized successfully"));
}

// A start-up that stopped at the dealer site is no start-up: every later init runs it again,
// reading the configuration anew, until one completes.
TEST_F(InitTest, WithoutServerNameTheDealerSiteFailsAndTheNextCallStartsAgain) {
  home_.writeConfig({{"log::level", "DEBUG"}});
  setVeloraHome(home_.path());
  EXPECT_EQ(init(), ERROR_CONFIG);
  EXPECT_THAT(home_.logText(), HasSubstr("WARNING VLR::init - Failed to initialize PDV"));
  EXPECT_THAT(home_.logText(), Not(HasSubstr("VELORA interface initialized successfully")));
  // The steps after the dealer site did not run.
  EXPECT_FALSE(isDir(home_.file("cache")));
  EXPECT_EQ(Basket::getBasketDir(), "");
  EXPECT_EQ(tools::UserSign::getPluginParameter(CHECK), "");

  // Unchanged configuration: the same failure again, never an OK.
  const std::string::size_type firstRun = home_.logText().size();
  EXPECT_EQ(init(), ERROR_CONFIG);
  const std::string secondRun = home_.logText().substr(firstRun);
  EXPECT_THAT(secondRun, HasSubstr("Configuration file loaded successfully"));
  EXPECT_THAT(secondRun, HasSubstr("WARNING VLR::init - Failed to initialize PDV"));
  EXPECT_FALSE(isDir(home_.file("cache")));

  // Fixed in between: the next init reads it and completes; the one after answers at once.
  home_.writeConfig(withServer({{"log::level", "DEBUG"}, {"cache::size", "1"}}));
  EXPECT_EQ(init(), OK);
  EXPECT_THAT(home_.logText(), HasSubstr("PDV initialized successfully"));
  EXPECT_THAT(home_.logText(), HasSubstr("Basket initialized successfully"));
  EXPECT_TRUE(isDir(home_.file("basket/corvex.test")));
  EXPECT_THAT(home_.logText(), HasSubstr("Cache initialized successfully"));
  EXPECT_THAT(home_.logText(), HasSubstr("VELORA interface initialized successfully"));
  EXPECT_TRUE(isDir(home_.file("cache")));
  EXPECT_EQ(tools::UserSign::getPluginParameter(CHECK), "YES");
  const std::string before = home_.logText();
  EXPECT_EQ(init(), OK);
  EXPECT_EQ(home_.logText(), before);
}

TEST_F(InitTest, DealerSiteFileIsPreparedForTheServer) {
  ASSERT_EQ(initWith({}), OK);
  EXPECT_THAT(home_.logText(), HasSubstr("INFORMATION VLR::init - PDV initialized successfully"));
  EXPECT_TRUE(isDir(home_.file("info/corvex.test")));
}

TEST_F(InitTest, SignatureAndProxyAreNeverLogged) {
  writeConfig({{"log::level", "DEBUG"}});
  setVeloraHome(home_.path());
  EXPECT_EQ(setUserSignature("workshop-user", "s3cret-signature"), OK);
  EXPECT_EQ(setProxy("proxy.example", "3128", "proxy-user", "pr0xy-password"), OK);
  ASSERT_EQ(init(), OK);
  EXPECT_THAT(home_.logText(), Not(HasSubstr("s3cret-signature")));
  EXPECT_THAT(home_.logText(), Not(HasSubstr("pr0xy-password")));
}

TEST(Versions, CodeAndVersionTexts) {
  EXPECT_EQ(getDllCode(), "001");
  EXPECT_EQ(getDllMajorVersion(), "5");
  EXPECT_EQ(getDllMinorVersion(), "0.0");
  EXPECT_EQ(hybrid::getDllCode(), "006");
  EXPECT_EQ(hybrid::getDllMajorVersion(), "1");
  EXPECT_EQ(hybrid::getDllMinorVersion(), "1.0");
}

TEST(Versions, LibraryVersionIsBuiltInAndTheFileCarriesTheSame) {
  FaultInjectionEnv env;
  EXPECT_EQ(getVeloraVersion(), VELORA_VERSION);
  EXPECT_EQ(env.calls(FaultInjectionEnv::Op::Read), 0);
  std::string first, second;
  ASSERT_EQ(tools::retrieveExeVersion(tools::getLibraryFilePath(), first, second), OK);
  EXPECT_EQ(second.substr(0, second.find_last_of('.')), getVeloraVersion());
}

TEST(CacheLevel, ZeroBeforeStartAndWithoutQuota) {
  VeloraHome home;
  EXPECT_EQ(getCacheLevel(), 0U);
  home.writeConfig(withServer({}));
  setVeloraHome(home.path());
  ASSERT_EQ(init(), OK);
  TempDir::write(home.file("cache/x"), "x");
  EXPECT_EQ(getCacheLevel(), 0U);
}

}  // namespace
}  // namespace VLR
