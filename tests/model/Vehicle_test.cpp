// The vehicle record: its ECU lists, their ownership, and the "VEHICULE" element both ways.
#include "model/Vehicle.h"

#include <gtest/gtest.h>

#include <string>

#include "api/VLR_Types.h"
#include "framework/InternalAccess.h"
#include "model/Ecu.h"
#include "model/EcuPartner.h"
#include "model/Telecoding.h"
#include "platform/Checksum.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"
#include "support/LogCapture.h"
#include "support/XmlRecords.h"

namespace VLR {
namespace {

using testing::LogCapture;
using tools::XmlParser;
using tools::XmlTools;

// The operations' view of the vehicle.
class OperationVehicle : public Vehicle {
 public:
  using Vehicle::addEcu;
  using Vehicle::addFinalEcu;
  using Vehicle::clearFinalEcuList;
  using Vehicle::getFinalEcu;
  using Vehicle::getInitialEcu;
  using Vehicle::Vehicle;
};

// Records that count how many of them are alive and how often one was destroyed, so a record
// freed twice or never shows even without the sanitizers.
struct Counts {
  int alive = 0;
  int destroyed = 0;
};
Counts counts;

class CountedEcu : public Ecu {
 public:
  explicit CountedEcu(const std::string& iea) : Ecu(YES, iea, "PN") { ++counts.alive; }
  ~CountedEcu() override {
    --counts.alive;
    ++counts.destroyed;
  }
};

class CountedPartner : public EcuPartner {
 public:
  explicit CountedPartner(const std::string& iea) : EcuPartner(iea) { ++counts.alive; }
  ~CountedPartner() override {
    --counts.alive;
    ++counts.destroyed;
  }
};

class VehicleTest : public ::testing::Test {
 protected:
  void SetUp() override { counts = Counts(); }

  std::string exported(Vehicle& vehicle) { return testing::exportedXml(vehicle, "VELORA"); }

  long importInto(Vehicle& vehicle, const std::string& xml) { return testing::importedXml(vehicle, xml); }

