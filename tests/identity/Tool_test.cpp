// The workstation record, its description file and the validation of the library versions.
#include "identity/Tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "api/VELORA.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "framework/InternalAccess.h"
#include "platform/Config.h"
#include "platform/HttpComManager.h"
#include "platform/Log.h"
#include "platform/UtilityKit.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "sitebook/StandIns.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/StandInServer.h"
#include "support/VeloraHome.h"
#include "support/XmlRecords.h"

namespace VLR {
namespace {

using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::PreviousGeneration;
using testing::StandInServer;
using testing::TempDir;
using testing::VeloraHome;

const char* const kService = "S05Action.do";

std::string exported(Tool& tool) { return testing::exportedXml(tool); }

// The version file's library lines as the libraries in use give them.
std::string libraryLines(bool withPrevious) {
  // One "code|major.minor" line per library, each closed by CRLF. The numbers come from the live
  // getters, so a version bump needs no edit here. The order matters, because several tests
  // compare the whole file byte for byte.
  std::string lines = getDllCode() + "|" + getDllMajorVersion() + "." + getDllMinorVersion() + "\r\n" +
                      com::getDllCode() + "|" + com::getDllMajorVersion() + "." + com::getDllMinorVersion() + "\r\n" +
                      config::getDllCode() + "|" + config::getDllMajorVersion() + "." + config::getDllMinorVersion() +
                      "\r\n" + tools::getDllCode() + "|" + tools::getDllMajorVersion() + "." +
                      tools::getDllMinorVersion() + "\r\n" + log::getDllCode() + "|" + log::getDllMajorVersion() + "." +
                      log::getDllMinorVersion() + "\r\n";
  // The previous generation's line goes last, after the five libraries. Its version splits at the
  // first dot: "1.1.0" is major "1" and minor "1.0", which is how the request sends it.
  if (withPrevious) lines += "006|1.1.0\r\n";
  return lines;
}

// LEVEL sits inside CODE while DATE is a sibling of CODE. The default date is the one that tests
// expect back from getDllVersionDate() and on the second line of the version file.
std::string verdict(const std::string& code, const std::string& level, const std::string& date = "2024-05-02") {
  return "<RETOUR><CODE valeur=\"" + code + "\"><COMMENT>c</COMMENT><LEVEL>" + level + "</LEVEL></CODE><DATE>" + date +
         "</DATE></RETOUR>";
}

// A complete server reply, approving by default. The minor part may itself hold a dot: answer("5",
// "0.0") stands for version 5.0.0.
std::string answer(const std::string& major, const std::string& minor, const std::string& code = "000000",
                   const std::string& level = "I") {
  return "<VELORA>" + verdict(code, level) + "<VERSION majeure=\"" + major + "\" mineure=\"" + minor +
         "\"/><HYBRID>N</HYBRID></VELORA>";
}

TEST(ToolRecord, ConstructionDumpAndBrand) {
  Tool fresh;
  EXPECT_EQ(fresh.getState(), NOT_INITIALIZED);
  EXPECT_EQ(fresh.getCode(), "x");
  EXPECT_EQ(fresh.isVeloraHybrid(), NO);
  // The whole text is pinned, line ends included: the state is followed by LF and then CRLF, the
  // other labels start after a CRLF. Fields never set print as nothing after their label, while
  // the code prints its default "x".
  EXPECT_EQ(fresh.dump(),
            "\r\nState: 5\n\r\nCode: x\r\nSerial Number: \r\nMajor Version: \r\nMinor Version: \r\nCD Comment: "
            "\r\nMajor DLL Version: \r\nMinor DLL Version: \r\nDLL Version Date: ");

  // A record built from values is INITIALIZED at once, without any loading. The arguments are
  // code, serial number, major version, minor version and CD comment, all strings, so a swapped
  // pair would still compile.
  Tool station("02", "SN1", "4", "2", "CD 12");
  EXPECT_EQ(station.getState(), INITIALIZED);
  EXPECT_EQ(station.getSerialNb(), "SN1");
  EXPECT_EQ(station.getCdComment(), "CD 12");
  EXPECT_EQ(station.getMajorVersion() + "." + station.getMinorVersion(), "4.2");

  // Codes must match exactly: "1" and " 01" find no brand although "01" does. An unknown code
  // gives an empty string, not a null pointer.
  const struct {
    const char* code;
    const char* brand;
  } brands[] = {{"01", "ZB"}, {"02", "ZD"}, {"04", "ZD"}, {"06", "ZD"}, {"1", ""},
                {"07", ""},   {" 01", ""},  {"", ""},     {"x", ""}};
  // The same record is reused for every row, which shows that the brand follows the current code
  // and is not fixed at construction.
  for (const auto& b : brands) {
    station.setCode(b.code);
    ASSERT_NE(station.getBrand(), nullptr) << b.code;
    EXPECT_STREQ(station.getBrand(), b.brand) << b.code;
  }
}

// Writing is refused with the same result whether or not a path is given, and the refusal comes
// without creating the file.
TEST(ToolRecord, NeverWritesTheDescription) {
  TempDir dir;
  Tool tool;
  EXPECT_EQ(InternalAccess::writeToFile(tool, dir.file("outil.xml")), NOT_RELEVENT);
  EXPECT_EQ(InternalAccess::writeToFile(tool, ""), NOT_RELEVENT);
  EXPECT_FALSE(std::filesystem::exists(dir.file("outil.xml")));
}

TEST(ToolRecord, ExportsItsElement) {
  Tool fresh;
  // Empty values keep their place in the output: the elements are self-closed and the attributes
  // stay present with an empty value, so a reader finds the same structure for a blank record as
  // for a filled one.
  EXPECT_EQ(exported(fresh),
            "<ROOT><OUTIL code=\"x\"><NUM_SERIE/><VERSION majeure=\"\" mineure=\"\"/><CD/>"
            "<VELORA hybridation=\"no\"><VERSION majeure=\"\" mineure=\"\"/><DISTRIBUTION>RA/RI</DISTRIBUTION>"
            "</VELORA></OUTIL></ROOT>");
  Tool station("01", "S&N", "4", "2", "CD");
  // The ampersand of "S&N" has to come out as "&amp;", otherwise the exported XML would not be
  // well formed.
  EXPECT_THAT(exported(station), HasSubstr("<OUTIL code=\"01\"><NUM_SERIE>S&amp;N</NUM_SERIE>"
                                           "<VERSION majeure=\"4\" mineure=\"2\"/><CD>CD</CD>"));

  LogCapture log;
  // A null document must give FAILED and a logged error. The record itself is valid here, so the
  // missing document is the sole cause.
  DOMDocument* noDocument = nullptr;
  DOMElement* elem = nullptr;
  EXPECT_EQ(InternalAccess::exportToXml(station, elem, noDocument), FAILED);
  EXPECT_TRUE(log.contains("ERROR Tool::exportToXml - Failed to create <OUTIL> node"));
}

// The inner block bounds the life of the PreviousGeneration object. Records made inside it are
// hybrid, and the last check needs that object to be destroyed first, so the closing brace is part
// of the test.
TEST(ToolRecord, HybridFlagFollowsThePreviousGeneration) {
  Tool before;
  EXPECT_EQ(before.isVeloraHybrid(), NO);
  {
    PreviousGeneration previous;
    ASSERT_TRUE(previous.loaded());
    Tool fresh;
    Tool station("01", "", "", "", "");
    EXPECT_EQ(fresh.isVeloraHybrid(), YES);
    EXPECT_EQ(station.isVeloraHybrid(), YES);
    EXPECT_THAT(exported(fresh), HasSubstr("<VELORA hybridation=\"yes\">"));
    // Assignment overwrites the NO that this record got at construction. The YES it takes over
    // must outlive the block, while a record made after the block gets NO again.
    before = fresh;
  }
  // The flag is fixed when the record is made; copies carry it.
  EXPECT_EQ(before.isVeloraHybrid(), YES);
  EXPECT_EQ(Tool().isVeloraHybrid(), NO);
}

// Fixture for reading the description file. Despite its name, the tool::directory parameter holds
// the full path of a file here. The members are built before SetUp() runs, so the record exists
// before the configuration is loaded.
class ToolDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override { home_.loadConfig({{"tool::directory", home_.file("outil.xml")}}); }

