// The local repair: the verdicts of its six kinds, its record line, its setters, its failure
// roads and the local mark of its acknowledgement and photo.
#include "basket/LocalReparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "api/VLR_Types.h"
#include "basket/LocalOperationHarness.h"
#include "support/TempDir.h"

namespace VLR {
namespace {

using testing::LocalOperationTest;
using testing::TempDir;

// Runs local repairs of several kinds and checks the verdict, the generated identifier and a
// record line that has the same 20 fields whatever the kind. The helpers fill a valid repair, and
// the rows then change or leave out one part of it to reach a given verdict. Data that is merely
// absent or malformed is still recorded with level W, whereas a missing ECU object makes execute
// fail and leaves the verdict unreadable. The later tests follow one repair over several runs,
// then through acknowledgement and photo, which depend on a run that succeeded.
const char* const kFile = "Local_Reparation.log";
const std::string kVin = "TSTABCDE012345678";
const std::string kHard = "1000000001";
const std::string kSoft = "1000000002";
const std::string kFinalSoft = "1000000003";
const std::string kFsave = "0123456789AB";
const std::string kFinalFsave = "ABCDEF012345";
const std::string kPart = "96123456-8";
const std::string kFinalPart = "1012345699";
// Joined at run time, since in "\xe9es" or "\xe9cifi" the next letter is a hex digit and would
// become part of the escape.
const std::string e(1, static_cast<char>(0xE9));

const std::string kAccepted = "Operation saved successfully";
const std::string kAbsent = "Informations sur l'ECU absentes";
const std::string kMalformed = "Informations sur l'ECU malform" + e + "es";

// The ECUs of a kind "L12" repair, every field valid.
void partner(LocalReparation& r, const std::string& bin = "d.bin") {
  r.setVehicle(kVin);
  r.setInitialEcuPartner("1A", "ISO0123456", "HARD_REF_01", "01", "SOFT REF 01", "0001", "REG_01");
  // Has to follow setInitialEcuPartner, because the final Partner ECU is built on the initial one;
  // without it the setter answers NO_INITIALIZATION.
  r.setFinalEcuPartner("SOFT_REF_02", "0002");
  // The parameter file is passed first but recorded last: the line ends in "d.bin|p.prm|" before
  // the stamp.
  r.setDownloadPartner("p.prm", bin);
}
// Fields 4 to 17 of the record. The five empty ones after 0002 are fields 12 to 16, which hold the
// FSAVE values, the telecoding file and the part numbers for other kinds.
const std::string kPartnerFields = "1A|ISO0123456|HARD_REF_01|01|SOFT REF 01|0001|SOFT_REF_02|0002||||||REG_01|";

// The final FSAVE is a parameter so that a row can shorten it: the default has 12 characters and
// is accepted, while 11 give SDO800.
void l10(LocalReparation& r, const std::string& finalFsave = kFinalFsave) {
  r.setVehicle(kVin);
  r.setEcu("1A", kHard, kSoft, kFsave);
  r.setFinalEcu(kFinalSoft, finalFsave);
}
// Fields 4 to 19 for plain ECUs. Empty fields keep their pipes, so a value stays at its position:
// the two FSAVE values are fields 12 and 13.
const std::string kL10Fields =
    "1A||" + kHard + "||" + kSoft + "||" + kFinalSoft + "||" + kFsave + "|" + kFinalFsave + "|||||||";

// Adds the workstation description that execute needs. The base SetUp has to run first, as it
// configures the path and starts the basket; the file itself is read later, so writing it
// afterwards is early enough.
class LocalReparationTest : public LocalOperationTest {
 protected:
  void SetUp() override {
    LocalOperationTest::SetUp();
    TempDir::write(home_.file("tool/outil.xml"), "<OUTIL code=\"01\"><NUM_SERIE>SN1</NUM_SERIE></OUTIL>");
  }
};

// Every row is executed and recorded, whatever its verdict, so a wrong field shows both in the
// code and in the line. A 256-character data file name passes and one of 257 is malformed, which
// marks the limit.
TEST_F(LocalReparationTest, VerdictAndRecordLineOfEachKind) {
  const std::string stamp = kStamp;
  const struct {
    const char* name;
    // The kind selects the rules and also the fields that are written: Partner ECUs under L10 lose
    // their versions, the ISO text, the regulation reference and both file names.
    const char* kind;
    std::function<void(LocalReparation&)> fill;
    const char* code;
    const char* level;
    std::string comment;
    std::string fields;  // the line from field 3 on; field 1 is the kind, field 2 the identifier
  } cases[] = {
      {"L10 accepted", "L10", [](LocalReparation& r) { l10(r); }, "000000", "I", kAccepted, kVin + "|" + kL10Fields},
      {"L16 accepted", "L16", [](LocalReparation& r) { l10(r); }, "000000", "I", kAccepted, kVin + "|" + kL10Fields},
      {"L10 final FSAVE of 11", "L10", [](LocalReparation& r) { l10(r, "ABCDEF01234"); }, "SDO800", "W", kMalformed,
       kVin + "|1A||" + kHard + "||" + kSoft + "||" + kFinalSoft + "||" + kFsave + "|ABCDEF01234|||||||"},
      {"L10 empty initial SOFT", "L10",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // An empty reference is reported as absent (ADO800), while a filled one of the wrong form
         // is malformed (SDO800).
         r.setEcu("1A", kHard, "", kFsave);
         r.setFinalEcu(kFinalSoft, kFinalFsave);
       },
       "ADO800", "W", kAbsent,
       kVin + "|1A||" + kHard + "||||" + kFinalSoft + "||" + kFsave + "|" + kFinalFsave + "|||||||"},
      {"L10 bad IEA code before an empty FSAVE", "L10",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // Two faults in one repair: A1 has the wrong form and the initial FSAVE is empty. The
         // absent value decides the verdict, although the code comes first in the record.
         r.setEcu("A1", kHard, kSoft, "");
         r.setFinalEcu(kFinalSoft, kFinalFsave);
       },
       "ADO800", "W", kAbsent,
       kVin + "|A1||" + kHard + "||" + kSoft + "||" + kFinalSoft + "|||" + kFinalFsave + "|||||||"},
      {"empty VIN", "L10",
       [](LocalReparation& r) {
         l10(r);
         // Replaces only the VIN; the ECUs set by l10 stay, as the rest of the line shows.
         r.setVehicle("");
       },
       "ADO801", "W", "VIN absent", "|" + kL10Fields},
      {"VIN with a pipe", "L10",
       [](LocalReparation& r) {
         l10(r);
         // Still 17 characters long, so the pipe alone makes it malformed. The record carries it
         // escaped, which keeps the number of fields.
         r.setVehicle("TSTABCDE0|2345678");
       },
       "SDO801", "W", "VIN malform" + e, "TSTABCDE0#pipe#2345678|" + kL10Fields},
      {"L11 accepted", "L11",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // The two-argument form takes a part number instead of references. In the record the
         // final part number is field 15 and the initial one field 16, so the final one comes
         // first.
         r.setInitialEcu("1A", kPart);
         r.setFinalEcu(kFinalPart);
       },
       "000000", "I", kAccepted, kVin + "|1A|||||||||||" + kFinalPart + "|" + kPart + "||||"},
      {"L11 empty final part number", "L11",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setInitialEcu("1A", kPart);
         r.setFinalEcu("");
       },
       "ADO800", "W", kAbsent, kVin + "|1A||||||||||||" + kPart + "||||"},
      {"L11 space among the first eight", "L11",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // Ten characters like the accepted part number, but with a space in fifth place.
         r.setInitialEcu("1A", "9612 456-8");
         r.setFinalEcu(kFinalPart);
       },
       "SDO800", "W", kMalformed, kVin + "|1A|||||||||||" + kFinalPart + "|9612 456-8||||"},
      {"L30 accepted", "L30",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // This kind passes with the initial HARD and the final SOFT alone; the empty initial SOFT
         // and both empty FSAVE values do not count against it.
         r.setEcu("1A", kHard, "", "");
         r.setFinalEcu(kFinalSoft, "");
       },
       "000000", "I", kAccepted, kVin + "|1A||" + kHard + "||||" + kFinalSoft + "||||||||||"},
      {"L30 final ECU without HARD", "L30",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setEcu("1A", kHard, "", "");
         // The one-argument form gives a part number and no references, and the verdict is
         // malformed, not absent.
         r.setFinalEcu(kFinalPart);
       },
       "SDO800", "W", kMalformed, kVin + "|1A||" + kHard + "|||||||||" + kFinalPart + "|||||"},
      {"L30 empty initial HARD", "L30",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setEcu("1A", "", "", "");
         r.setFinalEcu(kFinalSoft, "");
       },
       "ADO800", "W", kAbsent, kVin + "|1A||||||" + kFinalSoft + "||||||||||"},
      {"L31 accepted", "L31",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setInitialEcu("1A", kPart);
         // Completes the repair without any call to setFinalEcu. The name lands in field 14 with
         // its pipe escaped.
         r.setTelecoding("tele|1.bin");
       },
       "000000", "I", kAccepted, kVin + "|1A||||||||||tele#pipe#1.bin||" + kPart + "||||"},
      {"L31 without telecoding", "L31",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setInitialEcu("1A", kPart);
         // A final part number does not stand in for the telecoding file: the verdict is ADO805.
         r.setFinalEcu(kFinalPart);
       },
       "ADO805", "W", "Nom fichier non communiqu" + e, kVin + "|1A|||||||||||" + kFinalPart + "|" + kPart + "||||"},
      {"L31 telecoding data without a file name", "L31",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setInitialEcu("1A", kPart);
         // This overload gives data but no file name, so the verdict is the same as without
         // telecoding and neither value reaches the record.
         r.setTelecoding("DOTE", 7);
       },
       "ADO805", "W", "Nom fichier non communiqu" + e, kVin + "|1A||||||||||||" + kPart + "||||"},
      {"L31 empty IEA code without telecoding", "L31",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // The IEA code is empty too, yet the missing file name is what gets reported.
         r.setInitialEcu("", kPart);
         r.setFinalEcu(kFinalPart);
       },
       "ADO805", "W", "Nom fichier non communiqu" + e, kVin + "||||||||||||" + kFinalPart + "|" + kPart + "||||"},
      {"L31 without part number or telecoding", "L31",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // Here the order turns: an empty part number is reported ahead of the missing file name,
         // so ADO800 wins over ADO805.
         r.setInitialEcu("1A", "");
         r.setFinalEcu(kFinalPart);
       },
       "ADO800", "W", kAbsent, kVin + "|1A|||||||||||" + kFinalPart + "|||||"},
      {"L12 accepted", "L12", [](LocalReparation& r) { partner(r); }, "000000", "I", kAccepted,
       kVin + "|" + kPartnerFields + "d.bin|p.prm|"},
      {"L12 data file name of 256", "L12", [](LocalReparation& r) { partner(r, std::string(256, 'b')); }, "000000", "I",
       kAccepted, kVin + "|" + kPartnerFields + std::string(256, 'b') + "|p.prm|"},
      {"L12 data file name of 257", "L12", [](LocalReparation& r) { partner(r, std::string(257, 'b')); }, "SDO805", "W",
       "Nom fichier malform" + e, kVin + "|" + kPartnerFields + std::string(257, 'b') + "|p.prm|"},
      {"L12 empty data file name", "L12", [](LocalReparation& r) { partner(r, ""); }, "ADO805", "W",
       "Nom fichier non sp" + e + "cifi" + e, kVin + "|" + kPartnerFields + "|p.prm|"},
      {"L12 without download", "L12",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setInitialEcuPartner("1A", "ISO0123456", "HARD_REF_01", "01", "SOFT REF 01", "0001", "REG_01");
         // No download is set at all. That gives the verdict of an empty data file name, and both
         // file fields stay empty in the record.
         r.setFinalEcuPartner("SOFT_REF_02", "0002");
       },
       "ADO805", "W", "Nom fichier non sp" + e + "cifi" + e, kVin + "|" + kPartnerFields + "||"},
      {"L12 download before the final SOFT", "L12",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setInitialEcuPartner("1A", "ISO0123456", "HARD_REF_01", "01", "SOFT REF 01", "0001", "REG_01");
         // Set before the final ECU here and after it in the partner helper; both orders give the
         // same record.
         r.setDownloadPartner("p.prm", "d.bin");
         r.setFinalEcuPartner("SOFT_REF_02", "0002");
       },
       "000000", "I", kAccepted, kVin + "|" + kPartnerFields + "d.bin|p.prm|"},
      {"L12 VIN of 16", "L12",
       [](LocalReparation& r) {
         partner(r);
         // One character short, since substr(1) drops the first; the Partner ECUs survive the
         // change of VIN.
         r.setVehicle(kVin.substr(1));
       },
       "SDO801", "W", "VIN malform" + e, kVin.substr(1) + "|" + kPartnerFields + "d.bin|p.prm|"},
      {"L12 initial SOFT version of 2", "L12",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // The initial SOFT version has two characters where the accepted row has four; the HARD
         // version "01" is valid with two.
         r.setInitialEcuPartner("1A", "ISO0123456", "HARD_REF_01", "01", "SOFT REF 01", "01", "REG_01");
         r.setFinalEcuPartner("SOFT_REF_02", "0002");
         r.setDownloadPartner("p.prm", "d.bin");
       },
       "SDO800", "W", kMalformed,
       kVin + "|1A|ISO0123456|HARD_REF_01|01|SOFT REF 01|01|SOFT_REF_02|0002||||||REG_01|d.bin|p.prm|"},
      {"L12 no regulation reference", "L12",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // The regulation reference is required for L12: left empty, it counts as absent.
         r.setInitialEcuPartner("1A", "ISO0123456", "HARD_REF_01", "01", "SOFT REF 01", "0001", "");
         r.setFinalEcuPartner("SOFT_REF_02", "0002");
         r.setDownloadPartner("p.prm", "d.bin");
       },
       "ADO800", "W", kAbsent,
       kVin + "|1A|ISO0123456|HARD_REF_01|01|SOFT REF 01|0001|SOFT_REF_02|0002|||||||d.bin|p.prm|"},
      {"Partner ECUs of another kind", "L10", [](LocalReparation& r) { partner(r); }, "ADO800", "W", kAbsent,
       kVin + "|1A||HARD_REF_01||SOFT REF 01||SOFT_REF_02||||||||||"},
      {"unknown kind on the common rules", "X99", [](LocalReparation& r) { l10(r); }, "000000", "I", kAccepted,
       kVin + "|" + kL10Fields},
      {"unknown kind with a bad IEA code", "X99",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // A kind without rules of its own still has its IEA code checked. Lower case fails, and
         // the empty part numbers do not turn the verdict into absent.
         r.setInitialEcu("a1", "");
         r.setFinalEcu("");
       },
       "SDO800", "W", kMalformed, kVin + "|a1||||||||||||||||"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the line read below would include the records of earlier rows.
    std::remove(record(kFile).c_str());
    LocalReparation repair(c.kind);
    c.fill(repair);
    // Stops the test at once, because without a successful run there is no verdict or line worth
    // comparing.
    ASSERT_EQ(repair.execute(), OK);
    EXPECT_EQ(repair.getState(), EXECUTED);
    std::string code, level, comment;
    EXPECT_EQ(repair.getErrorCode(code, level), OK);
    EXPECT_EQ(repair.getErrorComment(comment), OK);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(comment, c.comment);
    const std::string line = read(kFile);
    // The identifier is generated by the run, so it is taken from the repair and cannot be written
    // in the table.
    EXPECT_EQ(line, std::string(c.kind) + "|" + repair.getOperationId() + "|" + c.fields + stamp + "\n");
    // 19 pipes make 20 fields. Pipes within values are written as #pipe# and so do not disturb the
    // count.
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 19);
  }
  // The log gathers the messages of all rows, so these checks can wait until the loop is over.
  EXPECT_TRUE(logged("WARNING LocalReparation::validateOld - Unknown repair kind <X99>"));
  EXPECT_TRUE(logged("DEBUG LocalReparation::validate - Common informations validated successfully"));
  EXPECT_TRUE(logged("WARNING LocalReparation::validateOld - Filename not defined"));
  EXPECT_TRUE(logged("WARNING LocalReparation::validate_L12 - Data (.bin) filename is not valid"));
  EXPECT_TRUE(
      logged("ERROR LocalReparation::validate_L12 - Data (.bin) and parameters (.prm) files are not specified"));
  EXPECT_TRUE(logged("INFORMATION LocalReparation::execute - Executing operaiton <L12> ..."));
  EXPECT_TRUE(logged("DEBUG LocalReparation::execute - Operaiton <L12> executed successfully"));
  EXPECT_TRUE(logged("WARNING LocalReparation::writeToFile - Download not initialized"));
}

