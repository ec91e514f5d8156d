// The dealer-site record, its reading from the site library and its validation by the server.
#include "identity/Pdv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "framework/InternalAccess.h"
#include "platform/Config.h"
#include "platform/HttpComManager.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "sitebook/StandIns.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/StandInServer.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::ConfigEntries;
using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using testing::LogCapture;
using ::testing::Not;
using testing::SitebookData;
using testing::StandInServer;
using testing::TempDir;
using testing::VeloraHome;

const char* const kService = "S03Action.do";

// The site as the stand-in library reports it in most tests.
const SitebookData::Entries kSite = {
    {"1", "C0042"},       {"2", "FR"},        {"5", "12 rue des Lilas"}, {"6", "75011"},       {"7", "BP 7"},
    {"8", "Paris"},       {"10", "+33"},      {"11", "0102030405"},      {"12", "0102030406"}, {"13", "a@b.fr"},
    {"19", "2024-05-01"}, {"20", "10:42:07"}, {"version", "3.2"},
};

// The date matters to the callers: it becomes the second line of the version file once the verdict
// is accepted.
std::string verdict(const std::string& code, const std::string& level, const std::string& date = "2024-05-02") {
  return "<RETOUR><CODE valeur=\"" + code + "\"><COMMENT>c</COMMENT><LEVEL>" + level + "</LEVEL></CODE><DATE>" + date +
         "</DATE></RETOUR>";
}

// By default this is an acceptance, code 000000 at level I, dated 2024-05-02. The major and minor
// versions travel as two attributes and are joined with a dot only in the version file and the
// log.
std::string answer(const std::string& id, const std::string& major, const std::string& minor,
                   const std::string& code = "000000", const std::string& level = "I") {
  return "<VELORA><PDV><PASS><ID_PDV>" + id + "</ID_PDV><VERSION majeure=\"" + major + "\" mineure=\"" + minor +
         "\"/></PASS></PDV>" + verdict(code, level) + "</VELORA>";
}

// The text of the first element named tag in a frame; "" when absent or empty.
std::string elementText(const std::string& xml, const std::string& tag) {
  tools::XmlParser parser;
  // An unparsable frame and a missing element return marks of their own. A test that expects "" is
  // therefore met only by an element that was found and has no text.
  if (parser.parse(xml) != OK) return "<unparsable>";
  DOMElement* found = nullptr;
  if (tools::XmlTools::getElementByTagName(parser.getRootElement(), tag, found) != OK) return "<absent>";
  std::string text;
  tools::XmlTools::getElementValue(found, text);
  return text;
}

class PdvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The site data is in place before any record asks the library for it. Most tests rely on this
    // change moment, 2024-05-01 at 10:42:07.
    site_.write(kSite);
    configure({});
  }

  // Configures the library for the stand-ins, with the extra entries first (the first wins).
  void configure(ConfigEntries entries) {
    entries.push_back({"com::server::url", server_.baseUrl()});
    entries.push_back({"com::server::name", "srv"});
    entries.push_back({"pdv::path", testing::sitebookPath()});
    home_.loadConfig(entries);
    // Has to follow loadConfig(), because init() builds the path of the version file from
    // com::server::name. That path is static and stays in force for each Pdv created later.
    ASSERT_EQ(Pdv::init(), OK);
    // Fetched again after each load, so a test that calls configure() itself goes on with the
    // connection for its own settings.
    connection_ = com::HttpComManager::getConnection();
    ASSERT_NE(connection_, nullptr);
  }

  // The configured server name "srv" is the directory in the path. Another name would lead to
  // another file.
  std::string passFile() const { return home_.file("info/srv/PDV_VERSION.info"); }
  void writePassFile(const std::string& content) const { TempDir::write(passFile(), content); }
  std::string readPassFile() const { return TempDir::read(passFile()); }
  std::vector<StandInServer::Request> posts() const { return server_.requests(kService); }

  VeloraHome home_;
  LogCapture log_;
  StandInServer server_;
  SitebookData site_;
  // Borrowed from the manager; tests pass nullptr in its place to show that a path needs no
  // server.
  com::HttpConnection* connection_ = nullptr;
};

TEST(PdvRecord, ConstructionAccessorsAndDump) {
  Pdv empty;
  EXPECT_EQ(empty.getState(), NOT_INITIALIZED);
  EXPECT_EQ(empty.dump(), "\r\nState: 5\n\r\nID: \r\nMajor Version: \r\nMinor Version: ");

  Pdv site("P1", "3", "1");
  // Giving the identifier and both versions at construction is what makes the record INITIALIZED;
  // the empty one reports state 5.
  EXPECT_EQ(site.getState(), INITIALIZED);
  EXPECT_EQ(site.dump(), "\r\nState: 4\n\r\nID: P1\r\nMajor Version: 3\r\nMinor Version: 1");
  site.setUpdateDate("d");
  site.setUpdateTime("t");
  site.setId("P2");
  EXPECT_EQ(site.getId(), "P2");
  EXPECT_EQ(site.getUpdateDate(), "d");
  EXPECT_EQ(site.getUpdateTime(), "t");
  // The setters do not touch the state.
  EXPECT_EQ(site.getState(), INITIALIZED);
}

