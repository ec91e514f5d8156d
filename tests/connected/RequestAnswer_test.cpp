// The repair's request frame, the reading of its answer, its getters and its client paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/VLR_Types.h"
#include "connected/ConnectedHarness.h"
#include "support/LogCapture.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using ::testing::HasSubstr;
using testing::LogCapture;
using testing::Repair;
using testing::RepairAnswer;
using testing::VeloraHome;

class RequestAnswerTest : public ::testing::Test {
 protected:
  VeloraHome home_;
  LogCapture log_;
};

TEST_F(RequestAnswerTest, RootAttributesFollowTheDetails) {
  Repair repair;
  std::string frame;
  ASSERT_EQ(repair.writeToBuffer(frame), OK);
  EXPECT_THAT(frame, HasSubstr("<VELORA hybridation=\"no\" test=\"no\" version=\"1\"><JETON>"));
  repair.setTest(YES);
  repair.setHybrid(YES);
  ASSERT_EQ(repair.writeToBuffer(frame), OK);
  EXPECT_THAT(frame, HasSubstr("<VELORA hybridation=\"yes\" test=\"yes\" version=\"1\">"));
  repair.setDetailsState(NOT_INITIALIZED);
  ASSERT_EQ(repair.writeToBuffer(frame), OK);
  EXPECT_THAT(frame, HasSubstr("<VELORA><JETON>"));
  // Children in their order, the initial ECUs before any answer.
  repair.setPrimaryEcu("1A", "H1", "S1", "F1");
  ASSERT_EQ(repair.writeToBuffer(frame), OK);
  const auto at = [&frame](const char* tag) { return frame.find(tag); };
  EXPECT_LT(at("<JETON>"), at("<USER>"));
  EXPECT_LT(at("<USER>"), at("<PDV"));
  EXPECT_LT(at("<PDV"), at("<DETAIL"));
  EXPECT_LT(at("<DETAIL"), at("<OUTIL"));
  EXPECT_LT(at("<OUTIL"), at("<VEHICULE>"));
  EXPECT_THAT(frame, HasSubstr("<HARD>H1</HARD>"));
}

