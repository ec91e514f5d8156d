// The verdicts of the local operations and the judgements they share.
#include "basket/Verdicts.h"

#include <gtest/gtest.h>

#include <string>

#include "api/VLR_Constants.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"

namespace VLR {
namespace {

// The byte of an e acute in Windows-1252, spelt apart from the sources under test.
const std::string e(1, static_cast<char>(0xE9));

TEST(Verdicts, EveryRowReadsAsTheCallerGetsIt) {
  using B = VerdictBy;
  const struct {
    const char* code;
    B by;
    const char* level;
    std::string comment;
  } rows[] = {
      {"000000", B::LocalRepair, "I", "Operation saved successfully"},
      {"000000", B::Acknowledgement, "I", "ACK saved successfully"},
      {"000000", B::Photo, "I", "Photo EE saved successfully"},
      {"000000", B::PostEquipment, "I", "PE saved successfully"},
      {"000000", B::KmX, "I", "KMx saved successfully"},
      {"ADO800", B::LocalRepair, "W", "Informations sur l'ECU absentes"},
      {"SDO800", B::LocalRepair, "W", "Informations sur l'ECU malform" + e + "es"},
      {"ADO801", B::LocalRepair, "W", "VIN absent"},
      {"SDO801", B::LocalRepair, "W", "VIN malform" + e},
      {"ADO801", B::PostEquipment, "E", "VIN absent"},
      {"SDO801", B::PostEquipment, "E", "VIN malform" + e},
      {"ADO802", B::Photo, "W", "Code IEA absent"},
      {"SDO802", B::Photo, "W", "Code IEA malform" + e},
      {"ADO803", B::PostEquipment, "W", "ZEKO absent"},
      {"SDO803", B::PostEquipment, "W", "ZEKO malform" + e + "e(s)"},
      {"MDO804", B::PostEquipment, "E", "La limite de 25 attributs a " + e + "t" + e + " atteinte"},
      {"ADO805", B::LocalRepairL31, "W", "Nom fichier non communiqu" + e},
      {"ADO805", B::LocalRepairL12, "W", "Nom fichier non sp" + e + "cifi" + e},
      {"SDO805", B::LocalRepairL12, "W", "Nom fichier malform" + e},
      {"ADO806", B::Photo, "W", "R" + e + "f" + e + "rence HARD absente"},
      {"SDO806", B::Photo, "W", "R" + e + "f" + e + "rence HARD malform" + e + "e"},
      {"ADO807", B::Photo, "W", "R" + e + "f" + e + "rence SOFT absente"},
      {"SDO807", B::Photo, "W", "R" + e + "f" + e + "rence SOFT malform" + e + "e"},
      {"ADO821", B::Acknowledgement, "W", "Niveau de code retour absent"},
      {"SDO821", B::Acknowledgement, "W", "Niveau de code retour malform" + e},
      {"ADO840", B::Photo, "W", "Code fornisseur absent"},
      {"SDO840", B::Photo, "W", "Code fornisseur malform" + e},
      {"ADO841", B::Photo, "W", "Date de fabrication absente"},
      {"SDO841", B::Photo, "W", "Date de fabrication malform" + e + "e"},
      {"ADO842", B::Photo, "W", "Num" + e + "ro fornisseur absent"},
      {"SDO842", B::Photo, "W", "Num" + e + "ro fornisseur malform" + e},
      {"MDO889", B::KmX, "E", "La limite de 100 services a " + e + "t" + e + " atteinte"},
      {"ADO896", B::Acknowledgement, "W", "Code retour absent"},
      {"SDO896", B::Acknowledgement, "W", "Code retour malform" + e},
  };
  EXPECT_EQ(Verdicts::table().size(), sizeof(rows) / sizeof(rows[0])) << "one row per verdict";
  for (const auto& row : rows) {
    Error error;
    ASSERT_TRUE(Verdicts::set(error, row.code, row.by)) << row.code;
    EXPECT_EQ(error.getCode(), row.code);
    EXPECT_EQ(error.getLevel(), row.level) << row.code;
    EXPECT_EQ(error.getComment(), row.comment) << row.code;
    EXPECT_EQ(Verdicts::answer(error), std::string(row.level) == "E" ? FALSE : TRUE) << row.code;
  }
}

TEST(Verdicts, TheJudgementTellsRowsOfOneCodeApart) {
  Error error;
  ASSERT_TRUE(Verdicts::set(error, "ADO801", VerdictBy::LocalRepairL12)) << "a kind reads the repair's rows";
  EXPECT_EQ(error.getLevel(), "W");
  Verdicts::accept(error, VerdictBy::LocalRepairL31);
  EXPECT_EQ(error.getComment(), "Operation saved successfully");
  EXPECT_EQ(error.getLevel(), "I");

  EXPECT_FALSE(Verdicts::set(error, "ADO801", VerdictBy::Photo)) << "the photo judges no VIN";
  EXPECT_FALSE(Verdicts::set(error, "ADO805", VerdictBy::LocalRepair));
  EXPECT_FALSE(Verdicts::set(error, "SDO805", VerdictBy::LocalRepairL31));
  EXPECT_EQ(error.getCode(), "000000") << "unchanged";
}

TEST(Verdicts, FieldsAreAbsentOnlyWhenEmptyAndJudgedByTheirPattern) {
  const struct {
    std::string field;
    const std::string* pattern;
    bool passed;
    const char* code;
  } cases[] = {
      {"", &PATTERN_VIN, false, "ADO801"},
      {" ", &PATTERN_VIN, false, "SDO801"},
      {"TSTAB00012345678", &PATTERN_VIN, false, "SDO801"},
      {"TSTAB0001234567890", &PATTERN_VIN, false, "SDO801"},
      {"TSTAB-00123456789", &PATTERN_VIN, false, "SDO801"},
      {"TSTAB000123456789", &PATTERN_VIN, true, "before"},
      {" ", &PATTERN_LEVEL, false, "SDO821"},
      {"E", &PATTERN_LEVEL, true, "before"},
  };
  for (const auto& c : cases) {
    Error error;
    error.setCode("before");
    const VerdictBy by = c.pattern == &PATTERN_VIN ? VerdictBy::PostEquipment : VerdictBy::Acknowledgement;
    const char* number = c.pattern == &PATTERN_VIN ? "801" : "821";
    EXPECT_EQ(Verdicts::judgeField(c.field, *c.pattern, number, by, error), c.passed) << "<" << c.field << ">";
    EXPECT_EQ(error.getCode(), c.code) << "<" << c.field << ">";
  }
}

TEST(Verdicts, CountsFailOnlyAboveTheirLimit) {
  Error error;
  error.setCode("before");
  EXPECT_TRUE(Verdicts::judgeCount(25, 25, "804", VerdictBy::PostEquipment, error));
  EXPECT_EQ(error.getCode(), "before");
  EXPECT_FALSE(Verdicts::judgeCount(26, 25, "804", VerdictBy::PostEquipment, error));
  EXPECT_EQ(error.getCode(), "MDO804");
  EXPECT_EQ(Verdicts::answer(error), FALSE);
  EXPECT_FALSE(Verdicts::judgeCount(101, 100, "889", VerdictBy::KmX, error));
  EXPECT_EQ(error.getLevel(), "E");
  EXPECT_TRUE(Verdicts::judgeCount(100, 100, "889", VerdictBy::KmX, error));
}

}  // namespace
}  // namespace VLR