// The kind is the caller's text like any other field: it cannot split or lengthen the record.
TEST_F(LocalReparationTest, KindIsEscapedInTheRecord) {
  LocalReparation repair("L|1\r\n0");
  l10(repair);
  // The kind matches no known one, so the repair is judged by the common rules and accepted.
  ASSERT_EQ(repair.execute(), OK);
  EXPECT_EQ(read(kFile), "L#pipe#1  0|" + repair.getOperationId() + "|" + kVin + "|" + kL10Fields + kStamp + "\n");
  // The expected text stops before the kind, leaving open how the log shows its pipe and line
  // break.
  EXPECT_TRUE(logged("WARNING LocalReparation::validateOld - Unknown repair kind"));
}

TEST_F(LocalReparationTest, EachRunTakesANewIdentifierAndAppends) {
  LocalReparation repair("L10");
  l10(repair);
  // No identifier exists until execute assigns one.
  EXPECT_EQ(repair.getOperationId(), "");
  ASSERT_EQ(repair.execute(), OK);
  const std::string first = repair.getOperationId();
  ASSERT_EQ(repair.execute(), OK);
  const std::string second = repair.getOperationId();
  // The clock stands still, so the identifiers have to differ by something other than the time.
  EXPECT_NE(first, second);
  EXPECT_EQ(read(kFile), "L10|" + first + "|" + kVin + "|" + kL10Fields + kStamp + "\nL10|" + second + "|" + kVin +
                             "|" + kL10Fields + kStamp + "\n");
}