  // Replaces the description and loads it through the configured path, which is what the empty
  // path argument selects. It can be called repeatedly on the same record, so state left by an
  // earlier call stays visible to the next one.
  long load(const std::string& content) {
    TempDir::write(home_.file("outil.xml"), content);
    return InternalAccess::loadFromFile(tool_, "");
  }

  VeloraHome home_;
  LogCapture log_;
  Tool tool_;
};

TEST_F(ToolDescriptionTest, LoadsTheDescription) {
  // The byte E9 is a single accented letter in ISO-8859-1, and the getter must return that same
  // single byte, not its two-byte UTF-8 form. In the literal the hex escape ends at "<", which is
  // no hex digit; a letter from a to f placed there would be swallowed by it.
  ASSERT_EQ(load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><OUTIL code=\"01\"><NUM_SERIE>SN\xe9</NUM_SERIE>"
                 "<VERSION majeure=\"4\" mineure=\"2\"/><CD>CD 12</CD></OUTIL>"),
            OK);
  EXPECT_EQ(tool_.getState(), INITIALIZED);
  EXPECT_EQ(tool_.getCode(), "01");
  EXPECT_EQ(tool_.getSerialNb(), "SN\xe9");
  EXPECT_EQ(tool_.getMajorVersion(), "4");
  EXPECT_EQ(tool_.getMinorVersion(), "2");
  EXPECT_EQ(tool_.getCdComment(), "CD 12");
  EXPECT_STREQ(tool_.getBrand(), "ZB");
  EXPECT_TRUE(log_.contains("INFORMATION Tool::importFromXml - Tool VERSION = <4.2>"));
}

