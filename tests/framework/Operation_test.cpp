/*
 * Checks the frame that Operation puts around a piece of work: execute() refuses to run it until
 * the start-up is complete, then returns its result and logs that result and the verdict.
 * SampleOperation supplies the work, with both results set by the test and a count of the runs.
 * Whether the library is started is state shared by the process, so StartedOperation sets it for
 * each of its tests and resets it afterwards. Tests declared with plain TEST rely on that reset,
 * because they run against a library that is not started.
 */
#include "framework/Operation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "framework/Local.h"
#include "framework/StartUp.h"
#include "support/FaultInjectionEnv.h"
#include "support/LogCapture.h"

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using testing::LogCapture;

// A kind of operation as one is written on top of the framework: its work answers a chosen code
// and leaves a chosen verdict.
class SampleOperation : public Operation, public Local {
 public:
  explicit SampleOperation(const char* service) : Operation(service) {}

  long workResult = OK;
  long verdictResult = OK;
  Error verdict;
  // Counts the calls of _execute(), which tells work that was refused from work that ran and
  // failed.
  int runs = 0;

  // execute() gets the verdict for its log line through this method. Any result other than OK
  // leaves that line out.
  long getErrorCode(std::string& code, std::string& level) override {
    code = verdict.getCode();
    level = verdict.getLevel();
    return verdictResult;
  }

  std::string newLocalId() { return getLocalOperationId(); }

 protected:
  long _execute() override {
    ++runs;
    return workResult;
  }
  long writeToFile(const std::string&) override { return OK; }
  long loadFromFile(const std::string&) override { return OK; }
};

// The library started, as VLR::init leaves it.
class StartedOperation : public ::testing::Test {
 protected:
  // The base fixture is not needed for this: the flag is static, so it holds for operations
  // created anywhere in the test body.
  StartedOperation() { StartUp::complete(); }
  ~StartedOperation() override { StartUp::resetForTesting(); }
};

TEST(Operation, BeforeTheStartUpCompletedTheWorkDoesNotRun) {
  LogCapture log;
  SampleOperation op("Local_Reparation");
  EXPECT_EQ(op.execute(), NO_INITIALIZATION);
  EXPECT_EQ(op.runs, 0);
  EXPECT_TRUE(
      log.contains("ERROR Operation::execute - VELORA is not initialized, nothing sent or written: NO_INITIALIZATION"))
      << log.text();
  EXPECT_TRUE(log.contains("VELORA return code is <NO_INITIALIZATION>"));
}

TEST_F(StartedOperation, ExecuteAnswersWhatTheWorkAnsweredAndLogsBothCodes) {
  LogCapture log;
  SampleOperation op("Local_Reparation");
  // The work's result and the verdict differ on purpose: EMPTY is returned although the verdict is
  // the acceptance 000000, so the verdict does not replace the result.
  op.workResult = EMPTY;
  op.verdict.setCode("000000");
  op.verdict.setLevel("I");
  EXPECT_EQ(op.execute(), EMPTY);
  EXPECT_EQ(op.runs, 1);
  EXPECT_TRUE(log.contains("INFORMATION Operation::execute - VELORA return code is <EMPTY>"));
  EXPECT_TRUE(log.contains("INFORMATION Operation::execute - CORVEX return code is <000000> of level <I>"));
  // Running the operation does not change its state; execute() is not what initializes it.
  EXPECT_EQ(op.getState(), NOT_INITIALIZED);
}

TEST_F(StartedOperation, VerdictLineOnlyWhenTheVerdictCanBeRead) {
  LogCapture log;
  SampleOperation op("S");
  // 250 has no name, so the log shows <> while the caller still gets the number unchanged.
  op.workResult = 250;
  op.verdictResult = NOT_AVAILABLE;
  EXPECT_EQ(op.execute(), 250);
  EXPECT_TRUE(log.contains("VELORA return code is <>"));
  EXPECT_FALSE(log.contains("CORVEX return code"));
}

TEST(Operation, FlagsAreStoredUncheckedAndLoggedByName) {
  LogCapture log;
  SampleOperation op("S");
  EXPECT_EQ(op.getTest(), NO);
  EXPECT_EQ(op.setTest(YES), OK);
  EXPECT_EQ(op.getTest(), YES);
  EXPECT_TRUE(log.contains("DEBUG Operation::getTest - Is it a Test: YES"));
  // FAILED is not a yes or no value, but the setter stores it and logs its name without a check.
  EXPECT_EQ(op.setHybrid(FAILED), OK);
  EXPECT_TRUE(log.contains("DEBUG Operation::setHybrid - Hybrid set successfully: FAILED"));
  EXPECT_EQ(op.setTest(250), OK);
  EXPECT_EQ(op.getTest(), 250);
  // With no name for 250 the message ends right after the colon and space. Both line endings are
  // accepted.
  EXPECT_TRUE(log.contains("Is it a Test: \n") || log.contains("Is it a Test: \r\n"));
}

TEST(Operation, NewOperationIsEmptyAndKeepsItsOwnServiceText) {
  std::string service = "ServiceOfTheCaller";
  SampleOperation op(service.c_str());
  // The new text is longer than the 18 characters before it, so the old buffer is overwritten or
  // released. An operation that had kept only the pointer would no longer read its own name.
  service.assign(64, 'x');  // the caller's text changes or goes away
  EXPECT_STREQ(op.getServiceId(), "ServiceOfTheCaller");
  EXPECT_EQ(op.getOperationId(), "");
  // The call has to overwrite this with the empty identifier and not leave the caller's text in
  // place.
  std::string id = "stale";
  EXPECT_EQ(op.getOperationId(id), OK);
  EXPECT_EQ(id, "");
  EXPECT_EQ(op.getState(), NOT_INITIALIZED);

  // A null service is taken as an empty name, so getServiceId() still returns a readable string.
  SampleOperation unnamed(nullptr);
  EXPECT_STREQ(unnamed.getServiceId(), "");
}

TEST(Operation, LocalIdentifiersAreNew) {
  SampleOperation op("S");
  std::set<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.insert(op.newLocalId());
  // The set drops duplicates, so a size of 10 after ten inserts means that no identifier came
  // twice.
  EXPECT_EQ(ids.size(), 10U);
  EXPECT_EQ(ids.count(""), 0U);
}

}  // namespace
}  // namespace VLR