// A field that is empty can be recorded, but an ECU that was never set cannot. These rows leave
// one out, or use plain ECUs where L12 needs Partner ones, and execute answers FAILED instead of
// giving a verdict.
TEST_F(LocalReparationTest, RecordsThatCannotBeWrittenFailTheRun) {
  const struct {
    const char* name;
    const char* kind;
    std::function<void(LocalReparation&)> fill;
    const char* code;  // the verdict set before the failure
    std::string logged;
  } cases[] = {
      {"no final ECU", "L10",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setEcu("1A", kHard, kSoft, kFsave);
       },
       "ADO800", "ERROR LocalReparation::writeToFile - Vehicle or initial/final ECU not initialized"},
      {"unknown kind without final ECU", "X99",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         r.setEcu("1A", kHard, kSoft, kFsave);
       },
       "ADO800", "WARNING LocalReparation::validate - Final ECU not initialized"},
      {"no ECU at all", "L31", [](LocalReparation& r) { r.setVehicle(kVin); }, "ADO800",
       "WARNING LocalReparation::validateOld - Final ECU not defined"},
      {"L12 with plain ECUs", "L12",
       [](LocalReparation& r) {
         r.setVehicle(kVin);
         // Both ECUs are set and would satisfy L10, but L12 writes from Partner ECUs only.
         r.setEcu("1A", kHard, kSoft, kFsave);
         r.setFinalEcu(kFinalSoft, kFinalFsave);
       },
       "ADO800", "ERROR LocalReparation::writeToFile - PARTNER initial/final ECU not initialized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalReparation repair(c.kind);
    c.fill(repair);
    EXPECT_EQ(repair.execute(), FAILED);
    EXPECT_EQ(repair.getState(), NOT_INITIALIZED);
    std::string code = "x", level = "x";
    // A failed run hides its verdict, unlike the post-equipment declaration, which keeps it
    // readable. The caller's texts are left as they were.
    EXPECT_EQ(repair.getErrorCode(code, level), NO_EXECUTION);
    EXPECT_EQ(code, "x");
    EXPECT_TRUE(logged(c.logged));
    // No row writes, so the file needs no removal between rows.
    EXPECT_EQ(read(kFile), "");
  }
  EXPECT_TRUE(logged("ERROR LocalReparation::validate_L12 - PARTNER initial/final ECU not initialized"));
  EXPECT_TRUE(logged("ERROR LocalReparation::execute - Error saving data: FAILED"));
}