// An incomplete description still loads: the result is OK and the record becomes INITIALIZED. An
// empty NUM_SERIE counts as missing, so the old serial number survives, just as the minor version
// and CD comment do. Only the major version, present as "5", is replaced.
TEST_F(ToolDescriptionTest, MissingItemsKeepTheirFields) {
  tool_.setSerialNb("old serial");
  tool_.setMinorVersion("old minor");
  tool_.setCdComment("old cd");
  ASSERT_EQ(load("<OUTIL><NUM_SERIE/><VERSION majeure=\"5\"/></OUTIL>"), OK);
  EXPECT_EQ(tool_.getState(), INITIALIZED);
  EXPECT_EQ(tool_.getCode(), "x");
  EXPECT_EQ(tool_.getSerialNb(), "old serial");
  EXPECT_EQ(tool_.getMajorVersion(), "5");
  EXPECT_EQ(tool_.getMinorVersion(), "old minor");
  EXPECT_EQ(tool_.getCdComment(), "old cd");
  // The missing code and serial number are logged as errors, the missing minor version and CD as
  // warnings. None of the four changes the return value.
  for (const char* message : {"ERROR Tool::importFromXml - Failed to obtain Tool code",
                              "ERROR Tool::importFromXml - Failed to retrieve NUM_SERIE node value",
                              "WARNING Tool::importFromXml - Failed to retrieve mineure attribute",
                              "WARNING Tool::importFromXml - Failed to retrieve CD node"}) {
    EXPECT_TRUE(log_.contains(message)) << message;
  }
}

TEST_F(ToolDescriptionTest, UnreadableDescriptionsLeaveTheRecord) {
  // Each row must be rejected as a whole. In the entity row this means that nothing the entity
  // refers to reaches the record: the code stays "x".
  const struct {
    const char* name;
    const char* content;
    long rc;
    const char* message;
  } cases[] = {
      {"empty", "", ERROR_XML_PARSE, "Error parsing input XML data stream to a DOM document"},
      {"not XML", "code=01", ERROR_XML_PARSE, "Error parsing input XML data stream to a DOM document"},
      {"entity", "<!DOCTYPE OUTIL [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><OUTIL code=\"&e;\"/>", ERROR_XML_PARSE,
       "Error parsing input XML data stream to a DOM document"},
  };
  // One record goes through all rows, so a row that altered it would also show up in the rows
  // after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.content), c.rc);
    EXPECT_TRUE(log_.contains(c.message));
    EXPECT_EQ(tool_.getState(), NOT_INITIALIZED);
    EXPECT_EQ(tool_.getCode(), "x");
  }

  // An explicit path that cannot be opened and a parameter that is not configured are separate
  // failures with separate codes. The configuration is emptied between the two calls, because the
  // second needs tool::directory to be absent.
  EXPECT_EQ(InternalAccess::loadFromFile(tool_, home_.file("missing.xml")), ERROR_FILE_OPENING);
  EXPECT_TRUE(log_.contains("ERROR Tool::loadFromFile - Error opening file " + home_.file("missing.xml")));
  home_.loadConfig({});
  EXPECT_EQ(InternalAccess::loadFromFile(tool_, ""), ERROR_CONFIG);
  EXPECT_TRUE(log_.contains("ERROR Tool::loadFromFile - Error reading <tool::directory> parameter"));
  EXPECT_EQ(tool_.getState(), NOT_INITIALIZED);
}