TEST_F(RequestAnswerTest, AnswersReadAsFarAsTheyGo) {
  const std::string token = "<JETON><ID_OPERATION>OP1</ID_OPERATION><ID_UNITAIRE>U1</ID_UNITAIRE></JETON>";
  const std::string vehicle =
      "<VEHICULE><VIN>V</VIN><ECUS nb_ecu=\"1\"><ECU primaire=\"1\"><IEA>1A</IEA></ECU>"
      "</ECUS></VEHICULE>";
  const std::string verdict = "<RETOUR><CODE valeur=\"MSD1\"><LEVEL>W</LEVEL></CODE></RETOUR>";
  const struct {
    const char* name;
    std::string xml;
    long answer;
    const char* operationId;
    unsigned long ecus;
    const char* code;
    long orders;
  } cases[] = {
      {"bare", "<VELORA>" + token + vehicle + verdict + "</VELORA>", OK, "OP1", 1, "MSD1", NO},
      {"orders yes", "<VELORA>" + vehicle + verdict + "<ORDERS>YES</ORDERS></VELORA>", OK, "", 1, "MSD1", YES},
      {"orders in lower case", "<VELORA>" + vehicle + verdict + "<ORDERS>yes</ORDERS></VELORA>", OK, "", 1, "MSD1", NO},
      {"no vehicle", "<VELORA>" + token + verdict + "</VELORA>", FAILED, "OP1", 0, "", NO},
      {"no verdict", "<VELORA>" + token + vehicle + "</VELORA>", FAILED, "OP1", 1, "", NO},
      {"wrong root", "<PANIER>" + token + vehicle + verdict + "</PANIER>", FAILED, "", 0, "", NO},
      {"no XML", "VELORA", ERROR_XML_PARSE, "", 0, "", NO},
      {"entity", "<!DOCTYPE VELORA [<!ENTITY e \"x\">]><VELORA>&e;</VELORA>", ERROR_XML_PARSE, "", 0, "", NO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repair repair;
    EXPECT_EQ(repair.loadFromBuffer(c.xml), c.answer);
    EXPECT_EQ(repair.getOperationId(), c.operationId);
    EXPECT_EQ(repair.getEcusNumber(), c.ecus);
    repair.acknowledge("", "", "");  // not executed: nothing is recorded
    EXPECT_EQ(repair.getState(), NOT_INITIALIZED);
  }
  EXPECT_TRUE(log_.contains("WARNING ConnectedReparation::loadFromBuffer - Wrong or missing order indicator"));
  EXPECT_TRUE(log_.contains("WARNING ConnectedReparation::loadFromBuffer - Failed to retrieve NEXT_ACTION node"));
}

TEST_F(RequestAnswerTest, EcuGetters) {
  Repair repair;
  std::string iea = "keep", hard, soft, fsave, part;
  long primary = 0;
  EXPECT_EQ(repair.getPrimaryEcu(iea, hard, soft, fsave), FAILED);
  RepairAnswer answer;
  answer.ecus =
      "<ECU primaire=\"0\"><IEA>2B</IEA><PART_NUMBER>P2</PART_NUMBER></ECU>"
      "<ECU primaire=\"1\"><IEA>1A</IEA><HARD>H</HARD><PART_NUMBER>P1</PART_NUMBER></ECU>";
  ASSERT_EQ(repair.loadFromBuffer(answer.xml()), OK);
  EXPECT_EQ(repair.getEcusNumber(), 2u);
  EXPECT_EQ(repair.getEcu(primary, iea, hard, soft, fsave, 0), NOT_FOUND);
  EXPECT_EQ(repair.getEcu(primary, iea, hard, soft, fsave, 3), NOT_FOUND);
  EXPECT_EQ(iea, "keep");
  ASSERT_EQ(repair.getPrimaryEcu(iea, hard, soft, fsave), OK);
  EXPECT_EQ(iea + hard, "1AH");
  ASSERT_EQ(repair.getPrimaryEcu(iea, part), OK);
  EXPECT_EQ(part, "P1");
  // Plain ECUs are no partners.
  std::string hardVersion, softVersion;
  EXPECT_EQ(repair.getPrimaryEcuPartner(iea, hard, hardVersion, soft, softVersion), FAILED);
  std::string dote, ref, version;
  unsigned long mnemonics = 0;
  EXPECT_EQ(repair.getTelecoding(dote, ref, version, mnemonics), NOT_AVAILABLE);
  EXPECT_EQ(repair.getUpgadeType(), NOT_AVAILABLE);
  std::string key = "x";
  EXPECT_EQ(repair.getFileValidKey(BIN_FILE, key), NOT_FOUND);
  EXPECT_EQ(key, "");
}

TEST_F(RequestAnswerTest, PartnerEcuIsSentAndReadBack) {
  Repair repair;
  ASSERT_EQ(repair.setPrimaryEcuPartner("1A", "ISO", "HR", "HV", "SR", "SV", "REG"), OK);
  std::string frame;
  ASSERT_EQ(repair.writeToBuffer(frame), OK);
  EXPECT_THAT(frame, HasSubstr("ISO"));
  EXPECT_THAT(frame, HasSubstr("REG"));
}

TEST_F(RequestAnswerTest, ClientPathsAndDump) {
  Repair repair;
  EXPECT_EQ(repair.addUri("", "a.bin", BIN_FILE), NO_PATH);
  EXPECT_EQ(repair.addUri("/c", "", BIN_FILE), NO_PATH);
  EXPECT_EQ(repair.addUri("/c", "a.bin", BIN_FILE), OK);
  EXPECT_EQ(repair.addUri("/d", "b.bin", BIN_FILE), FAILED);
  EXPECT_EQ(repair.setUri("/c", "any"), OK);
  EXPECT_EQ(repair.setUri("/c", "other"), FAILED);
  const std::string dump = repair.dump();
  EXPECT_THAT(dump, HasSubstr("\r\nDownloaded File(s) URI: \r\t\n UNDEFINED : /c/any\n\r\t\n BIN_FILE : /c/a.bin\n"));
  EXPECT_LT(dump.find("\r\nVehicle\r\n-------------- "), dump.find("\r\nTool\r\n-------------- "));
  EXPECT_LT(dump.find("\r\nJeton\r\n"), dump.find("\r\nError\r\n"));
  EXPECT_TRUE(
      log_.contains("WARNING ConnectedReparation::addUri - URI for file type <BIN_FILE> is already defined: "
                    "</c/a.bin>"));
}

}  // namespace
}  // namespace VLR