TEST(PdvRecord, ExportsItsElement) {
  // The minor version may hold a dot itself; it is exported whole as the attribute "1.2".
  Pdv site("P1", "3", "1.2");
  tools::XmlParser parser;
  ASSERT_EQ(parser.init("ROOT"), OK);
  DOMDocument* doc = parser.getDocument();
  DOMElement* root = parser.getRootElement();
  DOMElement* elem = nullptr;
  ASSERT_EQ(InternalAccess::exportToXml(site, elem, doc), OK);
  // The export only hands the element back through elem. The caller attaches it, here under ROOT;
  // without this step the written text would hold no PDV.
  ASSERT_EQ(tools::XmlTools::appendChild(elem, root), OK);
  std::string text;
  ASSERT_EQ(parser.write(text), OK);
  EXPECT_THAT(text, HasSubstr("<ROOT><PDV id=\"P1\"><VERSION majeure=\"3\" mineure=\"1.2\"/></PDV></ROOT>"));

  DOMDocument* noDocument = nullptr;
  elem = nullptr;
  LogCapture log;
  // The element is created through the document, so without one the export fails with a log entry
  // and the record is not changed.
  EXPECT_EQ(InternalAccess::exportToXml(site, elem, noDocument), FAILED);
  EXPECT_TRUE(log.contains("ERROR Pdv::exportToXml - Failed to add PDV node"));
}