TEST_F(LocalReparationTest, UnreadableWorkstationFailsBeforeAnIdentifierIsTaken) {
  // Removed after SetUp has started the basket, so it is the run itself that misses the file.
  std::remove(home_.file("tool/outil.xml").c_str());
  LocalReparation repair("L10");
  l10(repair);
  EXPECT_EQ(repair.execute(), FAILED);
  // The workstation description is loaded before the identifier is assigned, so a failure there
  // uses none up.
  EXPECT_EQ(repair.getOperationId(), "");
  std::string code, level;
  EXPECT_EQ(repair.getErrorCode(code, level), NO_EXECUTION);
  EXPECT_EQ(read(kFile), "");
  EXPECT_TRUE(logged("ERROR LocalReparation::execute - Error loading Tool information"));
}

// A run that fails after one that succeeded must not leave the repair acknowledgeable under an
// identifier the basket never received.
TEST_F(LocalReparationTest, FailedRunAfterASuccessLeavesTheRepairNotExecuted) {
  LocalReparation repair("L10");
  l10(repair);
  ASSERT_EQ(repair.execute(), OK);
  // Kept to prove at the end that the failed run neither changed nor extended the first record.
  const std::string recorded = read(kFile);

  exceedQuota();
  EXPECT_EQ(repair.execute(), DISK_QUOTA_EXCEEDED);
  EXPECT_TRUE(logged("ERROR LocalReparation::execute - Error saving data: DISK_QUOTA_EXCEEDED"));
  EXPECT_NE(repair.getOperationId(), "") << "the run took its identifier before writing";
  // The first run's identifier is in the recorded text, so this one must be new: the failed run
  // has replaced it.
  EXPECT_EQ(recorded.find(repair.getOperationId()), std::string::npos);
  // The state falls back from EXECUTED, and with it goes the verdict of the successful run.
  EXPECT_EQ(repair.getState(), NOT_INITIALIZED);
  std::string code, level;
  EXPECT_EQ(repair.getErrorCode(code, level), NO_EXECUTION);

  // With room again, only the state of the repair can stop the acknowledgement, not the quota.
  start({});
  EXPECT_EQ(repair.acknowledge("ABC123", "I", ""), NO_EXECUTION);
  EXPECT_EQ(read("Acknowledgement.log"), "");
  EXPECT_EQ(read(kFile), recorded);
}

