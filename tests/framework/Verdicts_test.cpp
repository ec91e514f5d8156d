// The verdict record and the acknowledgement records.
#include <gtest/gtest.h>

#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "framework/LowLevelAcknowledgement.h"
#include "platform/XmlParser.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using testing::LogCapture;

// The parser and its tree are gone when this returns, so what the tests read afterwards is what
// the record itself holds. A parse failure is only recorded, and the import is still tried with
// the root that is there.
long importVerdict(Error& error, const std::string& xml) {
  tools::XmlParser parser;
  EXPECT_EQ(parser.parse(xml), OK) << xml;
  return error.importFromXml(parser.getRootElement());
}

TEST(Error, ReadsAFullReturnElement) {
  Error error;
  EXPECT_EQ(importVerdict(error,
                          "<RETOUR><CODE valeur=\"000000\"><COMMENT>ok</COMMENT><LEVEL>I</LEVEL></CODE>"
                          "<DATE>x</DATE></RETOUR>"),
            OK);
  EXPECT_EQ(error.getCode(), "000000");
  EXPECT_EQ(error.getComment(), "ok");
  EXPECT_EQ(error.getLevel(), "I");
  EXPECT_EQ(error.getDate(), "x");
  // The dump leaves out the date, although the record holds it.
  EXPECT_EQ(error.dump(), "\r\nCode: 000000\r\nComment: ok\r\nLevel: I");
}

TEST(Error, IncompleteReturnElements) {
  LogCapture log;
  // The reading order is code, comment, level, date, and the first failure ends it with the later
  // fields empty. A row with code SDO801 and no COMMENT therefore keeps the code only, although
  // LEVEL and DATE are present. Missing elements fail, but an empty value depends on the field: an
  // empty LEVEL fails, while an empty COMMENT or DATE is logged and the result stays OK. A DATE
  // inside CODE does not count, because it has to stand directly under RETOUR.
  const struct {
    const char* xml;
    long rc;
    const char* code;
    const char* comment;
    const char* level;
    const char* date;
    const char* message;
  } cases[] = {
      {"<RETOUR><DATE>x</DATE></RETOUR>", FAILED, "", "", "", "", "Failed to retrieve <CODE> node"},
      {"<RETOUR><CODE><COMMENT>c</COMMENT><LEVEL>I</LEVEL></CODE><DATE>x</DATE></RETOUR>", FAILED, "", "", "", "",
       "Failed to obtain error code"},
      {"<RETOUR><CODE valeur=\"SDO801\"><LEVEL>W</LEVEL></CODE><DATE>x</DATE></RETOUR>", FAILED, "SDO801", "", "", "",
       "Failed to retrieve <COMMENT> node"},
      {"<RETOUR><CODE valeur=\"SDO801\"><COMMENT>c</COMMENT><LEVEL></LEVEL></CODE><DATE>x</DATE></RETOUR>", FAILED,
       "SDO801", "c", "", "", "Failed to retrieve LEVEL node value"},
      {"<RETOUR><CODE valeur=\"SDO801\"><COMMENT>c</COMMENT></CODE><DATE>x</DATE></RETOUR>", FAILED, "SDO801", "c", "",
       "", "Failed to retrieve LEVEL node"},
      {"<RETOUR><CODE valeur=\"A\"><COMMENT/><LEVEL>E</LEVEL></CODE><DATE>x</DATE></RETOUR>", OK, "A", "", "E", "x",
       "WARNING Error::importFromXml - Failed to retrieve COMMENT node value"},
      {"<RETOUR><CODE valeur=\"A\"><COMMENT>c</COMMENT><LEVEL>E</LEVEL></CODE><DATE/></RETOUR>", OK, "A", "c", "E", "",
       "ERROR Error::importFromXml - Failed to retrieve DATE node value"},
      {"<RETOUR><CODE valeur=\"A\"><COMMENT>c</COMMENT><LEVEL>E</LEVEL><DATE>inner</DATE></CODE></RETOUR>", FAILED,
       "A", "c", "E", "", "Failed to retrieve <DATE> node"},
  };
  for (const auto& c : cases) {
    // Each row starts with a record that holds a full older verdict, so an expected "" shows that
    // the field was cleared and not merely left unset.
    Error error;
    // An earlier verdict must never show through a failed or partial read.
    importVerdict(error,
                  "<RETOUR><CODE valeur=\"OLD\"><COMMENT>old</COMMENT><LEVEL>W</LEVEL></CODE><DATE>old</DATE></RETOUR>");
    EXPECT_EQ(importVerdict(error, c.xml), c.rc) << c.xml;
    EXPECT_EQ(error.getCode(), c.code) << c.xml;
    EXPECT_EQ(error.getComment(), c.comment) << c.xml;
    EXPECT_EQ(error.getLevel(), c.level) << c.xml;
    EXPECT_EQ(error.getDate(), c.date) << c.xml;
    EXPECT_TRUE(log.contains(c.message)) << c.message;
  }
}

TEST(Error, NullElementFailsCleanly) {
  Error error;
  error.setCode("X");
  EXPECT_EQ(error.importFromXml(nullptr), FAILED);
  // The old code is cleared before the element is looked at, so a null element does not leave "X"
  // behind as if it had been read.
  EXPECT_EQ(error.getCode(), "");
}

TEST(LowLevelAcknowledgement, LevelIAndTheTimeOfCreation) {
  FaultInjectionEnv env;
  // Fixed before the record is built, since it takes its date at construction and not when it is
  // dumped.
  env.setNowMillis(1798761600999ULL);
  // The token is a temporary that ends with this statement, so the identifiers read below come
  // from what the record kept.
  const LowLevelAcknowledgement ack(Token("op", "unit"), "000000");
  EXPECT_EQ(ack.getState(), INITIALIZED);
  EXPECT_EQ(ack.getReturnCode(), "000000");
  EXPECT_EQ(ack.getDate(), "1798761600999");
  EXPECT_EQ(ack.getToken().getOperationId(), "op");
  EXPECT_EQ(ack.dump(),
            "\r\nOperatio ID: op\r\nUnitary ID: unit\r\nReturn Code: 000000\r\nReturn Code Level: I\r\nDate: "
            "1798761600999");
}

}  // namespace
}  // namespace VLR