// The name becomes a directory below info/, so it has to be a single plain path part. ".." would
// climb out of that directory and "a/b" would make two levels. A name that is not configured and
// one that is configured but empty end with the same code and different messages.
TEST(PdvInit, ServerNameFixesTheFileOrIsRefused) {
  const struct {
    const char* name;
    bool configured;
    long rc;
    const char* message;
  } cases[] = {
      {"srv", true, OK, ""},
      {"", false, ERROR_CONFIG, "WARNING Pdv::init - Error reading parameter com::server::name: NOT_FOUND"},
      {"", true, ERROR_CONFIG, "Invalid parameter com::server::name"},
      {"..", true, ERROR_CONFIG, "Invalid parameter com::server::name"},
      {"a/b", true, ERROR_CONFIG, "Invalid parameter com::server::name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VeloraHome home;
    LogCapture log;
    TempDir data;
    // Points the data directory at an empty one for this row, so what exists in it afterwards was
    // made by init().
    ConfigEntries entries = {{"velora::data", data.path()}};
    if (c.configured) entries.push_back({"com::server::name", c.name});
    home.loadConfig(entries);
    EXPECT_EQ(Pdv::init(), c.rc);
    if (c.rc == OK) {
      EXPECT_EQ(Pdv::getPassFile(), data.file("info/srv/PDV_VERSION.info"));
      EXPECT_TRUE(std::filesystem::is_directory(data.file("info/srv")));
    } else {
      // A refused name leaves the path at the bare directory "info/". storePass() cannot open that
      // as a file, which is how a record without a usable name goes on working without storing.
      EXPECT_EQ(Pdv::getPassFile(), data.file("info/"));
      EXPECT_TRUE(log.contains(c.message)) << log.text();
      EXPECT_FALSE(std::filesystem::exists(data.file("a")));
      // Nothing is created for a refused name, not even the info directory itself.
      EXPECT_FALSE(std::filesystem::exists(data.file("info")));
    }
  }
}

TEST_F(PdvTest, FirstUseSendsTheSiteAndStoresTheAnswer) {
  server_.answer(kService, answer("P1", "3", "1"));
  Pdv site;
  Error error;
  // With no version file the record goes the long way: the file check warns, the site values are
  // read from the library, the frame is posted, the answer is read and the result is stored.
  ASSERT_EQ(site.loadPass(connection_, error), OK);
  EXPECT_EQ(error.getCode(), "000000");
  EXPECT_EQ(error.getLevel(), "I");
  EXPECT_EQ(site.getId(), "P1");
  EXPECT_EQ(site.getMajorVersion(), "3");
  EXPECT_EQ(site.getMinorVersion(), "1");
  EXPECT_EQ(site.getState(), INITIALIZED);
  // The layout of the version file: identifier|major.minor, then the date of the verdict, then the
  // change date and time of the site joined by a colon. The third line is compared with the site
  // at the next load.
  EXPECT_EQ(readPassFile(), "P1|3.1\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n");

  ASSERT_EQ(posts().size(), 1u);
  // On first use the record has no identity, so ID_PDV and both version attributes are sent empty
  // and the server assigns them. The site's change time is not sent; only its date is.
  EXPECT_EQ(posts()[0].body,
            "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"no\" ?><VELORA><PDV><PASS><ID_PDV/>"
            "<VERSION majeure=\"\" mineure=\"\"/></PASS><CODE_CLIENT>C0042</CODE_CLIENT><CODE_PAYS>FR</CODE_PAYS>"
            "<ADRESSE><ADRESSE_POSTALE>12 rue des Lilas</ADRESSE_POSTALE><VILLE>Paris</VILLE>"
            "<CODE_POSTAL>75011</CODE_POSTAL><BP>BP 7</BP></ADRESSE><PREFIXE_TEL>+33</PREFIXE_TEL>"
            "<TELEPHONE>0102030405</TELEPHONE><FAX>0102030406</FAX><MAIL>a@b.fr</MAIL><DATE>2024-05-01</DATE>"
            "</PDV></VELORA>");
  EXPECT_TRUE(log_.contains("WARNING Pdv::checkPass - File <" + passFile() + "> does not exist"));
  EXPECT_TRUE(log_.contains("INFORMATION Pdv::loadPass - Using Sitebook API version: 3.2"));
  EXPECT_TRUE(log_.contains("INFORMATION Pdv::loadPdvInfo - INFO_VILLE = <Paris>"));
  EXPECT_TRUE(log_.contains("PDV info loaded successfully: ID=<P1>, version=<3.1>"));
}

TEST_F(PdvTest, UnchangedSiteIsValidatedByTheFileWithoutTheServer) {
  // The change time holds ":" itself and still reads back whole.
  writePassFile("P1|3.1.4\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n");
  Pdv site;
  Error error;
  error.setCode("stale");
  // The null connection shows that the stored change moment alone decides: it equals the one from
  // the library, so no exchange is needed.
  EXPECT_EQ(site.loadPass(nullptr, error), OK);
  EXPECT_EQ(error.getCode(), "000000");
  EXPECT_EQ(error.getLevel(), "I");
  EXPECT_EQ(site.getId(), "P1");
  EXPECT_EQ(site.getMajorVersion(), "3");
  // The version is split at the first dot only, so 3.1.4 gives major 3 and minor 1.4.
  EXPECT_EQ(site.getMinorVersion(), "1.4");
  EXPECT_EQ(site.getUpdateDate(), "2024-05-01");
  // The third line is split at its first colon: 2024-05-01 before it and 10:42:07 after it, with
  // the later colons kept in the time.
  EXPECT_EQ(site.getUpdateTime(), "10:42:07");
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(log_.contains("PDV<P1> version validated successfully: 3.1.4"));
}

TEST_F(PdvTest, ChangedSiteIsSentWithItsStoredIdentity) {
  // The file is whole, but its change moment, 2024-04-30 at 09:00:00, differs from the site's
  // 2024-05-01 at 10:42:07. That difference alone sends the site to the server.
  writePassFile("P1|3.1\r\n2024-05-02\r\n2024-04-30:09:00:00\r\n");
  server_.answer(kService, answer("P1", "3", "2"));
  Pdv site;
  Error error;
  ASSERT_EQ(site.loadPass(connection_, error), OK);
  EXPECT_TRUE(log_.contains("File Sitebook.xml has been updated on 2024-05-01:10:42:07"));
  // The record takes the new moment from the library and not the one in the file. Otherwise the
  // rewritten file would be out of date again at the next load.
  EXPECT_EQ(site.getUpdateDate(), "2024-05-01");
  EXPECT_EQ(site.getUpdateTime(), "10:42:07");
  ASSERT_EQ(posts().size(), 1u);
  // The identity read from the file goes into the request, so the server can recognise a known
  // site and does not see a first use with empty fields.
  EXPECT_THAT(posts()[0].body, HasSubstr("<ID_PDV>P1</ID_PDV><VERSION majeure=\"3\" mineure=\"1\"/>"));
  EXPECT_EQ(readPassFile(), "P1|3.2\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n");
}

TEST_F(PdvTest, DamagedFilesSendTheSiteToTheServer) {
  // Each row lacks one part that the check needs. "P1|3" has no dot and so no minor version; the
  // last two rows end before the second or the third line.
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"empty", ""},
      {"no minor version", "P1|3\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n"},
      {"no identifier", "|3.1\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n"},
      {"no server date", "P1|3.1\r\n"},
      {"no change date", "P1|3.1\r\n2024-05-02\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writePassFile(c.content);
    Pdv site;
    Error error;
    // With a null connection the load can succeed only through the file. NO_CONNECTION therefore
    // shows that the damaged file was not accepted and the server was wanted.
    EXPECT_EQ(site.loadPass(nullptr, error), NO_CONNECTION);
    EXPECT_EQ(error.getCode(), "");
    EXPECT_TRUE(log_.contains("WARNING Pdv::checkPass - Inconsistent file <" + passFile() + ">"));
    EXPECT_TRUE(log_.contains("ERROR Pdv::loadPass - Connection is NULL"));
    // The damaged file is left as it was; a replacement is written only after an accepted answer.
    EXPECT_EQ(readPassFile(), c.content);
  }
}