TEST_F(LocalReparationTest, AcknowledgementAndPhotoAreMarkedLocal) {
  LocalReparation repair("L10");
  l10(repair);
  ASSERT_EQ(repair.execute(), OK);
  const std::string id = repair.getOperationId();
  // The empty code is accepted by the call and recorded as null.
  ASSERT_EQ(repair.acknowledge("", "I", ""), OK);
  ASSERT_EQ(repair.photo("AB12", "SUPPL1", "010124", "", "CAL1", kHard, "1A"), OK);
  EXPECT_EQ(repair.getState(), PHOTO_SENT);
  // The leading L is the local mark, followed by the identifier of the executed repair, which ties
  // both records to it.
  EXPECT_EQ(read("Acknowledgement.log"), "L|" + id + "|null|null|I|null|" + kStamp + "\n");
  // The order differs from the arguments: the HARD reference, CAL1 and 1A come before AB12. The
  // empty fourth argument is the last field and stays empty after the closing pipe.
  EXPECT_EQ(read("Photo.log"),
            "L|" + id + "|null|" + kVin + "|" + kStamp + "|" + kHard + "|CAL1|1A|AB12|SUPPL1|010124|\n");
  EXPECT_TRUE(logged("INFORMATION Reparation::acknowledge - Sending ACK <" + id + "> in mode LOCAL_MODE..."));
  std::string code, level, comment;
  // acknowledge answered OK, yet its verdict holds an error code: as with execute, the judgement
  // on the data is read separately.
  EXPECT_EQ(repair.getAckError(code, level, comment), OK);
  EXPECT_EQ(code, "ADO896");
}

