// The management orders: reading an "ORDERS" answer, scheduling by dependency, running against a
// real cache in a temporary home, and the records of "Management_Orders.log".
#include "connected/OrderSequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "cache/CacheHarness.h"
#include "framework/Error.h"
#include "framework/InternalAccess.h"
#include "platform/XmlParser.h"
#include "support/FaultInjectionEnv.h"
#include "support/TempDir.h"

namespace VLR {
namespace {

using testing::CacheHome;
using testing::CacheProbe;
using testing::FaultInjectionEnv;
using testing::TempDir;

const std::uint64_t kNow = 1798761600123ULL;
const std::string kNowText = "1798761600123";

// An "ORDERS" answer around the given "ORDER" elements.
std::string answer(const std::string& orders) {
  return "<ORDERS version=\"1\"><JETON><ID_OPERATION>OP</ID_OPERATION><ID_UNITAIRE>U</ID_UNITAIRE></JETON><CACHE>" +
         orders + "</CACHE></ORDERS>";
}

std::string order(const std::string& type, const std::string& id, const std::string& dependency = "") {
  return "<ORDER id=\"" + id + "\"" + (dependency.empty() ? "" : " dependency=\"" + dependency + "\"") + ">" + type +
         "</ORDER>";
}

// A home with a started basket and cache, the clock held still.
class OrderSequenceTest : public ::testing::Test {
 protected:
  OrderSequenceTest()
      : home_({{"com::server::name", "corvex.test"}, {"cache::size", "10"}, {"cache::size::unit", "Kb"}}) {
    env_.setNowMillis(kNow);
  }

  void SetUp() override {
    ASSERT_EQ(Basket::init(), OK);
    ASSERT_EQ(Cache::init(), OK);
  }

  long load(const std::string& xml) { return load(sequence_, xml); }
  static long load(OrderSequence& sequence, const std::string& xml) {
    tools::XmlParser parser;
    if (parser.parse(xml) != OK) return -1;
    return InternalAccess::importFromXml(sequence, parser.getRootElement());
  }

  std::string recordFile() const { return Basket::getBasketDir() + "Management_Orders.log"; }
  std::string records() const {
    return std::filesystem::exists(recordFile()) ? TempDir::read(recordFile()) : std::string("(no file)");
  }
  const Error& error() const { return InternalAccess::getError(sequence_); }
  bool logged(const std::string& text) const { return home_.log().contains(text); }
  // Position of the first log line holding text, npos when none.
  std::size_t where(const std::string& text) const { return home_.log().text().find(text); }
  // The configuration file's "ACTIVATED" line.
  std::string savedActivation() const {
    for (const std::string& line : CacheHome::linesOf(home_.configFile())) {
      if (line.compare(0, 10, "ACTIVATED=") == 0) return line;
    }
    return std::string();
  }
  void putArchive() const { home_.putArchive("F1", "a.bin", "content"); }
  bool archiveKept() const { return std::filesystem::exists(home_.archive("F1")); }

