// Token, Details and the business container base.
#include <gtest/gtest.h>

#include <memory>

#include "api/VLR_Types.h"
#include "framework/BusinessContainer.h"
#include "framework/Details.h"
#include "framework/InternalAccess.h"
#include "framework/Token.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/XmlRecords.h"

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using testing::LogCapture;
using tools::XmlParser;
using tools::XmlTools;

// The element comes back inside a ROOT element, which is why the expected texts below start with
// <ROOT>.
std::string exported(BusinessContainer& record) { return testing::exportedXml(record); }

long importInto(BusinessContainer& record, const std::string& xml) { return testing::importedXml(record, xml); }

TEST(BusinessContainer, BaseDumpsItsStateAndSerialisesNothing) {
  BusinessContainer base;
  EXPECT_EQ(base.getState(), NOT_INITIALIZED);
  // Dumps print the state as a number: 5 is NOT_INITIALIZED and 4, seen further down, is
  // INITIALIZED.
  EXPECT_EQ(base.dump(), "\r\nState: 5");
  DOMElement* elem = nullptr;
  DOMDocument* doc = nullptr;
  // The base succeeds without touching its arguments: the document may be null and the element
  // stays null. A derived record that does not override the export therefore reports OK and writes
  // nothing.
  EXPECT_EQ(InternalAccess::exportToXml(base, elem, doc), OK);
  EXPECT_EQ(elem, nullptr);
  EXPECT_EQ(InternalAccess::importFromXml(base, nullptr), OK);
  base.setState(INITIALIZED);
  // A copy takes over the state and does not start again at NOT_INITIALIZED.
  BusinessContainer copy(base);
  EXPECT_EQ(copy.getState(), INITIALIZED);
}

TEST(Token, StatesAndDump) {
  Token empty;
  EXPECT_EQ(empty.getState(), NOT_INITIALIZED);
  EXPECT_EQ(empty.dump(), "\r\nState: 5\n\r\nOperation ID: \r\nUnitary Operation ID: ");
  Token full("A", "B");
  EXPECT_EQ(full.getState(), INITIALIZED);
  // Assignment carries the state along with the two identifiers, so the empty token becomes
  // INITIALIZED without a call to setState().
  empty = full;
  EXPECT_EQ(empty.getState(), INITIALIZED);
  EXPECT_EQ(empty.getUnitaryOperId(), "B");
  empty.setOperationId("C");
  EXPECT_EQ(empty.getOperationId(), "C");
  EXPECT_EQ(empty.getState(), INITIALIZED);
}

TEST(Token, ExportsAndImportsItsElement) {
  Token full("A", "B");
  const std::string xml = exported(full);
  EXPECT_EQ(xml, "<ROOT><JETON><ID_OPERATION>A</ID_OPERATION><ID_UNITAIRE>B</ID_UNITAIRE></JETON></ROOT>");
  Token read;
  EXPECT_EQ(importInto(read, xml), OK);
  EXPECT_EQ(read.getOperationId(), "A");
  EXPECT_EQ(read.getUnitaryOperId(), "B");
  // Import fills the identifiers but leaves the state as it was. Code that needs INITIALIZED after
  // a read has to set it itself.
  EXPECT_EQ(read.getState(), NOT_INITIALIZED);
}

TEST(Token, FailedImportKeepsWhatWasReadAndNeverAStaleValue) {
  LogCapture log;
  // ID_OPERATION is read first and a failure ends the import. In the second row ID_UNITAIRE is
  // present but is not reached, so both old values stay. In the third row the empty element clears
  // the operation identifier to "", and the unitary one keeps "old-unit".
  const struct {
    const char* xml;
    const char* operationId;
    const char* unitaryId;
    const char* message;
  } cases[] = {
      {"<JETON><ID_OPERATION>A</ID_OPERATION></JETON>", "A", "old-unit", "Failed to retrieve ID_UNITAIRE node"},
      {"<JETON><ID_UNITAIRE>B</ID_UNITAIRE></JETON>", "old-op", "old-unit", "Failed to retrieve ID_OPERATION node"},
      {"<JETON><ID_OPERATION/><ID_UNITAIRE>B</ID_UNITAIRE></JETON>", "", "old-unit",
       "Failed to retrieve ID_OPERATION node value"},
  };
  for (const auto& c : cases) {
    Token token("old-op", "old-unit");
    EXPECT_EQ(importInto(token, c.xml), FAILED) << c.xml;
    EXPECT_EQ(token.getOperationId(), c.operationId) << c.xml;
    EXPECT_EQ(token.getUnitaryOperId(), c.unitaryId) << c.xml;
    EXPECT_TRUE(log.contains("ERROR Token::importFromXml - " + std::string(c.message))) << c.message;
  }
}

TEST(Details, DefaultsToNoFlagsAndTheTimeOfConstruction) {
  FaultInjectionEnv env;
  // The clock has to be fixed before the record is built, because the constructor takes the date
  // from it when none is given.
  env.setNowMillis(1798761600123ULL);
  Details details;
  EXPECT_EQ(details.getState(), INITIALIZED);
  EXPECT_EQ(details.isHybrid(), NO);
  EXPECT_EQ(details.isTest(), NO);
  EXPECT_EQ(details.getDate(), "1798761600123");
  // A date passed in wins over the clock.
  EXPECT_EQ(Details(YES, NO, "5").getDate(), "5");
}

TEST(Details, DumpAndElementWithoutTheFlags) {
  Details details(YES, NO, "5");
  // The flags are printed as their numeric codes, 11 for YES and 12 for NO.
  EXPECT_EQ(details.dump(), "\r\nState: 4\n\r\nHybrid: 11\r\nTest: 12\r\nDate: 5");
  // Only the date goes into the element. Hybrid is YES here and still leaves no trace in the XML,
  // so the flags do not survive an export.
  EXPECT_EQ(exported(details), "<ROOT><DETAIL><DATE>5</DATE></DETAIL></ROOT>");
  // Flags are stored without a range check, here a value that is neither YES nor NO.
  details.setIsTest(250);
  EXPECT_EQ(details.isTest(), 250);
}

}  // namespace
}  // namespace VLR