TEST_F(LocalReparationTest, SettersWithoutTheEcuTheyBuildOn) {
  LocalReparation repair("L12");
  // Telecoding needs an initial ECU as well, in both overloads, so setInitialEcu or setEcu has to
  // come first.
  EXPECT_EQ(repair.setTelecoding("t.bin"), NO_INITIALIZATION);
  EXPECT_EQ(repair.setTelecoding("DOTE", 1), NO_INITIALIZATION);
  EXPECT_EQ(repair.setFinalEcuPartner("SOFT_REF_02", "0002"), NO_INITIALIZATION);
  EXPECT_TRUE(logged("ERROR LocalReparation::setFinalEcuPartner - Initial ECU not defined"));
  // Neither ECU exists, so the missing final one is logged as a warning and the missing initial
  // one as an error; only the latter makes the call fail, since a download may precede the final
  // ECU.
  EXPECT_EQ(repair.setDownloadPartner("p.prm", "d.bin"), NO_INITIALIZATION);
  EXPECT_TRUE(logged("WARNING LocalReparation::setDownloadPartner - Final ECU not defined"));
  EXPECT_TRUE(logged("ERROR LocalReparation::setDownloadPartner - Initial ECU not defined"));
  // A plain initial ECU is no Partner ECU to copy.
  repair.setEcu("1A", kHard, kSoft, kFsave);
  EXPECT_EQ(repair.setFinalEcuPartner("SOFT_REF_02", "0002"), NO_INITIALIZATION);
  EXPECT_EQ(repair.setDownloadPartner("p.prm", "d.bin"), NO_INITIALIZATION);
  // Nothing was handed to the vehicle: there is still no final ECU.
  repair.setVehicle(kVin);
  // Shows that the refused setters left nothing behind: the initial ECU and the VIN are set, and
  // the run still lacks a final ECU.
  EXPECT_EQ(repair.execute(), FAILED);
  EXPECT_TRUE(logged("WARNING LocalReparation::validate - Final ECU not initialized"));
}

TEST_F(LocalReparationTest, VerdictIsUnreadableBeforeExecute) {
  LocalReparation repair("L10");
  std::string code = "x", level = "x", comment = "x";
  EXPECT_EQ(repair.getErrorCode(code, level), NO_EXECUTION);
  EXPECT_EQ(repair.getErrorComment(comment), NO_EXECUTION);
  // All three texts keep their x, so a caller must look at the answer before using them.
  EXPECT_EQ(code + level + comment, "xxx");
  EXPECT_EQ(repair.getState(), NOT_INITIALIZED);
}

}  // namespace
}  // namespace VLR
