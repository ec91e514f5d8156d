// The two steps after an executed repair: the acknowledgement and the photo, their verdicts,
// their records and the states they need.
#include "basket/Reparation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "framework/StartUp.h"
#include "model/Vehicle.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::TempDir;
using testing::VeloraHome;

const char* const kServer = "corvex.test";
const char* const kService = "SVC";

// A repair whose run only sets the state and the token, in the mode given.
class ExecutedRepair : public Reparation {
 public:
  explicit ExecutedRepair(long mode = CONNECTED_MODE) : Reparation(kService, mode) {}
  void setVin(const std::string& vin) { vehicle->setVin(vin); }

 protected:
  long _execute() override {
    token.setOperationId("OP1");
    token.setUnitaryOperId("U1");
    state = EXECUTED;
    return OK;
  }
};

class ReparationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.loadConfig({{"com::server::name", kServer}});
    ASSERT_EQ(Basket::init(), OK);
    StartUp::complete();
  }
  std::string record(const std::string& name) const {
    return home_.file(std::string("basket/") + kServer + "/" + name);
  }
  std::string lines(const std::string& name) const { return TempDir::read(record(name)); }

  VeloraHome home_;
  LogCapture log_;
};

// Everything up to the stamp, and the stamp.
std::pair<std::string, std::string> splitStamp(const std::string& line, int fieldsBefore) {
  std::string::size_type at = 0;
  for (int i = 0; i < fieldsBefore; ++i) at = line.find('|', at) + 1;
  const std::string::size_type end = line.find_first_of("|\n", at);
  return {line.substr(0, at), line.substr(at, end - at)};
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type from = 0, at;
  while ((at = line.find('|', from)) != std::string::npos) {
    fields.push_back(line.substr(from, at - from));
    from = at + 1;
  }
  fields.push_back(line.substr(from));
  return fields;
}

TEST_F(ReparationTest, StepsNeedTheStateBeforeThem) {
  ExecutedRepair repair;
  std::string code = "keep", level = "keep", comment = "keep";
  EXPECT_EQ(repair.getErrorCode(code, level), NO_EXECUTION);
  EXPECT_EQ(repair.getErrorComment(comment), NO_EXECUTION);
  EXPECT_EQ(code, "keep");
  EXPECT_EQ(repair.getAckError(code, level, comment), NO_ACKNOWLEDGEMENT);
  EXPECT_EQ(repair.acknowledge("ABC", "I", ""), NO_EXECUTION);
  EXPECT_EQ(repair.photo("ABCD", "ABCDEF", "010120", "1234567890", "", "1234567890", "1A"), NO_ACKNOWLEDGEMENT);
  EXPECT_EQ(TempDir::snapshot(record("")), std::vector<std::string>{});

  ASSERT_EQ(repair.execute(), OK);
  EXPECT_EQ(repair.getErrorCode(code, level), OK);
  EXPECT_EQ(repair.photo("ABCD", "ABCDEF", "010120", "1234567890", "", "1234567890", "1A"), NO_ACKNOWLEDGEMENT);
  ASSERT_EQ(repair.acknowledge("ABC", "I", "fine"), OK);
  EXPECT_EQ(repair.getState(), ACKNOWLEDGED);
  EXPECT_EQ(repair.getPhotoError(code, level, comment), NO_PHOTO);
  EXPECT_EQ(repair.acknowledge("ABC", "I", "again"), NO_EXECUTION);
  ASSERT_EQ(repair.photo("ABCD", "ABCDEF", "010120", "1234567890", "", "1234567890", "1A"), OK);
  EXPECT_EQ(repair.getState(), PHOTO_SENT);
  EXPECT_EQ(repair.photo("ABCD", "ABCDEF", "010120", "1234567890", "", "1234567890", "1A"), NO_ACKNOWLEDGEMENT);
  ASSERT_EQ(repair.getPhotoError(code, level, comment), OK);
  EXPECT_EQ(code, "000000");
  EXPECT_EQ(comment, "Photo EE saved successfully");
  ASSERT_EQ(repair.getAckError(code, level, comment), OK);
  EXPECT_EQ(code + level + comment, "000000IACK saved successfully");
  // One record each: the refused calls wrote nothing.
  for (const char* name : {"Acknowledgement.log", "Photo.log"}) {
    const std::string text = lines(name);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << name;
  }
}

