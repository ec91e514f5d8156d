// The KMx operation: its count verdict, its record line and its failure roads.
#include "basket/LocalKmX.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "api/VLR_Types.h"
#include "basket/LocalOperationHarness.h"

namespace VLR {
namespace {

using testing::LocalOperationTest;

// Builds KMx operations through their setters, runs execute and compares the verdict getters and
// the record file with expected values, byte for byte. The fixture starts a basket in its own home
// and holds the clock still, which makes the stamp at the end of a record line predictable. The
// table test fills a fresh operation for each row and checks the shared log after the loop. The
// failure test keeps a single operation across a restart of the basket, to show that it can run
// again once writing works.
const char* const kFile = "Local_KMx.log";
const std::string kVin = "TSTABCDE012345678";
// A single byte, é in ISO-8859-1; the same letter would take two bytes in UTF-8 and the comparison
// would fail.
const std::string e(1, static_cast<char>(0xE9));

// The codes keep four digits, S1000 to S1100 for a count of 101, so their byte order is also the
// order of insertion.
void addServices(LocalKmX& kmx, int count) {
  for (int i = 0; i < count; ++i) kmx.addService("S" + std::to_string(1000 + i), std::to_string(i));
}

// A count of 2 gives "S1000|0|S1001|1|"; the closing pipe lets the stamp follow directly.
std::string servicesFields(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "S" + std::to_string(1000 + i) + "|" + std::to_string(i) + "|";
  return text;
}

using KmXTest = LocalOperationTest;

TEST_F(KmXTest, VerdictAndRecordLine) {
  const std::string stamp = kStamp;
  const std::string accepted = "KMx saved successfully";
  const struct {
    const char* name;
    std::function<void(LocalKmX&)> fill;
    const char* code;
    const char* level;
    std::string comment;
    std::string line;  // "" when nothing is written
  } cases[] = {
      {"every field",
       [](LocalKmX& k) {
         k.setVehicle(kVin);
         k.setEcu("1A", "1000000001", "1000000002", "T1", "CAL01");
         k.setEmf("EH01", "ES01");
         k.setReferenceTable("TAB7");
         // Added as B then A, recorded as A then B behind the count 2.
         k.addService("B", "2");
         k.addService("A", "1");
       },
       "000000", "I", accepted, kVin + "|1A|1000000001|1000000002|T1|CAL01|EH01|ES01|TAB7|2|A|1|B|2|" + stamp + "\n"},
      {"nothing set", [](LocalKmX&) {}, "000000", "I", accepted,
       "null|null|null|null|null|null|null|null|null|0|" + stamp + "\n"},
      {"no ECU", [](LocalKmX& k) { k.setVehicle(kVin); }, "000000", "I", accepted,
       kVin + "|null|null|null|null|null|null|null|null|0|" + stamp + "\n"},
      {"ECU with empty texts",
       [](LocalKmX& k) {
         // Empty ECU and EMF texts come out as null, just like fields that were not set.
         k.setEcu("1A", "", "", "", "CAL");
         k.setEmf("", "ES");
       },
       "000000", "I", accepted, "null|1A|null|null|null|CAL|null|ES|null|0|" + stamp + "\n"},
      {"only the first ECU",
       [](LocalKmX& k) {
         k.setEcu("1A", "H1", "S1", "T1", "C1");
         // The second call changes nothing: none of its five values replaces or completes those of
         // 1A.
         k.setEcu("2B", "H2", "S2", "T2", "C2");
       },
       "000000", "I", accepted, "null|1A|H1|S1|T1|C1|null|null|null|0|" + stamp + "\n"},
      {"first value of a code stays",
       [](LocalKmX& k) {
         k.addService("A", "first");
         k.addService("A", "second");
       },
       "000000", "I", accepted, "null|null|null|null|null|null|null|null|null|1|A|first|" + stamp + "\n"},
      {"empty value and empty code",
       [](LocalKmX& k) {
         k.addService("A", "");
         // Service texts stay empty instead of turning into null, and the empty code sorts first:
         // "2||v|A||".
         k.addService("", "v");
       },
       "000000", "I", accepted, "null|null|null|null|null|null|null|null|null|2||v|A||" + stamp + "\n"},
      {"codes in byte order",
       [](LocalKmX& k) {
         k.addService("b", "3");
         // Bytes compare as unsigned: B is 0x42, b is 0x62 and this one 0xE9, so it comes last. A
         // signed comparison would put it first.
         k.addService("\xe9", "4");
         k.addService("B", "2");
       },
       "000000", "I", accepted, "null|null|null|null|null|null|null|null|null|3|B|2|b|3|\xe9|4|" + stamp + "\n"},
      {"pipes and line breaks",
       [](LocalKmX& k) {
         k.setVehicle("V|N");
         // A pipe would split the field, so it becomes #pipe#, and the line feed becomes one
         // space: "C|\nL" is recorded as "C#pipe# L".
         k.setEcu("1|A", "H|", "|S", "T|T", "C|\nL");
         k.setEmf("E|H", "E|S");
         k.setReferenceTable("T|B");
         k.addService("C|1", "V|1");
       },
       "000000", "I", accepted,
       "V#pipe#N|1#pipe#A|H#pipe#|#pipe#S|T#pipe#T|C#pipe# L|E#pipe#H|E#pipe#S|T#pipe#B|1|C#pipe#1|V#pipe#1|" + stamp +
           "\n"},
      {"100 services", [](LocalKmX& k) { addServices(k, 100); }, "000000", "I", accepted,
       "null|null|null|null|null|null|null|null|null|100|" + servicesFields(100) + stamp + "\n"},
      {"101 services", [](LocalKmX& k) { addServices(k, 101); }, "MDO889", "E",
       "La limite de 100 services a " + e + "t" + e + " atteinte", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs append to the record file, so the line of the row before has to go first.
    std::remove(record(kFile).c_str());
    LocalKmX kmx;
    c.fill(kmx);
    // Even the row with 101 services gets OK and EXECUTED; only the verdict and the absent line
    // show the refusal.
    EXPECT_EQ(kmx.execute(), OK);
    EXPECT_EQ(kmx.getState(), EXECUTED);
    std::string code, level, comment;
    EXPECT_EQ(kmx.getErrorCode(code, level), OK);
    EXPECT_EQ(kmx.getErrorComment(comment), OK);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(comment, c.comment);
    EXPECT_EQ(read(kFile), c.line);
  }
  EXPECT_TRUE(logged("INFORMATION LocalKmX::execute - Executing operaiton <KMx> ..."));
  EXPECT_TRUE(logged("ERROR LocalKmX::execute - Error validating data"));
  EXPECT_TRUE(
      logged("DEBUG LocalKmX::setEcu - aIeaCode=<1A> | aHardRef=<1000000001> | aSoftRef=<1000000002> | "
             "aSoftRefType=<T1> | aCalRef=<CAL01>"));
  // Logged for the repeated code too, although the record keeps "first".
  EXPECT_TRUE(logged("DEBUG LocalKmX::addService - Service <A|second> added successfully"));
}

TEST_F(KmXTest, WritingFailuresAnswerTheirCodeAndLeaveTheState) {
  LocalKmX kmx;
  // Filled beforehand, so the check below proves that the getter empties both texts before any
  // run.
  std::string code = "x", level = "x";
  EXPECT_EQ(kmx.getErrorCode(code, level), OK);
  EXPECT_EQ(code + level, "");

  exceedQuota();
  kmx.setVehicle(kVin);
  EXPECT_EQ(kmx.execute(), DISK_QUOTA_EXCEEDED);
  EXPECT_EQ(kmx.getState(), NOT_INITIALIZED);
  EXPECT_EQ(read(kFile), "");
  EXPECT_TRUE(logged("ERROR LocalKmX::execute - Error saving data: DISK_QUOTA_EXCEEDED"));

  // Once there is room again the same operation records, and again on each run.
  start({});
  ASSERT_EQ(kmx.execute(), OK);
  ASSERT_EQ(kmx.execute(), OK);
  const std::string line = kVin + "|null|null|null|null|null|null|null|null|0|" + kStamp + "\n";
  // The clock has not moved, so both runs leave the same line.
  EXPECT_EQ(read(kFile), line + line);
}

}  // namespace
}  // namespace VLR
