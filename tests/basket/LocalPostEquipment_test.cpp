// The post-equipment declaration: its verdicts, its record line and its failure roads.
#include "basket/LocalPostEquipment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "basket/LocalOperationHarness.h"
#include "support/FaultInjectionEnv.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using testing::LocalOperationTest;

const char* const kFile = "Local_Post_Equipment.log";
const std::string kVin = "TSTABCDE012345678";
// Kept as a separate string because "\xe9" followed by the letter e, as in "e(s)" below, would be
// read as one longer hex escape.
const std::string e(1, static_cast<char>(0xE9));

// The padding keeps each code at four characters, the accepted length: index 9 gives Z009 and
// index 24 gives Z024. From index 100 on, a code would have five.
std::vector<std::string> codes(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back("Z" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
  return out;
}

// Each item carries its own closing pipe, so an empty list adds nothing and the stamp can follow
// directly.
std::string joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += item + "|";
  return text;
}

using PostEquipmentTest = LocalOperationTest;

// The rows also fix the order of the checks: 26 codes with an empty VIN answer MDO804, so the
// count is judged before the VIN. The VIN with a pipe has the right 17 characters and is refused
// for the pipe alone, and a single space counts as malformed, not as absent.
TEST_F(PostEquipmentTest, VerdictAndRecordLine) {
  const std::string stamp = kStamp;
  const struct {
    const char* name;
    std::string vin;
    std::vector<std::string> zekos;
    // Only YES turns the leading P of the record into H; NO, the value 3 and a flag left unset
    // keep P.
    long hybrid;  // 0: never set
    const char* code;
    const char* level;
    std::string comment;
    // Malformed codes are still recorded, in their order and escaped: "A|B" gives "A#pipe#B", and
    // "A\r\nB" gives two spaces, one for each control character.
    std::string line;  // "" when nothing is written
  } cases[] = {
      {"accepted",
       kVin,
       {"AB12", "cd34"},
       0,
       "000000",
       "I",
       "PE saved successfully",
       "P|" + kVin + "|2|AB12|cd34|" + stamp + "\n"},
      {"hybrid", kVin, {"AB12"}, YES, "000000", "I", "PE saved successfully", "H|" + kVin + "|1|AB12|" + stamp + "\n"},
      {"not hybrid",
       kVin,
       {"AB12"},
       NO,
       "000000",
       "I",
       "PE saved successfully",
       "P|" + kVin + "|1|AB12|" + stamp + "\n"},
      {"unnamed hybrid flag",
       kVin,
       {"AB12"},
       3,
       "000000",
       "I",
       "PE saved successfully",
       "P|" + kVin + "|1|AB12|" + stamp + "\n"},
      {"duplicates kept",
       kVin,
       {"AB12", "AB12"},
       0,
       "000000",
       "I",
       "PE saved successfully",
       "P|" + kVin + "|2|AB12|AB12|" + stamp + "\n"},
      {"25 codes pass the count", kVin, codes(25), 0, "000000", "I", "PE saved successfully",
       "P|" + kVin + "|25|" + joined(codes(25)) + stamp + "\n"},
      {"26 codes before an empty VIN", "", codes(26), 0, "MDO804", "E",
       "La limite de 25 attributs a " + e + "t" + e + " atteinte", ""},
      {"empty VIN", "", {"AB12"}, 0, "ADO801", "E", "VIN absent", ""},
      {"VIN of 16", kVin.substr(1), {"AB12"}, 0, "SDO801", "E", "VIN malform" + e, ""},
      {"VIN of 18", kVin + "9", {"AB12"}, 0, "SDO801", "E", "VIN malform" + e, ""},
      {"VIN with a pipe", "TSTABCDE0123|5678", {"AB12"}, 0, "SDO801", "E", "VIN malform" + e, ""},
      {"VIN of one space", " ", {"AB12"}, 0, "SDO801", "E", "VIN malform" + e, ""},
      {"no code", kVin, {}, 0, "ADO803", "W", "ZEKO absent", "P|" + kVin + "|0|" + stamp + "\n"},
      {"a code of five",
       kVin,
       {"AB12", "ABCDE", "EF56"},
       0,
       "SDO803",
       "W",
       "ZEKO malform" + e + "e(s)",
       "P|" + kVin + "|3|AB12|ABCDE|EF56|" + stamp + "\n"},
      {"empty code", kVin, {""}, 0, "SDO803", "W", "ZEKO malform" + e + "e(s)", "P|" + kVin + "|1||" + stamp + "\n"},
      {"code with a pipe",
       kVin,
       {"A|B"},
       0,
       "SDO803",
       "W",
       "ZEKO malform" + e + "e(s)",
       "P|" + kVin + "|1|A#pipe#B|" + stamp + "\n"},
      {"code with a line break",
       kVin,
       {"A\r\nB"},
       0,
       "SDO803",
       "W",
       "ZEKO malform" + e + "e(s)",
       "P|" + kVin + "|1|A  B|" + stamp + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(record(kFile).c_str());
    LocalPostEquipment pe;
    // The setters answer OK for malformed values as well; judging them waits for execute.
    EXPECT_EQ(pe.setVehicle(c.vin), OK);
    for (const std::string& zeko : c.zekos) EXPECT_EQ(pe.addZeko(zeko), OK);
    // YES and NO must both differ from 0, or their rows would skip the setter.
    if (c.hybrid != 0) pe.setHybrid(c.hybrid);
    EXPECT_EQ(pe.execute(), OK);
    EXPECT_EQ(pe.getState(), EXECUTED);
    std::string code, level, comment;
    EXPECT_EQ(pe.getErrorCode(code, level), OK);
    EXPECT_EQ(pe.getErrorComment(comment), OK);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(comment, c.comment);
    EXPECT_EQ(read(kFile), c.line);
  }
  EXPECT_TRUE(logged("INFORMATION LocalPostEquipment::execute - Executing operaiton <Local Post Equipment> ..."));
  EXPECT_TRUE(logged("ERROR LocalPostEquipment::execute - Error validating data"));
  EXPECT_TRUE(logged("DEBUG LocalPostEquipment::execute - Operaiton <Local Post Equipment> executed successfully"));
  EXPECT_TRUE(logged("DEBUG LocalPostEquipment::getErrorCode - aCode = <SDO803>, aLevel = <W>"));
}

TEST_F(PostEquipmentTest, VerdictIsEmptyBeforeExecuteAndEachRunAppends) {
  LocalPostEquipment pe;
  std::string code = "x", level = "x";
  EXPECT_EQ(pe.getErrorCode(code, level), OK);
  EXPECT_EQ(code, "");
  EXPECT_EQ(level, "");
  EXPECT_EQ(pe.getState(), NOT_INITIALIZED);

  pe.setVehicle(kVin);
  pe.addZeko("AB12");
  ASSERT_EQ(pe.execute(), OK);
  // One millisecond is enough to tell the two stamps apart, ending in 123 and 124.
  env_.advanceMillis(1);
  // execute does not clear the codes, so the second record counts 2 and repeats AB12.
  pe.addZeko("CD34");
  ASSERT_EQ(pe.execute(), OK);
  EXPECT_EQ(read(kFile), "P|" + kVin + "|1|AB12|1234567890123\nP|" + kVin + "|2|AB12|CD34|1234567890124\n");
}

TEST_F(PostEquipmentTest, WritingFailuresAnswerTheirCodeAndLeaveTheState) {
  exceedQuota();
  LocalPostEquipment pe;
  pe.setVehicle(kVin);
  pe.addZeko("AB12");
  EXPECT_EQ(pe.execute(), DISK_QUOTA_EXCEEDED);
  EXPECT_EQ(pe.getState(), NOT_INITIALIZED);
  // Nothing was appended, not even part of a line.
  EXPECT_EQ(read(kFile), "");
  EXPECT_TRUE(logged("ERROR LocalPostEquipment::writeToFile - Basket disk quota exeeded"));
  EXPECT_TRUE(logged("ERROR LocalPostEquipment::execute - Error saving data: DISK_QUOTA_EXCEEDED"));

  start({});
  // The restart has lifted the quota, so the refused append is now the sole cause of failure, and
  // it answers with a code of its own.
  env_.failAlways(FaultInjectionEnv::Op::Append, std::errc::permission_denied, kFile);
  EXPECT_EQ(pe.execute(), ERROR_FILE_OPENING);
  EXPECT_EQ(pe.getState(), NOT_INITIALIZED);
  EXPECT_TRUE(logged("ERROR LocalPostEquipment::execute - Error saving data: ERROR_FILE_OPENING"));
  // The verdict of the failed run stays readable.
  std::string code, level;
  EXPECT_EQ(pe.getErrorCode(code, level), OK);
  // The data is judged before the write is tried, so the accepted code is already set when the
  // append fails.
  EXPECT_EQ(code, "000000");
}

// Before the basket is set up the declaration is judged but written nowhere.
TEST(PostEquipmentUninitialized, AnswersNoInitialization) {
  testing::VeloraHome home;
  // Only the configuration is loaded; Basket::init is left out on purpose, unlike in the fixture's
  // start.
  home.loadConfig({{"com::server::name", "corvex.test"}});
  LocalPostEquipment pe;
  pe.setVehicle(kVin);
  pe.addZeko("AB12");
  EXPECT_EQ(pe.execute(), NO_INITIALIZATION);
  EXPECT_EQ(pe.getState(), NOT_INITIALIZED);
  // The refused run creates no entry below the basket directory.
  EXPECT_EQ(testing::TempDir::snapshot(home.file("basket")), std::vector<std::string>{});
}

}  // namespace
}  // namespace VLR