// Occurrences of text in the log.
std::size_t occurrences(const std::string& log, const std::string& text) {
  std::size_t count = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa". A search past the end returns npos, which ends the loop.
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

TEST_F(ToolDescriptionTest, DescriptionIsReadAgainOnlyWhenItChanges) {
  const std::string path = home_.file("outil.xml");
  TempDir::write(path, "<OUTIL code=\"01\"><NUM_SERIE>SN1</NUM_SERIE></OUTIL>");
  // Last written well before it is read, as a workstation's description is.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  FaultInjectionEnv env;
  Tool first;
  ASSERT_EQ(InternalAccess::loadFromFile(first, ""), OK);
  // Baseline for the comparisons below: the count after the first real reading. An equal count
  // later means that the file content was not fetched again.
  const int reads = env.calls(FaultInjectionEnv::Op::Read);

  // A separate record is used on purpose. It gets its values without a read, so what was read
  // earlier is kept outside the individual record.
  Tool second;
  ASSERT_EQ(InternalAccess::loadFromFile(second, ""), OK);
  EXPECT_EQ(env.calls(FaultInjectionEnv::Op::Read), reads);
  EXPECT_EQ(second.getSerialNb(), "SN1");
  EXPECT_EQ(second.getState(), INITIALIZED);
  // The messages are those of a reading.
  EXPECT_EQ(occurrences(log_.text(), "INFORMATION Tool::importFromXml - Tool SERIAL_NB = <SN1>"), 2u);
  // The size is that of the XML written above: 17 characters for the opening OUTIL tag, 11 for the
  // opening NUM_SERIE tag, 3 for "SN1", then 12 and 8 for the closing tags, 51 in all. Editing
  // that text means updating this number.
  EXPECT_EQ(occurrences(log_.text(), "DEBUG Tool::loadFromFile - File <" + path + "> size: 51"), 2u);

  // The new content is one byte longer, 52 instead of 51, and its write time is about an hour
  // later than the one set above, so the file differs in both size and time.
  TempDir::write(path, "<OUTIL code=\"02\"><NUM_SERIE>SN22</NUM_SERIE></OUTIL>");
  Tool third;
  ASSERT_EQ(InternalAccess::loadFromFile(third, ""), OK);
  EXPECT_GT(env.calls(FaultInjectionEnv::Op::Read), reads);
  EXPECT_EQ(third.getSerialNb(), "SN22");
  EXPECT_EQ(third.getCode(), "02");
}

TEST_F(ToolDescriptionTest, ConfiguredPathFollowsTheDrivePrefix) {
  TempDir drive;
  TempDir::write(drive.file("station/outil.xml"), "<OUTIL code=\"03\"/>");
  // The configured path is relative here and is found under velora::drive. The drive stays
  // configured for the second load below, where the caller's own path must not receive the prefix.
  home_.loadConfig({{"velora::drive", drive.path()}, {"tool::directory", "station/outil.xml"}});
  ASSERT_EQ(InternalAccess::loadFromFile(tool_, ""), OK);
  EXPECT_EQ(tool_.getCode(), "03");
  // A path given by the caller is used as it stands.
  TempDir::write(home_.file("other.xml"), "<OUTIL code=\"04\"/>");
  ASSERT_EQ(InternalAccess::loadFromFile(tool_, home_.file("other.xml")), OK);
  EXPECT_EQ(tool_.getCode(), "04");
}

// Fixture for validating the library versions against the stored file and the server. The info
// directory is created up front because the version file lives in it. Tests pass connection_ when
// the server may be asked, and a null pointer when an answer must come from the file alone.
class ToolVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configure({});
    std::filesystem::create_directories(home_.file("info"));
  }

  void configure(ConfigEntries entries) {
    entries.push_back({"com::server::url", server_.baseUrl()});
    home_.loadConfig(entries);
    connection_ = com::HttpComManager::getConnection();
    ASSERT_NE(connection_, nullptr);
  }

  std::string versionFile() const { return home_.file("info/VELORA_VERSION.info"); }
  void writeVersionFile(const std::string& content) const { TempDir::write(versionFile(), content); }
  std::string readVersionFile() const { return TempDir::read(versionFile()); }
  std::vector<StandInServer::Request> posts() const { return server_.requests(kService); }

  VeloraHome home_;
  LogCapture log_;
  StandInServer server_;
  // Borrowed from HttpComManager: the fixture never deletes it and just replaces the pointer in
  // configure().
  com::HttpConnection* connection_ = nullptr;
};

