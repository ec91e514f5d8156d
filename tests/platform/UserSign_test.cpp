/*
 * Checks the static store that holds the user's identity and the plugin parameters. Its state
 * belongs to the process rather than to an object, so the fixture resets it around each test.
 */
#include "platform/UserSign.h"

#include <gtest/gtest.h>

#include "api/VLR_Types.h"

namespace VLR {
namespace tools {
namespace {

class UserSignTest : public ::testing::Test {
 protected:
  // Reset on both sides, so that neither an earlier test nor a later one sees a leftover user.
  void SetUp() override { UserSign::resetForTesting(); }
  void TearDown() override { UserSign::resetForTesting(); }
};

TEST_F(UserSignTest, InitNeedsBothUserAndSignature) {
  EXPECT_EQ(UserSign::init("ZB"), FAILED);
  UserSign::setUserSignature("user", "");
  EXPECT_EQ(UserSign::init("ZB"), FAILED);
  // Non-empty on purpose: a refused call must clear both texts, not just leave them.
  std::string user = "x";
  std::string signature = "y";
  EXPECT_EQ(UserSign::getUserSignature(user, signature), FAILED);
  EXPECT_EQ(user, "");
  EXPECT_EQ(signature, "");

  EXPECT_EQ(UserSign::setUserSignature("user", "signature"), OK);
  EXPECT_EQ(UserSign::init("ZB"), OK);
  EXPECT_EQ(UserSign::getUserSignature(user, signature), OK);
  EXPECT_EQ(user, "user");
  EXPECT_EQ(signature, "signature");
  EXPECT_EQ(UserSign::getUserId(), "user");
}

TEST_F(UserSignTest, OnlyTheThreePluginParametersAreKept) {
  EXPECT_EQ(UserSign::setPluginParameter(PATH, "/opx"), OK);
  EXPECT_EQ(UserSign::setPluginParameter(CHECK, "NO"), OK);
  EXPECT_EQ(UserSign::setPluginParameter(HMI, "YES"), OK);
  // OK is a valid constant but no parameter key, so it is refused and reads back empty.
  EXPECT_EQ(UserSign::setPluginParameter(OK, "x"), FAILED);
  EXPECT_EQ(UserSign::getPluginParameter(PATH), "/opx");
  EXPECT_EQ(UserSign::getPluginParameter(OK), "");
}

}  // namespace
}  // namespace tools
}  // namespace VLR
