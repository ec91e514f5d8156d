// One request to a service and its answer.
#include "framework/Exchange.h"

#include <gtest/gtest.h>

#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "platform/HttpComManager.h"
#include "platform/HttpConnection.h"
#include "support/LogCapture.h"
#include "support/StandInServer.h"
#include "support/VeloraHome.h"

namespace VLR {
namespace {

using testing::LogCapture;
using testing::StandInServer;
using testing::VeloraHome;

const char* const kService = "S02Action.do";
// Given to each Exchange as the origin of its log entries. line() puts it between level and
// message, so a full entry reads "ERROR Basket::execute - Connection is NULL".
const char* const kWhere = "Basket::execute";
// A whole verdict: COMMENT and LEVEL sit inside CODE, while DATE is beside it, directly under
// RETOUR.
const char* const kVerdict =
    "<VELORA><RETOUR><CODE valeur=\"SDO120\"><COMMENT>c</COMMENT><LEVEL>W</LEVEL></CODE><DATE>d</DATE></RETOUR>"
    "</VELORA>";

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.loadConfig({{"com::server::url", server_.baseUrl()}, {"com::server::name", "srv"}});
    connection_ = com::HttpComManager::getConnection();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use the pointer
    // without a check of their own.
    ASSERT_NE(connection_, nullptr);
  }

  std::string line(const std::string& level, const std::string& message) const {
    return level + " " + kWhere + " - " + message;
  }

  VeloraHome home_;
  LogCapture log_;
  StandInServer server_;
  // Borrowed from the manager; the fixture does not delete it.
  com::HttpConnection* connection_ = nullptr;
};

TEST_F(ExchangeTest, PostsLogsParsesAndReadsTheVerdict) {
  server_.answer(kService, kVerdict);
  Exchange exchange(connection_, kService, kWhere);
  ASSERT_EQ(exchange.post("<VELORA/>"), OK);
  ASSERT_EQ(server_.requests(kService).size(), 1u);
  EXPECT_EQ(server_.requests(kService)[0].body, "<VELORA/>");
  EXPECT_EQ(exchange.getResponse(), kVerdict);
  EXPECT_TRUE(log_.contains(line("INFORMATION", "REQUEST: <VELORA/>")));
  EXPECT_TRUE(log_.contains(line("INFORMATION", "REQUEST <S02Action.do> sent successfully")));
  EXPECT_TRUE(log_.contains(line("INFORMATION", std::string("RESPONSE: ") + kVerdict)));
  // The size counts the bytes of the raw answer, before it is parsed.
  EXPECT_TRUE(
      log_.contains(line("DEBUG", "Received data size = " + std::to_string(std::string(kVerdict).size()) + " Bytes")));

  // Without an argument, parse() works on the response that post() kept, and readVerdict() then
  // works on the tree it built. The three calls have to come in this order.
  ASSERT_EQ(exchange.parse(), OK);
  ASSERT_NE(exchange.getRoot(), nullptr);
  Error error;
  ASSERT_EQ(exchange.readVerdict(error), OK);
  EXPECT_EQ(error.getCode(), "SDO120");
  EXPECT_EQ(error.getLevel(), "W");
  EXPECT_EQ(error.getDate(), "d");
}

TEST_F(ExchangeTest, CallersChooseTheMessagesThatDiffer) {
  server_.answer(kService, "binary", 404);
  ExchangeLog texts;
  // The text replaces the standard one together with its separator: this one ends in a space,
  // while the standard text, checked at the end of the test, puts the code directly after the
  // colon.
  texts.sendFailed = "Error sending request: ";
  texts.sent = false;
  texts.response = false;
  Exchange failing(connection_, kService, kWhere, texts);
  EXPECT_EQ(failing.post("x"), ERROR_HTTP_404);
  // The 404 came with the body "binary", yet a failed post leaves the response empty, so an error
  // page is not taken for an answer.
  EXPECT_EQ(failing.getResponse(), "");
  EXPECT_TRUE(log_.contains(line("ERROR", "Error sending request: ERROR_HTTP_404"))) << log_.text();

  server_.answer(kService, "binary");
  Exchange quiet(connection_, kService, kWhere, texts);
  EXPECT_EQ(quiet.post("x"), OK);
  // The capture also holds the failing exchange before this one, so neither of them logged the two
  // lines that were switched off. The size line has no switch here and still appears: "binary" is
  // 6 bytes.
  EXPECT_FALSE(log_.contains("sent successfully"));
  EXPECT_FALSE(log_.contains("RESPONSE: "));
  EXPECT_TRUE(log_.contains(line("DEBUG", "Received data size = 6 Bytes")));

  Exchange standard(connection_, kService, kWhere);
  server_.answer(kService, "", 500);
  EXPECT_EQ(standard.post("x"), ERROR_HTTP_500);
  EXPECT_TRUE(log_.contains(line("ERROR", "Error sending request:ERROR_HTTP_500")));
}

TEST_F(ExchangeTest, WithoutConnectionNothingIsSent) {
  Exchange exchange(nullptr, kService, kWhere);
  EXPECT_EQ(exchange.checkConnection(), NO_CONNECTION);
  EXPECT_EQ(exchange.post("x"), NO_CONNECTION);
  EXPECT_TRUE(log_.contains(line("ERROR", "Connection is NULL")));
  // The connection is checked before the request is logged, so the log does not suggest that
  // something was sent.
  EXPECT_FALSE(log_.contains("REQUEST: "));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(Exchange(connection_, kService, kWhere).checkConnection(), OK);
}

TEST_F(ExchangeTest, UnreadableAnswersHaveNoVerdict) {
  // The first two rows fail while parsing: a document type is refused even though the XML is well
  // formed. The last two parse, and fail only when the verdict is read.
  const struct {
    const char* answer;
    long parsed;
    const char* message;
  } cases[] = {
      {"not xml", FAILED, "Error parsing input XML data stream to a DOM document"},
      {"<!DOCTYPE VELORA><VELORA/>", FAILED, "Error parsing input XML data stream to a DOM document"},
      {"<VELORA><PDV/></VELORA>", OK, "Failed to retrieve <RETOUR> node"},
      {"<VELORA><RETOUR><DATE>d</DATE></RETOUR></VELORA>", OK, "Failed to import Error object"},
  };
  for (const auto& c : cases) {
    // Parsing a text handed in needs no connection, so null is enough here.
    Exchange exchange(nullptr, kService, kWhere);
    EXPECT_EQ(exchange.parse(c.answer), c.parsed) << c.answer;
    EXPECT_EQ(exchange.getRoot() != nullptr, c.parsed == OK) << c.answer;
    Error error;
    // The record already holds an acceptance code; readVerdict() must still report FAILED and not
    // rely on what was there before.
    error.setCode("000000");
    EXPECT_EQ(exchange.readVerdict(error), FAILED) << c.answer;
    EXPECT_TRUE(log_.contains(line("ERROR", c.message))) << c.answer << "\n" << log_.text();
  }
}

}  // namespace
}  // namespace VLR
