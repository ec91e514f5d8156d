#include "api/VLR_Types.h"

#include <gtest/gtest.h>

namespace VLR {
namespace {

TEST(IdefNames, NamedValuesReadTheirNameAndGapsReadEmpty) {
  const struct {
    long value;
    const char* name;
  } cases[] = {
      {0, "FALSE"},          {2, "OK"},           {9, "ERROR"},          {39, "HMI"},
      {40, ""},              {99, ""},            {100, "NO_INITIALIZATION"},
      {104, "NOT_RELEVENT"}, {114, "NO_SIGNATURE"}, {115, ""},           {150, "CODE_FILE"},
      {154, "BIN_FILE"},     {155, ""},           {200, "INVALID_URL"},  {208, "ERROR_HTTP_503"},
      {209, "ERROR_HTTP_302"}, {211, "CONNECTION_RESET"}, {212, ""},     {220, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(idefName(c.value), c.name) << c.value;
}

TEST(IdefNames, ValuesOutsideTheTableHaveTheEmptyName) {
  for (long value : {-1L, -1000L, 221L, 1000L, 2147483647L}) EXPECT_EQ(idefName(value), "") << value;
}

TEST(IdefNames, EveryNameLooksItselfUp) {
  for (long value = 0; value < IDEF_COUNT; ++value) {
    const std::string& name = idefName(value);
    if (!name.empty()) {
      EXPECT_EQ(getIdefFromName(name), value) << name;
    }
  }
}

TEST(IdefNames, LookupByName) {
  EXPECT_EQ(getIdefFromName("OK"), OK);
  EXPECT_EQ(getIdefFromName("CODE_FILE"), 150);
  EXPECT_EQ(getIdefFromName("ok"), IDEF_UNKNOWN);
  EXPECT_EQ(getIdefFromName(""), IDEF_UNKNOWN);
  EXPECT_EQ(getIdefFromName("OK "), IDEF_UNKNOWN);
}

TEST(IdefNames, CheckIdefKeepsOnlyNamedValues) {
  EXPECT_EQ(checkIdef(113), 113);
  EXPECT_EQ(checkIdef(0), 0);
  EXPECT_EQ(checkIdef(40), IDEF_UNKNOWN);
  EXPECT_EQ(checkIdef(221), IDEF_UNKNOWN);
  EXPECT_EQ(checkIdef(4294967295UL), IDEF_UNKNOWN);
}

}  // namespace
}  // namespace VLR