TEST_F(ToolVersionTest, FirstUseAsksTheServerAndStoresTheApproval) {
  server_.answer(kService, answer("5", "0.0"));
  Tool tool;
  Error error;
  ASSERT_EQ(tool.loadDllVersion(connection_, error), OK);
  EXPECT_EQ(error.getCode(), "000000");
  EXPECT_EQ(error.getLevel(), "I");
  EXPECT_EQ(tool.getMajorDllVersion(), "5");
  EXPECT_EQ(tool.getMinorDllVersion(), "0.0");
  EXPECT_EQ(tool.getDllVersionDate(), "2024-05-02");
  EXPECT_TRUE(log_.contains("WARNING Tool::checkDllVersion - File <" + versionFile() + "> does not exits"));

  const std::string content = readVersionFile();
  // Layout of the stored approval: hybrid letter and approved version, then the date of the
  // verdict, then the library lines, all ended by CRLF.
  EXPECT_EQ(content, "N|5.0.0\r\n2024-05-02\r\n" + libraryLines(false));
  // The expected lines above come from the getters, so this literal is what pins the library's own
  // code and version.
  EXPECT_THAT(content, HasSubstr("\r\n001|5.0.0\r\n"));

  ASSERT_EQ(posts().size(), 1u);
  const std::string request = posts()[0].body;
  EXPECT_THAT(request, HasSubstr("<VELORA><DLLS><DLL><CODE_DLL>001</CODE_DLL><VERSION majeure=\"5\" mineure=\"0.0\"/>"
                                 "</DLL><DLL><CODE_DLL>" +
                                 com::getDllCode() + "</CODE_DLL>"));
  tools::XmlParser parser;
  ASSERT_EQ(parser.parse(request), OK);
  std::vector<DOMElement*> dlls;
  // Five entries, one for each line of libraryLines(false). The previous generation is not loaded
  // here and must not be listed.
  tools::XmlTools::getElementListByTagName(parser.getRootElement(), "DLL", dlls);
  EXPECT_EQ(dlls.size(), 5u);
}

TEST_F(ToolVersionTest, MatchingFileApprovesWithoutTheServer) {
  // A dotted minor version reads back whole.
  writeVersionFile("N|6.7.1\r\n2024-05-02\r\n" + libraryLines(false));
  Tool tool;
  Error error;
  // The null connection shows that the file alone is enough. Its approved version, 6.7.1, differs
  // from the 5.0.0 of the library line, so the first line is taken as stored and not compared with
  // the library. It splits at the first dot into "6" and "7.1".
  EXPECT_EQ(tool.loadDllVersion(nullptr, error), OK);
  EXPECT_EQ(error.getCode(), "000000");
  EXPECT_EQ(error.getLevel(), "I");
  EXPECT_EQ(tool.getMajorDllVersion(), "6");
  EXPECT_EQ(tool.getMinorDllVersion(), "7.1");
  EXPECT_EQ(tool.getDllVersionDate(), "2024-05-02");
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(log_.contains("VELORA validated successfully: version 6.7.1 , hybrid: NO"));

  // A copy made afterwards carries the approval, the hybrid flag and the state.
  const Tool copy(tool);
  EXPECT_EQ(copy.getMinorDllVersion(), "7.1");
  EXPECT_EQ(copy.getDllVersionDate(), "2024-05-02");
  EXPECT_EQ(copy.isVeloraHybrid(), NO);
  // Approving the versions does not initialize the record: no description was loaded, so the state
  // is still NOT_INITIALIZED.
  EXPECT_EQ(copy.getState(), NOT_INITIALIZED);
}