  CacheHome home_;
  FaultInjectionEnv env_;
  OrderSequence sequence_;
};

TEST_F(OrderSequenceTest, RunsEachOrderAfterItsDependencyAndRecordsInTheAnswersOrder) {
  putArchive();
  ASSERT_EQ(load(answer(order("PURGE", "P1", "ACTIVATION") + order("ACTIVATION", "A1"))), OK);
  EXPECT_EQ(sequence_.execute(), OK);

  EXPECT_TRUE(logged("INFORMATION OrderSequence::execute - Order <ACTIVATION> sheduled for executing --> 1"));
  EXPECT_TRUE(logged("INFORMATION OrderSequence::execute - Order <PURGE> sheduled for executing --> 2"));
  EXPECT_TRUE(logged("DEBUG OrderSequence::execute - Order <PURGE> is dependent upon order <ACTIVATION>"));
  EXPECT_LT(where("Executing order <ACTIVATION> ..."), where("Executing order <PURGE> ..."));
  EXPECT_TRUE(logged("INFORMATION OrderSequence::execute - Order sequence executed successfully"));

  // The cache was activated and saved so, then purged.
  EXPECT_TRUE(home_.active());
  EXPECT_EQ(savedActivation(), "ACTIVATED=YES");
  EXPECT_FALSE(archiveKept());

  EXPECT_EQ(records(), "P1|EXECUTED|000000|0|" + kNowText + "|\nA1|EXECUTED|000000|0|" + kNowText + "|\n");
  EXPECT_EQ(error().getCode(), "");
  EXPECT_EQ(error().getComment(), "");

  const std::string info = "INFORMATION OrderSequence::Order::execute - ";
  EXPECT_TRUE(logged(info + "Order <PURGE, P1> execution information:"));
  EXPECT_TRUE(logged(info + "Code: <OK>"));
  EXPECT_TRUE(logged(info + "Status: <EXECUTED>"));
  EXPECT_TRUE(logged(info + "Start execution timestamp: <" + kNowText + ">"));
  EXPECT_TRUE(logged(info + "Execution duration: <0>"));
  EXPECT_TRUE(
      logged("INFORMATION OrderSequence::Order::writeToFile - File <" + recordFile() + "> updated successfully"));
}

TEST_F(OrderSequenceTest, DeactivationIsSavedInTheCacheConfiguration) {
  ASSERT_EQ(CacheProbe::activate(YES, YES), OK);
  ASSERT_EQ(load(answer(order("DEACTIVATION", "D1"))), OK);
  EXPECT_EQ(sequence_.execute(), OK);
  EXPECT_FALSE(home_.active());
  EXPECT_EQ(savedActivation(), "ACTIVATED=NO");
  EXPECT_EQ(records(), "D1|EXECUTED|000000|0|" + kNowText + "|\n");
}

TEST_F(OrderSequenceTest, OrdersThatCanNeverBeScheduledRunNothingAndAreRecordedAsCycle) {
  const struct {
    const char* name;
    std::string orders;
    std::string records;
  } cases[] = {
      {"two orders waiting for each other", order("ACTIVATION", "A1", "PURGE") + order("PURGE", "P1", "ACTIVATION"),
       "A1|NO_EXECUTION|MDS887|0|0|\nP1|NO_EXECUTION|MDS887|0|0|\n"},
      {"a dependency on a type no order has", order("DEACTIVATION", "D1", "PURGE"), "D1|NO_EXECUTION|MDS887|0|0|\n"},
      {"an order waiting for its own type", order("PURGE", "P1", "PURGE"), "P1|NO_EXECUTION|MDS887|0|0|\n"},
      // The order that could run does not: a sequence with a cycle runs nothing.
      {"a runnable order beside a cycle",
       order("ACTIVATION", "A1") + order("PURGE", "P1", "DEACTIVATION") + order("DEACTIVATION", "D1", "PURGE"),
       "A1|NO_EXECUTION|MDS887|0|0|\nP1|NO_EXECUTION|MDS887|0|0|\nD1|NO_EXECUTION|MDS887|0|0|\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(recordFile());
    putArchive();
    OrderSequence sequence;
    ASSERT_EQ(load(sequence, answer(c.orders)), OK);
    EXPECT_EQ(sequence.execute(), FAILED);
    EXPECT_EQ(InternalAccess::getError(sequence).getCode(), "MDS887");
    EXPECT_EQ(InternalAccess::getError(sequence).getComment(), "CYCLIC DEPENDENCY");
    EXPECT_EQ(records(), c.records);
    EXPECT_TRUE(archiveKept());
    EXPECT_FALSE(home_.active());
  }
  EXPECT_TRUE(logged("ERROR OrderSequence::execute - Error sheduling orders: cyclic dependency detected"));
  EXPECT_FALSE(logged("Executing order <"));
}

TEST_F(OrderSequenceTest, AFailedOrderSkipsItsDependentsInTurn) {
  putArchive();
  env_.failAlways(FaultInjectionEnv::Op::List, std::errc::io_error, home_.cacheDir());
  ASSERT_EQ(load(answer(order("ACTIVATION", "A1", "PURGE") + order("PURGE", "P1") +
                        order("DEACTIVATION", "D1", "ACTIVATION"))),
            OK);
  EXPECT_EQ(sequence_.execute(), FAILED);

  EXPECT_EQ(records(),
            "A1|NO_EXECUTION|MDD886|0|0|\nP1|FAILED|TDD991|0|" + kNowText + "|\nD1|NO_EXECUTION|MDD886|0|0|\n");
  EXPECT_EQ(error().getCode(), "TDD991");
  EXPECT_EQ(error().getComment(), "PURGE|ACTIVATION|DEACTIVATION|");
  EXPECT_TRUE(logged("WARNING OrderSequence::execute - Error executing order <PURGE> : ERROR_FILE_OPENING"));
  EXPECT_TRUE(
      logged("WARNING OrderSequence::execute - Order <ACTIVATION> not executed: dependency order <PURGE> "
             "execution failed"));
  EXPECT_TRUE(logged("Order <DEACTIVATION> not executed: dependency order <ACTIVATION> execution failed"));
  EXPECT_TRUE(logged("WARNING OrderSequence::execute - Error executing order sequence: 3 order(s) out of 3 failed"));
  EXPECT_TRUE(logged("INFORMATION OrderSequence::Order::execute - Status: <FAILED>"));
  EXPECT_FALSE(home_.active());
}

TEST_F(OrderSequenceTest, IndependentOrdersRunWhenAnotherFailsAndFailedTypesCountOnce) {
  putArchive();
  env_.failAlways(FaultInjectionEnv::Op::List, std::errc::io_error, home_.cacheDir());
  ASSERT_EQ(load(answer(order("PURGE", "P1") + order("ACTIVATION", "A1") + order("PURGE", "P2"))), OK);
  EXPECT_EQ(sequence_.execute(), FAILED);
  EXPECT_EQ(records(), "P1|FAILED|TDD991|0|" + kNowText + "|\nA1|EXECUTED|000000|0|" + kNowText +
                           "|\nP2|FAILED|TDD991|0|" + kNowText + "|\n");
  EXPECT_EQ(error().getComment(), "PURGE|PURGE|");
  EXPECT_TRUE(logged("Error executing order sequence: 1 order(s) out of 3 failed"));
  EXPECT_TRUE(home_.active());
}

TEST_F(OrderSequenceTest, AnUndefinedOrderTouchesNoCacheAndFails) {
  putArchive();
  ASSERT_EQ(load(answer(order("UNDEFINED", "U1") + order("PURGE", "P1", "UNDEFINED"))), OK);
  EXPECT_EQ(sequence_.execute(), FAILED);
  // A dependency of "UNDEFINED" is none: the purge runs.
  EXPECT_EQ(records(), "U1|FAILED|TDD991|0|" + kNowText + "|\nP1|EXECUTED|000000|0|" + kNowText + "|\n");
  EXPECT_EQ(error().getCode(), "TDD991");
  EXPECT_EQ(error().getComment(), "UNDEFINED|");
  EXPECT_TRUE(logged("Error executing order <UNDEFINED> : FAILED"));
  EXPECT_FALSE(logged("Cache::activate"));
  EXPECT_EQ(savedActivation(), "ACTIVATED=NO");
}

TEST_F(OrderSequenceTest, EveryExecuteStartsFromOrdersThatHaveNotRun) {
  env_.failAlways(FaultInjectionEnv::Op::List, std::errc::io_error, home_.cacheDir());
  ASSERT_EQ(load(answer(order("PURGE", "P1") + order("ACTIVATION", "A1", "PURGE"))), OK);
  EXPECT_EQ(sequence_.execute(), FAILED);
  env_.clearFaults();
  std::filesystem::remove(recordFile());
  EXPECT_EQ(sequence_.execute(), OK);
  EXPECT_EQ(records(), "P1|EXECUTED|000000|0|" + kNowText + "|\nA1|EXECUTED|000000|0|" + kNowText + "|\n");
  EXPECT_EQ(error().getCode(), "");
  EXPECT_EQ(error().getComment(), "");
}

TEST_F(OrderSequenceTest, RecordFieldsStayInTheirPlace) {
  ASSERT_EQ(load(answer("<ORDER>ACTIVATION</ORDER>" + order("PURGE", "a|b&#10;c"))), OK);
  EXPECT_EQ(sequence_.execute(), OK);
  EXPECT_EQ(records(), "|EXECUTED|000000|0|" + kNowText + "|\na#pipe#b c|EXECUTED|000000|0|" + kNowText + "|\n");
  EXPECT_TRUE(logged("WARNING OrderSequence::Order::importFromXml - Order <ACTIVATION> ID not specified"));
  EXPECT_TRUE(logged("INFORMATION OrderSequence::Order::importFromXml - Order <ACTIVATION> has no dependencies"));
}

TEST_F(OrderSequenceTest, ARecordThatCannotBeWrittenIsLostAndTheOrdersHaveRun) {
  env_.failAlways(FaultInjectionEnv::Op::Append, std::errc::io_error, "Management_Orders.log");
  ASSERT_EQ(load(answer(order("ACTIVATION", "A1"))), OK);
  EXPECT_EQ(sequence_.execute(), OK);
  EXPECT_TRUE(home_.active());
  EXPECT_EQ(records(), "(no file)");
}

TEST_F(OrderSequenceTest, AnAnswerWithoutOrdersRunsNothingAndWritesNothing) {
  ASSERT_EQ(load(answer("")), OK);
  EXPECT_EQ(sequence_.execute(), OK);
  EXPECT_EQ(records(), "(no file)");
  EXPECT_EQ(error().getCode(), "");
}

TEST_F(OrderSequenceTest, UnreadableAnswersAreRefused) {
  const struct {
    std::string xml;
    long code;
    const char* message;
  } cases[] = {
      {"<ORDERS version=\"1\"><JETON/></ORDERS>", FAILED,
       "WARNING OrderSequence::importFromXml - Failed to retrieve <CACHE> node"},
      {answer(order("purge", "P1")), FAILED, "ERROR OrderSequence::Order::importFromXml - Unknown order type: <purge>"},
      {answer(order("PURGE", "P1", "Activation")), FAILED, "Unknown order type: <Activation>"},
      {answer("<ORDER id=\"P1\"/>"), FAILED,
       "ERROR OrderSequence::Order::importFromXml - Failed to retrieve <ORDER> node value"},
      {answer(order(" PURGE", "P1")), FAILED, "Unknown order type: < PURGE>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    OrderSequence sequence;
    EXPECT_EQ(load(sequence, c.xml), c.code);
    EXPECT_TRUE(logged(c.message));
  }
  EXPECT_TRUE(logged("ERROR OrderSequence::importFromXml - Error importing node <ORDER> :FAILED"));
  EXPECT_EQ(InternalAccess::importFromXml(sequence_, nullptr), FAILED);
}

TEST_F(OrderSequenceTest, AnAnswerWithMoreOrdersThanAnyCacheNeedsIsRefused) {
  std::string orders;
  for (int i = 0; i < 64; ++i) orders += order("PURGE", "P" + std::to_string(i));
  ASSERT_EQ(load(answer(orders)), OK);

  OrderSequence tooMany;
  EXPECT_EQ(load(tooMany, answer(orders + order("PURGE", "P64"))), FAILED);
  EXPECT_TRUE(logged("ERROR OrderSequence::importFromXml - Too many <ORDER> nodes: 65, at most 64"));
  EXPECT_EQ(tooMany.execute(), OK);
  EXPECT_EQ(records(), "(no file)");
}

TEST_F(OrderSequenceTest, ReadingAgainReplacesTheOrders) {
  ASSERT_EQ(load(answer(order("PURGE", "P1") + order("DEACTIVATION", "D1"))), OK);
  ASSERT_EQ(load(answer(order("ACTIVATION", "A1"))), OK);
  EXPECT_EQ(sequence_.execute(), OK);
  EXPECT_EQ(records(), "A1|EXECUTED|000000|0|" + kNowText + "|\n");
}

TEST(OrderSequenceOrder, TypesAreTheFourExactTexts) {
  FaultInjectionEnv env;
  env.setNowMillis(kNow);
  testing::LogCapture log;
  const char* const bogus = "purge";
  OrderSequence::Order order(bogus);
  EXPECT_EQ(order.setDependency("PURGE"), OK);
  EXPECT_EQ(order.setDependency("DEACTIVATION "), FAILED);
  EXPECT_EQ(order.setType("ACTIVATION"), OK);
  EXPECT_EQ(order.setType("Activation"), FAILED);
  // The failed setting left "UNDEFINED": nothing runs.
  EXPECT_EQ(order.execute(), FAILED);
  EXPECT_TRUE(log.contains("DEBUG OrderSequence::Order::execute - Executing order <UNDEFINED> ..."));
  // Before the basket is started nothing is written.
  EXPECT_EQ(order.writeToFile(""), NO_INITIALIZATION);

  const char* const none = nullptr;
  OrderSequence::Order fromNull(none);
  EXPECT_EQ(fromNull.execute(), FAILED);
}

}  // namespace
}  // namespace VLR