  static std::string answer(const std::string& ecus) {
    return "<VEHICULE><VIN>VIN-ANSWER</VIN><ECUS nb_ecu=\"99\">" + ecus + "</ECUS></VEHICULE>";
  }
};

std::string md5(const std::string& text) {
  std::string hex;
  tools::MD5::getStringSignature(text, hex);
  return hex;
}

std::string telecoding(const std::string& signature) {
  return "<TELECODAGE><DATA nb_mnemo=\"1\">T</DATA><DOTE version_maj=\"2\">D</DOTE><SIGNATURE>" + signature +
         "</SIGNATURE></TELECODAGE>";
}

TEST_F(VehicleTest, ExportsTheInitialListUntilImportedThenTheFinalList) {
  OperationVehicle vehicle("TST");
  EXPECT_EQ(vehicle.getState(), INITIALIZED);
  EXPECT_EQ(exported(vehicle), "<VELORA><VEHICULE><VIN>TST</VIN><ECUS nb_ecu=\"0\"/></VEHICULE></VELORA>");

  vehicle.addEcu(YES, "I1", "P1");
  vehicle.addEcu(NO, "I2", "H2", "S2", "F2");
  vehicle.addFinalEcu("F-IEA", "F-PN");
  EXPECT_EQ(exported(vehicle),
            "<VELORA><VEHICULE><VIN>TST</VIN><ECUS nb_ecu=\"2\">"
            "<ECU primaire=\"1\"><IEA>I1</IEA><HARD/><SOFT/><FSAVE/><PART_NUMBER>P1</PART_NUMBER></ECU>"
            "<ECU primaire=\"0\"><IEA>I2</IEA><HARD>H2</HARD><SOFT>S2</SOFT><FSAVE f=\"F2\"/><PART_NUMBER/></ECU>"
            "</ECUS></VEHICULE></VELORA>");

  ASSERT_EQ(importInto(vehicle, answer("<ECU><IEA>A</IEA></ECU><ECU><IEA>B</IEA></ECU>")), OK);
  EXPECT_EQ(vehicle.getState(), IMPORTED);
  EXPECT_EQ(vehicle.getVin(), "TST");
  const std::string xml = exported(vehicle);
  EXPECT_NE(xml.find("<ECUS nb_ecu=\"2\"><ECU primaire=\"1\"><IEA>A</IEA>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<IEA>B</IEA>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("I1"), std::string::npos) << xml;
}

TEST_F(VehicleTest, PartnerRecordsExportTheirOwnItems) {
  OperationVehicle vehicle;
  auto* partner = new EcuPartner("P");
  partner->setIsoCode("ISO");
  vehicle.addEcu(partner);
  EXPECT_NE(exported(vehicle).find("<ISO_CODE>ISO</ISO_CODE>"), std::string::npos);
}

TEST_F(VehicleTest, OneAnsweredEcuUpdatesTheInitialRecordInPlace) {
  OperationVehicle vehicle("TST");
  auto* initial = new CountedPartner("CALLER-IEA");
  initial->setIsoCode("ISO");
  initial->setPartNumber("CALLER-PN");
  vehicle.addEcu(initial);

  ASSERT_EQ(
      importInto(vehicle, answer("<ECU primaire=\"0\"><SOFT version=\"9\">S</SOFT>" + telecoding(md5("T")) + "</ECU>")),
      OK);
  Ecu* first = nullptr;
  Ecu* final = nullptr;
  ASSERT_EQ(vehicle.getInitialEcu(first), OK);
  ASSERT_EQ(vehicle.getFinalEcu(final), OK);
  EXPECT_EQ(first, initial);
  EXPECT_EQ(final, initial);
  EXPECT_EQ(initial->getIeaCode(), "CALLER-IEA");
  EXPECT_EQ(initial->getPartNumber(), "CALLER-PN");
  EXPECT_EQ(initial->getSoftVersion(), "9");
  EXPECT_EQ(initial->getIsPrimary(), NO);
  EXPECT_NE(dynamic_cast<Telecoding*>(initial->getUpgrade()), nullptr);
  EXPECT_EQ(vehicle.getEcusNumber(), 1u);

  // Neither a later import nor a clear frees a record that the initial list holds.
  ASSERT_EQ(importInto(vehicle, answer("<ECU/>")), OK);
  vehicle.clearFinalEcuList();
  EXPECT_EQ(vehicle.getEcusNumber(), 0u);
  EXPECT_EQ(counts.destroyed, 0);
  ASSERT_EQ(vehicle.getInitialEcu(first), OK);
  EXPECT_EQ(first->getIeaCode(), "CALLER-IEA");
}

TEST_F(VehicleTest, OneAnsweredEcuWithoutInitialEcuBecomesANewRecord) {
  OperationVehicle vehicle;
  ASSERT_EQ(importInto(vehicle, answer("<ECU><IEA>ONLY</IEA></ECU>")), OK);
  Ecu* initial = nullptr;
  EXPECT_EQ(vehicle.getInitialEcu(initial), NOT_FOUND);
  Ecu* final = nullptr;
  ASSERT_EQ(vehicle.getFinalEcu(final), OK);
  EXPECT_EQ(final->getIeaCode(), "ONLY");
  EXPECT_EQ(final->getState(), NOT_INITIALIZED);
}

TEST_F(VehicleTest, SeveralAnsweredEcusAreNewPlainRecordsAndNoneEmptiesTheList) {
  OperationVehicle vehicle;
  vehicle.addEcu(new CountedPartner("CALLER"));
  vehicle.addFinalEcu(new CountedEcu("OLD-FINAL"));
  ASSERT_EQ(importInto(vehicle, answer("<ECU><IEA>A</IEA></ECU><ECU><IEA>B</IEA></ECU>")), OK);
  EXPECT_EQ(counts.destroyed, 1);  // the old final record
  EXPECT_EQ(vehicle.getEcusNumber(), 2u);
  EcuPartner sentinel;
  EcuPartner* partner = &sentinel;
  EXPECT_EQ(vehicle.getFinalEcu(partner), NOT_FOUND);
  EXPECT_EQ(partner, nullptr);
  Ecu* final = nullptr;
  ASSERT_EQ(vehicle.getFinalEcu(final), OK);
  EXPECT_EQ(final->getIeaCode(), "A");
  EXPECT_EQ(final->getIsPrimary(), YES);

  ASSERT_EQ(importInto(vehicle, answer("")), OK);
  EXPECT_EQ(vehicle.getEcusNumber(), 0u);
  EXPECT_EQ(vehicle.getState(), IMPORTED);
  ASSERT_EQ(vehicle.getInitialEcu(partner), OK);
  EXPECT_EQ(partner->getIeaCode(), "CALLER");
}

TEST_F(VehicleTest, AnAnswerWithoutItsFramingChangesNothing) {
  const struct {
    const char* label;
    const char* xml;
    const char* message;
  } cases[] = {
      {"no VIN", "<VEHICULE><ECUS><ECU/></ECUS></VEHICULE>", "Failed to retrieve VIN node"},
      {"empty VIN", "<VEHICULE><VIN/><ECUS><ECU/></ECUS></VEHICULE>", "Failed to retrieve VIN node value"},
      {"no ECUS", "<VEHICULE><VIN>V</VIN><ECU/></VEHICULE>", "Failed to obtain ECUS node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log;
    OperationVehicle vehicle("V");
    vehicle.addEcu(YES, "I", "P");
    vehicle.addFinalEcu("F", "P");
    EXPECT_EQ(importInto(vehicle, c.xml), FAILED);
    EXPECT_EQ(vehicle.getState(), INITIALIZED);
    Ecu* final = nullptr;
    ASSERT_EQ(vehicle.getFinalEcu(final), OK);
    EXPECT_EQ(final->getIeaCode(), "F");
    EXPECT_TRUE(log.contains(std::string("ERROR Vehicle::importFromXml - ") + c.message)) << c.message;
  }
}

TEST_F(VehicleTest, AnUncertifiedUpgradeStopsTheImport) {
  LogCapture log;
  OperationVehicle vehicle;
  vehicle.addEcu(YES, "I", "P");
  EXPECT_EQ(importInto(vehicle, answer("<ECU><IEA>A</IEA>" + telecoding(md5("T")) + "</ECU><ECU><IEA>B</IEA>" +
                                       telecoding(md5("other")) + "</ECU><ECU><IEA>C</IEA></ECU>")),
            NOT_CERTIFIED);
  EXPECT_EQ(vehicle.getState(), INITIALIZED);
  EXPECT_EQ(vehicle.getEcusNumber(), 1u);
  Ecu* final = nullptr;
  ASSERT_EQ(vehicle.getFinalEcu(final), OK);
  EXPECT_EQ(final->getIeaCode(), "A");
  EXPECT_TRUE(log.contains("ERROR Vehicle::importFromXml - Error validating data integrity: NOT_CERTIFIED"));

  // With one element the record stays in both lists, without the uncertified data.
  EXPECT_EQ(importInto(vehicle, answer("<ECU>" + telecoding(md5("other")) + "</ECU>")), NOT_CERTIFIED);
  Ecu* initial = nullptr;
  ASSERT_EQ(vehicle.getInitialEcu(initial), OK);
  ASSERT_EQ(vehicle.getFinalEcu(final), OK);
  EXPECT_EQ(final, initial);
  EXPECT_EQ(initial->getUpgrade(), nullptr);
  EXPECT_EQ(vehicle.getState(), INITIALIZED);
}

TEST_F(VehicleTest, AnEcuThatFailsOtherwiseStillBecomesAFinalRecord) {
  OperationVehicle vehicle;
  ASSERT_EQ(importInto(vehicle, answer("<ECU><IEA>A</IEA><TELECODAGE/></ECU><ECU><IEA>B</IEA></ECU>")), OK);
  EXPECT_EQ(vehicle.getEcusNumber(), 2u);
  Ecu* final = nullptr;
  ASSERT_EQ(vehicle.getFinalEcu(final), OK);
  EXPECT_EQ(final->getIeaCode(), "A");
  EXPECT_EQ(final->getUpgrade(), nullptr);
}

TEST_F(VehicleTest, EachDistinctRecordIsFreedOnce) {
  {
    OperationVehicle vehicle;
    auto* shared = new CountedEcu("SHARED");
    auto* finalOnly = new CountedPartner("FINAL");
    vehicle.addEcu(shared);
    vehicle.addEcu(new CountedEcu("SECOND"));
    vehicle.addFinalEcu(shared);
    vehicle.addFinalEcu(finalOnly);
    vehicle.addFinalEcu(finalOnly);
    vehicle.addFinalEcu(finalOnly);
    EXPECT_EQ(vehicle.getEcusNumber(), 4u);
    EXPECT_EQ(counts.alive, 3);
    vehicle.clearFinalEcuList();
    EXPECT_EQ(counts.destroyed, 1);  // only the record no other list holds
    vehicle.addFinalEcu(shared);
    vehicle.addFinalEcu(shared);
  }
  EXPECT_EQ(counts.alive, 0);
  EXPECT_EQ(counts.destroyed, 3);
}

TEST_F(VehicleTest, NullRecordsAreRefused) {
  LogCapture log;
  OperationVehicle vehicle;
  vehicle.addEcu(nullptr);
  vehicle.addFinalEcu(nullptr);
  EXPECT_EQ(vehicle.getEcusNumber(), 0u);
  Ecu* ecu = nullptr;
  EXPECT_EQ(vehicle.getInitialEcu(ecu), NOT_FOUND);
  EXPECT_TRUE(log.contains("WARNING Vehicle::addFinalEcu - No ECU to add"));
}

TEST_F(VehicleTest, GettersAnswerTheFirstRecordOfTheirKind) {
  OperationVehicle vehicle;
  Ecu ecuSentinel;
  EcuPartner partnerSentinel;
  Ecu* ecu = &ecuSentinel;
  EXPECT_EQ(vehicle.getInitialEcu(ecu), NOT_FOUND);
  EXPECT_EQ(ecu, &ecuSentinel);  // left untouched
  EcuPartner* partner = &partnerSentinel;
  EXPECT_EQ(vehicle.getFinalEcu(partner), NOT_FOUND);
  EXPECT_EQ(partner, nullptr);

  vehicle.addEcu(YES, "PLAIN", "PN");
  vehicle.addEcu(new EcuPartner("SECOND"));
  partner = &partnerSentinel;
  EXPECT_EQ(vehicle.getInitialEcu(partner), NOT_FOUND);
  EXPECT_EQ(partner, nullptr);
  ASSERT_EQ(vehicle.getInitialEcu(ecu), OK);
  EXPECT_EQ(ecu->getIeaCode(), "PLAIN");
}

TEST_F(VehicleTest, AddersLogAndDumpListsBothLists) {
  LogCapture log;
  OperationVehicle vehicle("TST");
  vehicle.addEcu(YES, "I", "H", "S", "F");
  vehicle.addEcu(NO, "I2", "PN");
  vehicle.addFinalEcu("FI", "FH", "FS", "FF");
  vehicle.addFinalEcu("FI2", "FPN");
  auto* record = new Ecu("FI3");
  vehicle.addFinalEcu(record);
  for (const char* line : {"DEBUG Vehicle::addEcu - ECU <11|I|H|S|F> added successfully",
                           "DEBUG Vehicle::addEcu - ECU <12|I2|PN> added successfully",
                           "DEBUG Vehicle::addFinalEcu - ECU <FI|FH|FS|FF> added successfully",
                           "DEBUG Vehicle::addFinalEcu - ECU <FI2|FPN> added successfully",
                           "DEBUG Vehicle::addFinalEcu - ECU <FI3> added successfully"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }

  Ecu* initial = nullptr;
  ASSERT_EQ(vehicle.getInitialEcu(initial), OK);
  Ecu* final = nullptr;
  ASSERT_EQ(vehicle.getFinalEcu(final), OK);
  EXPECT_EQ(final->getIsPrimary(), YES);
  EXPECT_EQ(final->getSoftRef(), "FS");
  const std::string dump = vehicle.dump();
  const std::string head = "\r\nState: 4\n\r\nVIN: TST\n\r\nInitial ECU\r\n-------------- ";
  EXPECT_EQ(dump.substr(0, head.size()), head);
  EXPECT_NE(dump.find("\r\nInitial ECU\r\n-------------- " + initial->dump() + "\n"), std::string::npos);
  EXPECT_NE(dump.find("\r\nFinal ECU\r\n-------------- " + record->dump() + "\n"), std::string::npos);
  EXPECT_LT(dump.find("Initial ECU"), dump.find("Final ECU"));
}

}  // namespace
}  // namespace VLR