TEST_F(ToolVersionTest, FilesThatNoLongerMatchSendTheVersions) {
  const std::string lines = libraryLines(false);
  // The complete line with its CRLF, so that erasing it leaves no blank line behind and the
  // "library missing" row differs by that one library alone.
  const std::string config =
      config::getDllCode() + "|" + config::getDllMajorVersion() + "." + config::getDllMinorVersion() + "\r\n";
  std::string changed = lines;
  changed.replace(changed.find(config), config.size(), config::getDllCode() + "|9.9\r\n");
  std::string missing = lines;
  missing.erase(missing.find(config), config.size());
  // Each row spoils one thing in an otherwise plausible file. In the last one the five known
  // libraries all match, and it is the count, six lines against five, that gives the file away.
  const struct {
    const char* name;
    std::string content;
    std::string message;
  } cases[] = {
      {"empty", "", "Missing or corrupted data in file <" + versionFile() + ">"},
      {"no minor version", "N|5\r\n2024-05-02\r\n" + lines,
       "Missing or corrupted data in file <" + versionFile() + ">"},
      {"written with the previous generation", "Y|5.0.0\r\nd\r\n" + lines + "006|1.1.0\r\n",
       "Wrong hybrid VELORA indicator"},
      {"library replaced", "N|5.0.0\r\nd\r\n" + changed,
       "DLL <" + config::getDllCode() + "> " + config::getDllMajorVersion() + "." + config::getDllMinorVersion() +
           " version is not matching with the current configuration: 9.9"},
      {"library missing", "N|5.0.0\r\nd\r\n" + missing,
       "DLL <" + config::getDllCode() + "> version information is missing"},
      {"extra library", "N|5.0.0\r\nd\r\n" + lines + "099|1.0\r\n",
       "Number of DLL is not matching with the current configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeVersionFile(c.content);
    Tool tool;
    Error error;
    // A mismatch is a warning and leads on to the server. With no connection the call ends in
    // NO_CONNECTION, which proves that this step was reached.
    EXPECT_EQ(tool.loadDllVersion(nullptr, error), NO_CONNECTION);
    EXPECT_EQ(error.getCode(), "");
    EXPECT_TRUE(log_.contains("WARNING Tool::checkDllVersion - " + c.message)) << log_.text();
    EXPECT_TRUE(log_.contains("ERROR Tool::loadDllVersion - Connection is NULL"));
    // The version read from a rejected file must not stay in the record, and the file itself is
    // left untouched.
    EXPECT_EQ(tool.getMajorDllVersion(), "");
    EXPECT_EQ(readVersionFile(), c.content);
  }
}

TEST_F(ToolVersionTest, FailedExchangesLeaveTheFileAndNoApproval) {
  // The extra 099 line makes the check of the file fail, so every row really goes to the server.
  const std::string stored = "N|4.0.0\r\nold\r\n" + libraryLines(false) + "099|1.0\r\n";
  // The rows also fix the order in which a reply is taken apart: verdict, then version, then
  // hybrid flag. Without a verdict the major version stays empty, but without the hybrid flag it
  // is already "5". An approving verdict is dropped again when the rest of the reply is unusable,
  // hence the empty code in those rows.
  const struct {
    const char* name;
    std::string body;
    int status;
    long rc;
    const char* code;  // what the verdict holds afterwards
    const char* message;
    const char* major;  // what the record holds afterwards
  } cases[] = {
      {"refused", answer("5", "0.0", "MSD882", "E"), 200, FAILED, "MSD882", "Error validating VELORA version", ""},
      {"no version", "<VELORA>" + verdict("000000", "I") + "<HYBRID>N</HYBRID></VELORA>", 200, ERROR_XML_PARSE, "",
       "Failed to retrieve <VERSION> node", ""},
      {"no hybrid", "<VELORA>" + verdict("000000", "I") + "<VERSION majeure=\"5\" mineure=\"0.0\"/></VELORA>", 200,
       ERROR_XML_PARSE, "", "Failed to retrieve <HYBRID> node", "5"},
      {"no major", "<VELORA>" + verdict("000000", "I") + "<VERSION mineure=\"0.0\"/><HYBRID/></VELORA>", 200, FAILED,
       "", "Error validating VELORA version returned by CORVEX", ""},
      {"no verdict", "<VELORA><VERSION majeure=\"5\" mineure=\"0.0\"/><HYBRID>N</HYBRID></VELORA>", 200,
       ERROR_XML_PARSE, "", "Failed to retrieve <RETOUR> node", ""},
      {"verdict not whole",
       "<VELORA><RETOUR><CODE valeur=\"000000\"><COMMENT/></CODE><DATE>d</DATE></RETOUR>"
       "<VERSION majeure=\"5\" mineure=\"0.0\"/><HYBRID>N</HYBRID></VELORA>",
       200, ERROR_XML_PARSE, "", "Failed to import Error object", ""},
      {"not XML", "<html>busy", 200, ERROR_XML_PARSE, "", "Error deserializing VELORA version: ERROR_XML_PARSE", ""},
      {"HTTP 503", "", 503, ERROR_HTTP_503, "", "Error sending request: ERROR_HTTP_503", ""},
      {"HTTP 401", "", 401, ERROR_HTTP_401, "", "Error sending request: ERROR_HTTP_401", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeVersionFile(stored);
    server_.answer(kService, c.body, c.status);
    Tool tool;
    Error error;
    // Both results are turned into names so that a failing row reports a readable constant instead
    // of a number.
    EXPECT_EQ(idefName(tool.loadDllVersion(connection_, error)), idefName(c.rc));
    EXPECT_EQ(error.getCode(), c.code);
    // A level remains only where a code does, which is the refused row with its "E".
    EXPECT_EQ(error.getLevel(), std::string(c.code).empty() ? "" : "E");
    EXPECT_EQ(tool.getMajorDllVersion(), c.major);
    EXPECT_TRUE(log_.contains(c.message)) << log_.text();
    EXPECT_EQ(readVersionFile(), stored);
  }
}

TEST_F(ToolVersionTest, RefusalKeepsTheVerdictDate) {
  server_.answer(kService, answer("5", "0.0", "MSD882", "E"));
  Tool tool;
  Error error;
  EXPECT_EQ(tool.loadDllVersion(connection_, error), FAILED);
  // The date comes from the verdict, so a refusal sets it too. A filled date is therefore no sign
  // of approval.
  EXPECT_EQ(tool.getDllVersionDate(), "2024-05-02");
  EXPECT_FALSE(std::filesystem::exists(versionFile()));
}

TEST_F(ToolVersionTest, WarningVerdictIsAnApproval) {
  // Level "W" approves just as "I" does, even with a code other than 000000: the result is OK and
  // the file is written.
  server_.answer(kService, answer("5", "1", "MSD100", "W"));
  Tool tool;
  Error error;
  EXPECT_EQ(tool.loadDllVersion(connection_, error), OK);
  EXPECT_EQ(error.getLevel(), "W");
  EXPECT_EQ(readVersionFile(), "N|5.1\r\n2024-05-02\r\n" + libraryLines(false));
}

TEST_F(ToolVersionTest, SilentServerTimesOut) {
  configure({{"com::server::timeout", "1"}});
  StandInServer::Reply slow;
  slow.body = answer("5", "0.0");
  // The delay must stay well above the configured timeout. Otherwise the reply would arrive in
  // time, be approved and create the version file.
  slow.delayMs = 3000;
  server_.answer(kService, slow);
  Tool tool;
  Error error;
  EXPECT_EQ(tool.loadDllVersion(connection_, error), TIMEOUT);
  EXPECT_TRUE(log_.contains("Error sending request: TIMEOUT"));
  EXPECT_FALSE(std::filesystem::exists(versionFile()));
}

TEST_F(ToolVersionTest, InitDllVersionAlwaysAsksTheServer) {
  // This file would satisfy loadDllVersion() without any request. The single post counted below
  // shows that initDllVersion() does not settle for it, and the stored 5.0.0 gives way to the
  // 5.0.1 just approved.
  writeVersionFile("N|5.0.0\r\n2024-05-02\r\n" + libraryLines(false));
  server_.answer(kService, answer("5", "0.1"));
  Tool tool;
  Error error;
  EXPECT_EQ(tool.initDllVersion(connection_, error), OK);
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_EQ(tool.getMinorDllVersion(), "0.1");
  EXPECT_EQ(readVersionFile(), "N|5.0.1\r\n2024-05-02\r\n" + libraryLines(false));
}

// Before the configuration knows the data directory the version file has no place: nothing
// may land in the current directory instead.
TEST(ToolVersionUnconfigured, NothingIsWrittenBeforeTheDataDirectoryIsKnown) {
  VeloraHome home;
  TempDir cwd;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // The planted file matches the loaded libraries, so its content gives no reason to reject it.
  // Only its location does.
  TempDir::write("info/VELORA_VERSION.info", "N|5.0.0\r\n2024-05-02\r\n" + libraryLines(false));
  Tool tool;
  Error error;
  // A success code is set beforehand so that the empty code checked at the end proves it was
  // cleared.
  error.setCode("000000");
  const long init = tool.initDllVersion(nullptr, error);
  const long load = tool.loadDllVersion(nullptr, error);
  // Read before the directory is restored, since the path is relative. The working directory
  // belongs to the whole process, so it is put back before any check runs.
  const std::string stray = TempDir::read("info/VELORA_VERSION.info");
  std::filesystem::current_path(previous);
  EXPECT_EQ(init, NO_INITIALIZATION);
  EXPECT_EQ(load, NO_CONNECTION) << "a file in the current directory approves nothing";
  EXPECT_EQ(error.getCode(), "");
  EXPECT_EQ(stray, "N|5.0.0\r\n2024-05-02\r\n" + libraryLines(false)) << "left as it was";
}

// The stored approval covers the hybrid state as well: the letter becomes "Y" and the 006 line is
// added. Inside the block the file then suffices without a connection; after it the same file is
// rejected.
TEST_F(ToolVersionTest, PreviousGenerationIsPartOfTheApprovedSet) {
  server_.answer(kService, answer("5", "0.0"));
  {
    PreviousGeneration previous;
    ASSERT_TRUE(previous.loaded());
    Tool tool;
    Error error;
    ASSERT_EQ(tool.loadDllVersion(connection_, error), OK);
    EXPECT_EQ(readVersionFile(), "Y|5.0.0\r\n2024-05-02\r\n" + libraryLines(true));
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_THAT(posts()[0].body, HasSubstr("<DLL><CODE_DLL>006</CODE_DLL><VERSION majeure=\"1\" mineure=\"1.0\"/>"
                                           "</DLL></DLLS>"));
    EXPECT_EQ(tool.loadDllVersion(nullptr, error), OK);
    EXPECT_TRUE(log_.contains("VELORA validated successfully: version 5.0.0 , hybrid: YES"));
  }
  // Once the previous generation is gone, the stored set no longer holds.
  Tool tool;
  Error error;
  EXPECT_EQ(tool.loadDllVersion(nullptr, error), NO_CONNECTION);
  EXPECT_TRUE(log_.contains("WARNING Tool::checkDllVersion - Wrong hybrid VELORA indicator"));
}

TEST_F(ToolVersionTest, UnwritableFileDoesNotFailTheValidation) {
  FaultInjectionEnv env;
  // Fails the writes that concern the version file, as a full disk would. The approval still
  // stands and the record keeps its version; the cost is a warning, and no partly written file may
  // remain for a later check to read.
  env.failAlways(FaultInjectionEnv::Op::Write, std::errc::no_space_on_device, "VELORA_VERSION");
  server_.answer(kService, answer("5", "0.0"));
  Tool tool;
  Error error;
  EXPECT_EQ(tool.loadDllVersion(connection_, error), OK);
  EXPECT_EQ(tool.getMajorDllVersion(), "5");
  EXPECT_TRUE(log_.contains("WARNING Tool::loadDllVersion - Error saving VELORA version information"));
  EXPECT_FALSE(std::filesystem::exists(versionFile()));
}

}  // namespace
}  // namespace VLR