TEST_F(PdvTest, FailedExchangesLeaveTheFileAndNoAcceptance) {
  // The stored change moment is older than the site's, so each row gets past the file check and
  // reaches the server.
  const std::string stored = "P1|3.1\r\n2024-05-02\r\n2024-04-30:09:00\r\n";
  // This answer names another site and version, P9 with 4.0. Without a verdict they must not reach
  // the file.
  const std::string noVerdict =
      "<VELORA><PDV><PASS><ID_PDV>P9</ID_PDV><VERSION majeure=\"4\" mineure=\"0\"/>"
      "</PASS></PDV></VELORA>";
  // Only the refused row leaves a code in the verdict, because there the server did say no. In
  // several other rows the server's own verdict is 000000 while the site data is incomplete; the
  // record clears it, so a caller that looks only at the code does not mistake the failure for an
  // acceptance.
  const struct {
    const char* name;
    std::string body;
    int status;
    long rc;
    const char* code;  // what the verdict holds afterwards
    const char* message;
  } cases[] = {
      {"refused", answer("P1", "3", "1", "MSS060", "E"), 200, FAILED, "MSS060", "Error validating PDV information"},
      {"no identifier", answer("", "3", "1"), 200, FAILED, "", "Error validating PDV version returned by CORVEX"},
      {"no minor",
       "<VELORA><PDV><PASS><ID_PDV>P1</ID_PDV><VERSION majeure=\"3\"/></PASS></PDV>" + verdict("000000", "I") +
           "</VELORA>",
       200, FAILED, "", "Failed to retrieve 'mineure' attribute"},
      {"no PDV", "<VELORA>" + verdict("000000", "I") + "</VELORA>", 200, FAILED, "", "Failed to retrieve <PDV> node"},
      {"no PASS", "<VELORA><PDV/>" + verdict("000000", "I") + "</VELORA>", 200, FAILED, "",
       "Failed to retrieve <PASS> node"},
      {"no ID_PDV", "<VELORA><PDV><PASS/></PDV>" + verdict("000000", "I") + "</VELORA>", 200, FAILED, "",
       "Failed to retrieve <ID_PDV> node"},
      {"no VERSION", "<VELORA><PDV><PASS><ID_PDV>P1</ID_PDV></PASS></PDV>" + verdict("000000", "I") + "</VELORA>", 200,
       FAILED, "", "Failed to retrieve <VERSION> node"},
      {"no verdict", noVerdict, 200, FAILED, "", "Failed to retrieve <RETOUR> node"},
      {"verdict not whole",
       "<VELORA><PDV><PASS><ID_PDV>P1</ID_PDV><VERSION majeure=\"3\" mineure=\"1\"/></PASS></PDV>"
       "<RETOUR><CODE valeur=\"000000\"><COMMENT>c</COMMENT></CODE><DATE>d</DATE></RETOUR></VELORA>",
       200, FAILED, "", "Failed to import Error object"},
      {"not XML", "Service unavailable", 200, FAILED, "", "Error parsing input XML data stream to a DOM document"},
      {"HTTP 404", "<VELORA/>", 404, ERROR_HTTP_404, "", "Error sending request:ERROR_HTTP_404"},
      {"HTTP 500", "<VELORA/>", 500, ERROR_HTTP_500, "", "Error sending request:ERROR_HTTP_500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writePassFile(stored);
    server_.answer(kService, c.body, c.status);
    Pdv site;
    Error error;
    // Compared by name, so a failing row prints the names of the two codes and not just numbers.
    EXPECT_EQ(idefName(site.loadPass(connection_, error)), idefName(c.rc));
    EXPECT_EQ(error.getCode(), c.code);
    // Follows the code: only the refused row has one, with level E, and the cleared verdicts have
    // an empty level too.
    EXPECT_EQ(error.getLevel(), std::string(c.code).empty() ? "" : "E");
    EXPECT_TRUE(log_.contains(c.message)) << log_.text();
    // No failed exchange touches the file, so the next load finds the same old moment and asks the
    // server again.
    EXPECT_EQ(readPassFile(), stored);
  }
}

TEST_F(PdvTest, WarningVerdictIsAnAcceptance) {
  // The level decides and not the code: MSS081 is not 000000, but at level W the answer is
  // accepted and stored like any other. The refused answer in the test of failed exchanges has
  // level E.
  server_.answer(kService, answer("P1", "3", "1", "MSS081", "W"));
  Pdv site;
  Error error;
  EXPECT_EQ(site.loadPass(connection_, error), OK);
  EXPECT_EQ(error.getCode(), "MSS081");
  EXPECT_EQ(error.getLevel(), "W");
  EXPECT_EQ(readPassFile(), "P1|3.1\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n");
}

TEST_F(PdvTest, SilentServerTimesOut) {
  // The reply is held back for 3000 ms, longer than this setting allows, so the wait ends before
  // the answer arrives.
  configure({{"com::server::timeout", "1"}});
  StandInServer::Reply slow;
  slow.body = answer("P1", "3", "1");
  slow.delayMs = 3000;
  server_.answer(kService, slow);
  Pdv site;
  Error error;
  EXPECT_EQ(site.loadPass(connection_, error), TIMEOUT);
  EXPECT_EQ(error.getCode(), "");
  EXPECT_TRUE(log_.contains("Error sending request:TIMEOUT"));
  // No answer was read, so nothing is stored, and the next load starts as a first use.
  EXPECT_FALSE(std::filesystem::exists(passFile()));
}

TEST_F(PdvTest, InitPassAlwaysAsksTheServer) {
  const std::string valid = "P1|3.1\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n";
  // This file matches the site exactly, and loadPass() would accept it without a request. The one
  // request counted below therefore comes from initPass() passing over the file.
  writePassFile(valid);
  server_.answer(kService, answer("P1", "3", "2"));
  Pdv site;
  Error error;
  EXPECT_EQ(site.initPass(connection_, error), OK);
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(readPassFile(), "P1|3.2\r\n2024-05-02\r\n2024-05-01:10:42:07\r\n");

  // A failed exchange leaves the file emptied, so the next check asks the server again.
  server_.answer(kService, "", 503);
  EXPECT_EQ(site.initPass(connection_, error), ERROR_HTTP_503);
  // This differs from loadPass(), which leaves the stored file untouched when the exchange fails.
  EXPECT_EQ(readPassFile(), "");
}

TEST_F(PdvTest, UnwritableFileDoesNotFailTheValidation) {
  FaultInjectionEnv env;
  // Only writes to paths containing PDV_VERSION fail, so other files are not affected by the
  // injected error.
  env.failAlways(FaultInjectionEnv::Op::Write, std::errc::no_space_on_device, "PDV_VERSION");
  server_.answer(kService, answer("P1", "3", "1"));
  Pdv site;
  Error error;
  // The server's acceptance is the result; storing it only saves a later request. A failed store
  // is therefore logged as a warning, and the identifier stays usable in the record.
  EXPECT_EQ(site.loadPass(connection_, error), OK);
  EXPECT_EQ(site.getId(), "P1");
  EXPECT_TRUE(log_.contains("WARNING Pdv::storePass - Error opening file <" + passFile() + "> for writing"));
  EXPECT_TRUE(log_.contains("WARNING Pdv::loadPass - Error saving PDV version information"));
  // A failed write leaves no partial file that a later load could read.
  EXPECT_FALSE(std::filesystem::exists(passFile()));
}

TEST_F(PdvTest, WithoutItsPathTheFileIsNeverWritten) {
  // Without com::server::name, init() reports ERROR_CONFIG and the path stays the bare "info/"
  // directory. The exchange itself does not depend on that name.
  home_.loadConfig({{"com::server::url", server_.baseUrl()}, {"pdv::path", testing::sitebookPath()}});
  EXPECT_EQ(Pdv::init(), ERROR_CONFIG);
  server_.answer(kService, answer("P1", "3", "1"));
  // Created after the configuration is loaded, so its counters start with the calls made by the
  // record.
  FaultInjectionEnv env;
  Pdv site;
  Error error;
  EXPECT_EQ(site.initPass(connection_, error), OK);
  EXPECT_EQ(site.getId(), "P1");
  EXPECT_TRUE(log_.contains("WARNING Pdv::storePass - Error opening file <" + home_.file("info/") + "> for writing"));
  // Neither a write nor a rename is attempted: the store gives up while opening the file, before
  // it could put anything in the directory's place.
  EXPECT_EQ(env.calls(FaultInjectionEnv::Op::Write), 0);
  EXPECT_EQ(env.calls(FaultInjectionEnv::Op::Rename), 0);
}

TEST_F(PdvTest, SiteValuesAreConvertedAndBoundedInLength) {
  // The longest value that still fits: 63 characters are sent whole, while the 64 characters of
  // the fax entry below are dropped and not cut short.
  const std::string longest(63, 'm');
  // Each entry tries one limit. The city arrives as UTF-8 and leaves in the single-byte set of the
  // frame. Entry 11 has a value, but its reading is made to fail with 7. Entry 1 is empty, and
  // entries 2 and 20 are missing.
  site_.write({
      {"8", "S\xc3\xa8te \xe2\x82\xac \xe4\xb8\xad"},  // "Sète € 中": the last has no single-byte form
      {"13", longest},
      {"12", std::string(64, 'f')},
      {"11", "0102030405"},
      {"fail.11", "7"},
      {"1", ""},
      {"19", "2024-05-01"},
  });
  server_.answer(kService, answer("P1", "3", "1"));
  Pdv site;
  Error error;
  ASSERT_EQ(site.loadPass(connection_, error), OK);
  ASSERT_EQ(posts().size(), 1u);
  const std::string request = posts()[0].body;
  // The two bytes c3 a8 become e8, the three bytes of the euro sign become 80, and the last
  // character turns into a question mark. The rest of the text is kept.
  EXPECT_EQ(elementText(request, "VILLE"), "S\xe8te \x80 ?");
  EXPECT_EQ(elementText(request, "MAIL"), longest);
  EXPECT_EQ(elementText(request, "FAX"), "");
  // When the reading fails, the value is not used even though the library holds one; the element
  // is sent empty.
  EXPECT_EQ(elementText(request, "TELEPHONE"), "");
  EXPECT_EQ(elementText(request, "CODE_CLIENT"), "");
  EXPECT_EQ(elementText(request, "CODE_PAYS"), "");
  // A value that is too long or empty counts as not retrieved and gives a warning. A failure code
  // from the library is an error and is logged with its number. Neither stops the load.
  EXPECT_TRUE(log_.contains("WARNING Pdv::loadPdvInfo - Failed to retrieve information: INFO_FAX"));
  EXPECT_TRUE(log_.contains("WARNING Pdv::loadPdvInfo - Failed to retrieve information: INFO_CODECLIENT"));
  EXPECT_TRUE(log_.contains("ERROR Pdv::loadPdvInfo - Error reading <INFO_TEL>: 7"));
  // Without a version text the library's version is unknown, which does not fail the load.
  EXPECT_TRUE(log_.contains("INFORMATION Pdv::loadPass - Using Sitebook API version: \n"));
  // Entry 20 is missing, so the change time is empty and the third line ends right after the
  // colon.
  EXPECT_EQ(readPassFile(), "P1|3.1\r\n2024-05-02\r\n2024-05-01:\r\n");
}

// The message of the log line that follows the first one holding text; "" without one.
std::string messageAfter(const std::string& log, const std::string& text) {
  // The first match counts, so the text has to be specific enough not to hit an entry from an
  // earlier row of the same test.
  const std::string::size_type found = log.find(text);
  if (found == std::string::npos) return "";
  const std::string::size_type next = log.find('\n', found);
  if (next == std::string::npos) return "";
  // If the log ends without another line break, the second find gives npos and the length becomes
  // very large; substr then stops at the end of the log, so the last line is still returned whole.
  const std::string line = log.substr(next + 1, log.find('\n', next + 1) - next - 1);
  // Drops level and origin up to the first " - ". A line such as "ERROR Pdv::loadPdvInfo - Reason:
  // x" gives "Reason: x".
  const std::string::size_type dash = line.find(" - ");
  return dash == std::string::npos ? "" : line.substr(dash + 3);
}

TEST_F(PdvTest, UnusableSiteLibraryFailsBeforeAnyExchange) {
  // The configured path is taken from the root: "no/such/Sitebook.dll" is looked for as
  // "/no/such/Sitebook.dll". Absolute paths of temporary files therefore lose their first
  // character with substr(1) before they are configured.
  const std::string root = "/";
  TempDir dir;
  // With enough bytes for a header, the loader gets as far as checking it and reports "invalid ELF
  // header", where a shorter file would be reported as too short.
  TempDir::write(dir.file("Sitebook.dll"), std::string(256, '#'));  // longer than an ELF header
  // The line after the failure gives the loader's reason.
  const struct {
    const char* name;
    ConfigEntries config;
    SitebookData::Entries data;
    std::string message;
    // Empty where no line with a loader's reason is expected: the library of the last row loads,
    // and only the session is refused.
    std::string reason;
  } cases[] = {
      {"empty path",
       {{"pdv::path", ""}},
       kSite,
       "ERROR Pdv::loadPdvInfo - Failed to load DLL </>",
       "Reason: /: cannot read file data: Is a directory"},
      {"missing library",
       {{"pdv::path", "no/such/Sitebook.dll"}},
       kSite,
       "Failed to load DLL </no/such/Sitebook.dll>",
       "Reason: /no/such/Sitebook.dll: cannot open shared object file: No such file or directory"},
      {"no library",
       {{"pdv::path", dir.file("Sitebook.dll").substr(1)}},
       kSite,
       "Failed to load DLL <" + dir.file("Sitebook.dll") + ">",
       "Reason: " + dir.file("Sitebook.dll") + ": invalid ELF header"},
      {"entry point missing",
       {{"pdv::path", testing::incompleteSitebookPath()}},
       kSite,
       "Failed to load DLL <" + root + testing::incompleteSitebookPath() + ">",
       "Reason: entry point(s) missing: readSitebookValue"},
      {"session refused", {}, {{"open", "5"}, {"19", "d"}}, "ERROR Pdv::loadPdvInfo - Unable to open session: 5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs for each row, so the path of the row before does not stay in force.
    configure(c.config);
    site_.write(c.data);
    Pdv site;
    Error error;
    // The verdict starts out as an acceptance. A load that fails before the exchange has to clear
    // it, or the caller would read 000000 after a failure.
    error.setCode("000000");
    error.setLevel("I");
    // The callers get the same code whether the library cannot be loaded, lacks an entry point or
    // refuses the session; only the log tells the cases apart.
    EXPECT_EQ(site.loadPass(connection_, error), ERROR_FILE_OPENING);
    EXPECT_EQ(error.getCode(), "");
    EXPECT_EQ(error.getLevel(), "");
    EXPECT_TRUE(log_.contains(c.message)) << log_.text();
    if (!c.reason.empty()) {
      EXPECT_EQ(messageAfter(log_.text(), c.message), c.reason);
    }
    EXPECT_TRUE(log_.contains("ERROR Pdv::loadPass - Failed to load Sitebook information"));
  }
  // Checked after the loop, so it covers each row: without site data no request goes out, although
  // the server was reachable.
  EXPECT_TRUE(posts().empty());
}

TEST_F(PdvTest, WithoutPathTheDefaultLibraryIsLookedForAtTheRoot) {
  // Replaces the fixture's configuration with one that has no pdv::path. The server name is kept,
  // since init() fails without it.
  home_.loadConfig({{"com::server::name", "srv"}});
  ASSERT_EQ(Pdv::init(), OK);
  Pdv site;
  Error error;
  // The default path is relative and gets the same leading slash as a configured one, so the load
  // fails where no library stands at that place.
  EXPECT_EQ(site.loadPass(connection_, error), ERROR_FILE_OPENING);
  EXPECT_TRUE(log_.contains(
      "WARNING Pdv::loadPdvInfo - Parameter <pdv::path> is not specified, defaulting to 'APP/COMMON/Sitebook.dll'"));
  EXPECT_TRUE(log_.contains("Failed to load DLL </APP/COMMON/Sitebook.dll>"));
}

TEST_F(PdvTest, SiteInformationIsReadOnceAfterItLoaded) {
  site_.write({{"open", "5"}});
  Pdv site;
  Error error;
  EXPECT_EQ(site.loadPass(connection_, error), ERROR_FILE_OPENING);

  // A failed load is tried again at the next call.
  site_.write(kSite);
  server_.answer(kService, answer("P1", "3", "1"));
  // The same record succeeds now, so the failure before was not remembered as a finished reading.
  ASSERT_EQ(site.loadPass(connection_, error), OK);
  ASSERT_EQ(posts().size(), 1u);

  // Once loaded, the values are those of the first reading, also when the library breaks.
  site_.write({{"open", "5"}});
  // The library would refuse a session and there is no connection, so this works only if the
  // record uses the values it already holds and the version file still matches them.
  EXPECT_EQ(site.loadPass(nullptr, error), OK);
  EXPECT_EQ(error.getCode(), "000000");
}

// The site library stays loaded while its file stays, and its values are read whole again when the
// site's change date or time moves.
TEST_F(PdvTest, SiteLibraryStaysLoadedAndIsReadAgainWhenTheSiteChanges) {
  TempDir scratch;
  const std::string loadsFile = scratch.file("loads");
  ::setenv("VELORA_SITEBOOK_LOADS", loadsFile.c_str(), 1);
  const auto loads = [&loadsFile] {
    const std::string text = TempDir::read(loadsFile);
    return std::count(text.begin(), text.end(), '\n');
  };
  server_.answer(kService, answer("P1", "3", "1"));
  Error error;
  Pdv first;
  ASSERT_EQ(first.loadPass(connection_, error), OK);
  Pdv second;
  // A new record has no values of its own, so it has to get them again, but the library loaded for
  // the first one is still in use. The version file written by the first load matches, so no
  // second request is made.
  ASSERT_EQ(second.loadPass(connection_, error), OK);
  EXPECT_EQ(loads(), 1);
  EXPECT_EQ(posts().size(), 1u);
  // The messages are those of a reading.
  const std::string log = log_.text();
  const std::string city = "INFORMATION Pdv::loadPdvInfo - INFO_VILLE = <Paris>";
  std::size_t logged = 0;
  // Each search starts one character after the last hit, so the loop moves on and ends once no
  // entry is left.
  for (auto at = log.find(city); at != std::string::npos; at = log.find(city, at + 1)) ++logged;
  // Two records, two log entries: the second one logs its values like a full reading, even though
  // the library was loaded only once.
  EXPECT_EQ(logged, 2u);

  SitebookData::Entries changed = kSite;
  // The city is the value looked for in the request, and the time is what gives the change away.
  // Moving the time also makes the stored version file out of date, which brings about the second
  // request.
  for (auto& entry : changed) {
    if (entry.first == "8") entry.second = "Lyon";
    if (entry.first == "20") entry.second = "11:00:00";
  }
  site_.write(changed);
  Pdv third;
  ASSERT_EQ(third.loadPass(connection_, error), OK);
  // Fresh values do not take a fresh load: the library file is the same, so only its values are
  // read again.
  EXPECT_EQ(loads(), 1);
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_EQ(elementText(posts()[1].body, "VILLE"), "Lyon");

  // Another library file is loaded.
  const std::string copy = scratch.file("Sitebook.dll");
  // The copy has the same bytes, but it is a different file under a different path, and that is
  // enough for a new load.
  std::filesystem::copy_file(VELORA_SITEBOOK_STANDIN, copy);
  configure({{"pdv::path", copy.substr(1)}});
  Pdv fourth;
  EXPECT_EQ(fourth.loadPass(connection_, error), OK);
  EXPECT_EQ(loads(), 2);
  ::unsetenv("VELORA_SITEBOOK_LOADS");
}

// An installer that writes a new file over the loaded library (the same file) takes its code away
// under it: that library is never unloaded nor called again, until a file put in its place by a
// rename is loaded as new.
TEST_F(PdvTest, SiteLibraryWrittenOverInPlaceStaysUnusedUntilReplacedByARename) {
  TempDir scratch;
  const std::string loadsFile = scratch.file("loads");
  // Gets a line for each unload, the counterpart of the loads file. Together they show whether a
  // library was let go when another took its place.
  const std::string unloadsFile = scratch.file("unloads");
  ::setenv("VELORA_SITEBOOK_LOADS", loadsFile.c_str(), 1);
  ::setenv("VELORA_SITEBOOK_UNLOADS", unloadsFile.c_str(), 1);
  const auto loads = [&loadsFile] {
    const std::string text = TempDir::read(loadsFile);
    return std::count(text.begin(), text.end(), '\n');
  };
  const std::string library = scratch.file("Sitebook.dll");
  std::filesystem::copy_file(VELORA_SITEBOOK_STANDIN, library);
  configure({{"pdv::path", library.substr(1)}});
  server_.answer(kService, answer("P1", "3", "1"));
  Error error;
  Pdv first;
  ASSERT_EQ(first.loadPass(connection_, error), OK);
  ASSERT_EQ(loads(), 1);

  // Written over in place, without truncation (the bytes mapped in this process stay as they were).
  const std::string bytes = TempDir::read(VELORA_SITEBOOK_STANDIN);
  {
    // Opening for both reading and writing keeps the existing file and its length; opening for
    // output alone would empty it first, while its contents are still mapped into this process.
    std::fstream out(library, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Moves the file time by a full hour, so the change shows even if the rewrite falls within the
  // same clock step as the copy. The bytes are identical and would not give it away.
  std::filesystem::last_write_time(library, std::filesystem::last_write_time(library) - std::chrono::hours(1));
  // Two calls with two records: the refusal has to last, and the second call must not load the
  // changed file as if it were new.
  for (int call = 0; call < 2; ++call) {
    Pdv later;
    EXPECT_EQ(later.loadPass(connection_, error), ERROR_FILE_OPENING);
  }
  EXPECT_TRUE(log_.contains("ERROR Pdv::loadPdvInfo - Site library <" + library +
                            "> was changed in place while loaded: it is not used again until the process restarts or "
                            "the file is replaced by a rename"))
      << log_.text();
  // The refused calls did not load the file again either.
  EXPECT_EQ(loads(), 1);

  const std::string next = scratch.file("Sitebook.new");
  std::filesystem::copy_file(VELORA_SITEBOOK_STANDIN, next);
  // The rename puts a different file under the same name. That is how a replacement is told from a
  // file written over in place, and it ends the refusal.
  std::filesystem::rename(next, library);
  Pdv renamed;
  EXPECT_EQ(renamed.loadPass(connection_, error), OK);
  EXPECT_EQ(loads(), 2);
  EXPECT_EQ(renamed.getId(), "P1");
  // The library that was written over stays in memory for good. Unloading would run its closing
  // code, which may no longer match the file behind it.
  EXPECT_EQ(TempDir::read(unloadsFile), "") << "the library written over was unloaded";

  // Replaced by a rename, as an installer should: the file left loaded is whole, no longer
  // named, and unloaded as the new one is loaded.
  std::filesystem::copy_file(VELORA_SITEBOOK_STANDIN, next);
  // This time the loaded file was replaced without being written over. Its contents are unchanged
  // behind the mapping, so letting it go is possible.
  std::filesystem::rename(next, library);
  const auto leftLoaded = [this] {
    const std::string text = log_.text();
    std::size_t count = 0;
    for (std::size_t at = text.find("stays loaded"); at != std::string::npos; at = text.find("stays loaded", at + 1)) {
      ++count;
    }
    return count;
  };
  // Taken before the last load, because earlier steps may already have logged such entries. Only
  // an increase would mean that the library replaced now was kept.
  const std::size_t leftBefore = leftLoaded();
  Pdv again;
  EXPECT_EQ(again.loadPass(connection_, error), OK);
  EXPECT_EQ(loads(), 3);
  const std::string unloads = TempDir::read(unloadsFile);
  // Exactly one unload over the whole test: the library replaced by the second rename. The one
  // written over earlier is still not among them.
  EXPECT_EQ(std::count(unloads.begin(), unloads.end(), '\n'), 1) << "the library replaced by a rename stays loaded";
  EXPECT_EQ(leftLoaded(), leftBefore) << log_.text();
  ::unsetenv("VELORA_SITEBOOK_LOADS");
  ::unsetenv("VELORA_SITEBOOK_UNLOADS");
}

TEST_F(PdvTest, CopiesKeepTheLoadedSiteInformation) {
  server_.answer(kService, answer("P1", "3", "1"));
  Pdv site;
  Error error;
  ASSERT_EQ(site.loadPass(connection_, error), OK);
  // From here on a new reading is refused, so a copy that did not take the loaded values along
  // would fail with ERROR_FILE_OPENING.
  site_.write({{"open", "5"}});

  Pdv copy(site);
  // The copied values match the version file, so neither the library nor a connection is needed.
  EXPECT_EQ(copy.loadPass(nullptr, error), OK);
  EXPECT_EQ(copy.getId(), "P1");
  Pdv assigned;
  assigned = site;
  // initPass() has to build and post a whole frame, so its request shows which site values the
  // assignment brought along.
  EXPECT_EQ(assigned.initPass(connection_, error), OK);
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_EQ(elementText(posts()[1].body, "VILLE"), "Paris");
  // The identifier is sent as well, so the server sees the known site and not a first use.
  EXPECT_EQ(elementText(posts()[1].body, "ID_PDV"), "P1");
}

}  // namespace
}  // namespace VLR
