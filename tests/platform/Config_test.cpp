/*
 * Checks how configuration entries are loaded and looked up, how the home and data directories are
 * resolved, and when a server URL draws a warning. Config keeps its state between calls, so the
 * order of steps within a test matters. Entries come through the fixture's home, or as raw XML
 * where the text itself is the subject; those tests set the home, call init and then load.
 */
#include "platform/Config.h"

#include <gtest/gtest.h>

#include "api/VLR_Types.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace config {
namespace {

using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using testing::LogCapture;
using testing::TempDir;
using testing::VeloraHome;

class ConfigTest : public ::testing::Test {
 protected:
  // HomeResolution expects no home at its start, which a variable inherited from the shell could
  // spoil.
  void SetUp() override { env_.unsetEnv("VELORA_HOME"); }

  FaultInjectionEnv env_;
  VeloraHome home_;
};

TEST_F(ConfigTest, FirstOccurrenceOfAKeyWinsAndAbsentKeysLeaveTheValue) {
  home_.loadConfig({{"com::server::name", "first"}, {"com::server::name", "second"}, {"empty", ""}});
  std::string value = "preset";
  EXPECT_EQ(Config::getConfigParameter("com::server::name", value), OK);
  EXPECT_EQ(value, "first");
  // A key with an empty value is present: it gives OK and overwrites, where a missing key gives
  // NOT_FOUND and leaves the value.
  EXPECT_EQ(Config::getConfigParameter("empty", value), OK);
  EXPECT_EQ(value, "");
  value = "preset";
  EXPECT_EQ(Config::getConfigParameter("missing", value), NOT_FOUND);
  EXPECT_EQ(value, "preset");
}

TEST_F(ConfigTest, LoadFailures) {
  Config::setVeloraHome(home_.path());
  Config::init();
  // No configuration file has been written yet, so opening it is what fails.
  EXPECT_EQ(Config::loadConfigFile(), ERROR_FILE_OPENING);
  const struct {
    const char* text;
    // The unclosed root and the empty file are not well-formed and give ERROR_XML_PARSE. The last
    // text parses, but its root has another name, hence ERROR_CONFIG.
    long rc;
  } cases[] = {
      {"<VELORA_CONFIG><PARAM key=\"a\" value=\"b\"/>", ERROR_XML_PARSE},
      {"", ERROR_XML_PARSE},
      {"<OTHER><PARAM key=\"a\" value=\"b\"/></OTHER>", ERROR_CONFIG},
  };
  for (const auto& c : cases) {
    TempDir::write(home_.file("config/velora_config.xml"), c.text);
    EXPECT_EQ(Config::loadConfigFile(), c.rc) << c.text;
    std::string value;
    // Two of the texts do hold the entry "a", so this shows that a failed load leaves nothing to
    // look up, not even what came before the error.
    EXPECT_EQ(Config::getConfigParameter("a", value), NOT_FOUND) << c.text;
  }
}

TEST_F(ConfigTest, EntriesWithoutKeyOrValueAreSkipped) {
  TempDir::write(
      home_.file("config/velora_config.xml"),
      "<VELORA_CONFIG><PARAM value=\"v\"/><PARAM key=\"k\"/><PARAM key=\"ok\" value=\"1\"/></VELORA_CONFIG>");
  Config::setVeloraHome(home_.path());
  Config::init();
  ASSERT_EQ(Config::loadConfigFile(), OK);
  std::string value;
  // A PARAM with no value attribute counts as absent, unlike one with value="", and does not fail
  // the load.
  EXPECT_EQ(Config::getConfigParameter("k", value), NOT_FOUND);
  EXPECT_EQ(Config::getConfigParameter("ok", value), OK);
  EXPECT_EQ(value, "1");
}

TEST_F(ConfigTest, HomeResolution) {
  std::string home = "untouched";
  EXPECT_EQ(Config::getVeloraHome(home), NOT_FOUND);
  EXPECT_EQ(home, "untouched");

  env_.setEnv("VELORA_HOME", "/srv/velora");
  Config::init();
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  // The slash is added, so that callers can append a relative path directly.
  EXPECT_EQ(home, "/srv/velora/");

  // A variable that is set but empty means the current directory, not a missing home.
  env_.setEnv("VELORA_HOME", "");
  Config::init();
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  EXPECT_EQ(home, "./");

  EXPECT_EQ(Config::setVeloraHome("/given"), OK);
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  EXPECT_EQ(home, "/given/");
  // An empty path is refused here, and the home set before stays in force.
  EXPECT_EQ(Config::setVeloraHome(""), FAILED);
  EXPECT_EQ(Config::getVeloraHome(home), OK);
  EXPECT_EQ(home, "/given/");
}

TEST_F(ConfigTest, DataDirectoryAndDrive) {
  home_.loadConfig({});
  std::string data;
  EXPECT_EQ(Config::getVeloraData(data), OK);
  // Without velora::data the data directory is the home.
  EXPECT_EQ(data, home_.path());
  std::string drive = "x";
  EXPECT_EQ(Config::getDriveLeter(drive), OK);
  // An unset drive reads as empty with OK, so the earlier "x" must be gone.
  EXPECT_EQ(drive, "");

  home_.loadConfig({{"velora::data", "/var/velora"}, {"velora::drive", "/mnt/d"}});
  EXPECT_EQ(Config::getVeloraData(data), OK);
  EXPECT_EQ(data, "/var/velora/");
  EXPECT_EQ(Config::getDriveLeter(drive), OK);
  // The drive is returned as configured, while the data directory gets a closing slash.
  EXPECT_EQ(drive, "/mnt/d");

  // A directory set by call takes the place of the configured one.
  EXPECT_EQ(Config::setVeloraData("/elsewhere"), OK);
  EXPECT_EQ(Config::getVeloraData(data), OK);
  EXPECT_EQ(data, "/elsewhere/");
}

TEST_F(ConfigTest, CleartextServerUrlToAnotherHostIsWarnedOfAtLoad) {
  const std::string warning =
      "is http to a host other than the loopback: the user's signature would travel in the clear";
  const struct {
    const char* what;
    ConfigEntries entries;
    bool warned;
  } cases[] = {
      {"http to a remote host", {{"com::server::url", "http://corvex.example/"}}, true},
      {"scheme in capitals", {{"com::server::url", "HTTP://corvex.example:8080"}}, true},
      {"no scheme, sent as http", {{"com::server::url", "corvex.example/velora/"}}, true},
      {"host that only starts like the loopback", {{"com::server::url", "http://127.0.0.1.corvex.example/"}}, true},
      {"localhost as a subdomain", {{"com::server::url", "http://localhost.corvex.example/"}}, true},
      {"loopback in the user information only", {{"com::server::url", "http://127.0.0.1@corvex.example/"}}, true},
      {"https", {{"com::server::url", "https://corvex.example/"}}, false},
      {"loopback address", {{"com::server::url", "http://127.0.0.1:8080/"}}, false},
      {"other loopback address", {{"com::server::url", "http://127.1.2.3/"}}, false},
      {"localhost", {{"com::server::url", "http://LocalHost:80/x/"}}, false},
      {"IPv6 loopback", {{"com::server::url", "http://[::1]:8080/"}}, false},
      {"loopback with user information", {{"com::server::url", "http://corvex.example@127.0.0.1/"}}, false},
      {"default from the server name", {{"com::server::name", "corvex.example"}}, false},
      {"nothing configured", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made before the load to catch what it logs, and anew for each case so that an earlier
    // warning is not counted.
    LogCapture log;
    home_.loadConfig(c.entries);
    EXPECT_EQ(c.warned, log.contains(warning)) << log.text();
  }
}

TEST_F(ConfigTest, WarningShowsTheUrlWithoutItsUserInformation) {
  LogCapture log;
  // The password holds a slash, so a cut at the first slash would take "w123:pa" for host and port
  // and show part of the secret.
  home_.loadConfig({{"com::server::url", "http://w123:pa/ss-7781@corvex.example:8080/velora"}});
  EXPECT_TRUE(log.contains("WARNING Config::loadConfigFile - Server URL <http://corvex.example:8080/velora/> is http"))
      << log.text();
  // Both ends of the user information are looked for, so that a partial removal fails too.
  EXPECT_FALSE(log.contains("7781")) << log.text();
  EXPECT_FALSE(log.contains("w123")) << log.text();
}

}  // namespace
}  // namespace config
}  // namespace VLR