TEST_F(ReparationTest, AcknowledgementVerdictsAndRecords) {
  const struct {
    const char* code;
    const char* level;
    const char* comment;
    const char* verdict;
    const char* fields;  // the line up to the stamp
  } cases[] = {
      {"", "I", "", "ADO896", "L|OP1|U1|null|I|null|"},
      {"AB|C", "I", "x", "SDO896", "L|OP1|U1|AB#pipe#C|I|x|"},
      {"ABC", "", "a|b", "ADO821", "L|OP1|U1|ABC|null|a#pipe#b|"},
      {"ABC", "X", "", "SDO821", "L|OP1|U1|ABC|X|null|"},
      {"ABC", "W", "two\r\nlines", "000000", "L|OP1|U1|ABC|W|two  lines|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    std::filesystem::remove(record("Acknowledgement.log"));
    ExecutedRepair repair(LOCAL_MODE);
    ASSERT_EQ(repair.execute(), OK);
    ASSERT_EQ(repair.acknowledge(c.code, c.level, c.comment), OK);
    std::string code, level, comment;
    ASSERT_EQ(repair.getAckError(code, level, comment), OK);
    EXPECT_EQ(code, c.verdict);
    EXPECT_EQ(level, std::string(c.verdict) == "000000" ? "I" : "W");
    const std::string line = lines("Acknowledgement.log");
    const auto parts = splitStamp(line, 6);
    EXPECT_EQ(parts.first, c.fields);
    EXPECT_FALSE(parts.second.empty());
    EXPECT_EQ(parts.second.find_first_not_of("0123456789"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');
  }
  EXPECT_TRUE(log_.contains("Sending ACK <OP1> in mode LOCAL_MODE..."));
  EXPECT_TRUE(log_.contains("CORVEX return code is <000000> of level <I>"));
}

TEST_F(ReparationTest, PhotoVerdictsAndRecords) {
  const std::string soft = "1234567890", hard = "2345678901";
  const struct {
    const char* name;
    const char* supplCode;
    const char* supplName;
    const char* date;
    std::string soft;
    std::string cal;
    std::string hard;
    const char* iea;
    const char* verdict;
    const char* field7;
  } cases[] = {
      {"accepted", "ABCD", "ABCDEF", "010120", soft, "CAL", hard, "1A", "000000", "1234567890"},
      {"no IEA code", "ABCD", "ABCDEF", "010120", soft, "", hard, "", "ADO802", "1234567890"},
      {"IEA code first", "", "", "", "", "", "", "xx", "SDO802", "null"},
      {"supplier code", "AB|D", "ABCDEF", "010120", soft, "", hard, "1A", "SDO840", "1234567890"},
      {"supplier name", "ABCD", "", "010120", soft, "", hard, "1A", "ADO842", "1234567890"},
      {"date", "ABCD", "ABCDEF", "012099", soft, "", hard, "1A", "SDO841", "1234567890"},
      {"hard", "ABCD", "ABCDEF", "010120", soft, "", "12", "1A", "SDO806", "1234567890"},
      {"soft stands in for the cal", "ABCD", "ABCDEF", "010120", "", "CAL9", hard, "1A", "ADO807", "CAL9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record("Photo.log"));
    ExecutedRepair repair;
    repair.setVin("TST");
    ASSERT_EQ(repair.execute(), OK);
    ASSERT_EQ(repair.acknowledge("ABC", "I", ""), OK);
    ASSERT_EQ(repair.photo(c.supplCode, c.supplName, c.date, c.soft, c.cal, c.hard, c.iea), OK);
    std::string code, level, comment;
    ASSERT_EQ(repair.getPhotoError(code, level, comment), OK);
    EXPECT_EQ(code, c.verdict);
    const std::string line = lines("Photo.log");
    const auto parts = splitStamp(line, 4);
    EXPECT_EQ(parts.first, "C|OP1|U1|TST|");
    const std::vector<std::string> fields = split(line);
    ASSERT_EQ(fields.size(), 12u) << line;
    EXPECT_EQ(fields[5], c.hard.empty() ? std::string("null") : c.hard);
    EXPECT_EQ(fields[6], c.field7);
    EXPECT_EQ(fields[7], *c.iea ? c.iea : "null");
    EXPECT_EQ(fields[8], *c.supplCode ? std::string(c.supplCode) == "AB|D" ? "AB#pipe#D" : c.supplCode : "null");
    EXPECT_EQ(line.substr(line.size() - 2), "|\n");
  }
}

TEST_F(ReparationTest, FailedWriteKeepsTheStateAndTheNewVerdict) {
  ExecutedRepair repair;
  ASSERT_EQ(repair.execute(), OK);
  {
    FaultInjectionEnv env;
    env.failAlways(FaultInjectionEnv::Op::Append, std::errc::permission_denied, "Acknowledgement.log");
    EXPECT_EQ(repair.acknowledge("", "I", ""), ERROR_FILE_OPENING);
  }
  EXPECT_EQ(repair.getState(), EXECUTED);
  EXPECT_TRUE(
      log_.contains("WARNING Reparation::acknowledge - Failed to save high level ACK <OP1> : "
                    "ERROR_FILE_OPENING"));
  // The retry replaces the verdict of the failed call (which is freed: the sanitizer sees leaks).
  ASSERT_EQ(repair.acknowledge("ABC", "I", ""), OK);
  std::string code, level, comment;
  ASSERT_EQ(repair.getAckError(code, level, comment), OK);
  EXPECT_EQ(code, "000000");
}

TEST_F(ReparationTest, QuotaExceededWritesNoRecord) {
  home_.loadConfig({{"com::server::name", kServer}, {"basket::disk_space", "1"}, {"basket::disk_space::unit", "Kb"}});
  ASSERT_EQ(Basket::init(), OK);
  TempDir::write(record("Local_KMx.log"), std::string(2000, 'k') + "\n");
  ExecutedRepair repair;
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_EQ(repair.acknowledge("ABC", "I", ""), DISK_QUOTA_EXCEEDED);
  EXPECT_EQ(repair.getState(), EXECUTED);
  EXPECT_FALSE(std::filesystem::exists(record("Acknowledgement.log")));
}

}  // namespace
}  // namespace VLR
