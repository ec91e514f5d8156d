#include "api/VLR_Constants.h"

namespace VLR {

const std::string PATTERN_REFERENCE = R"(^\d\d\d\d\d\d\d\d\d\d$)";
const std::string PATTERN_VIN = R"(^\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a\a$)";
const std::string PATTERN_VERDICT_CODE = R"(^{[A-Z][A-Z][A-Z]\d\d\d}|{000000}$)";
const std::string PATTERN_LEVEL = R"(^{I}|{W}|{E}$)";
const std::string PATTERN_RETURN_CODE = R"(^\a\a?\a?\a?\a?\a?$)";
const std::string PATTERN_IEA_CODE = R"(^[0-9][A-Z]$)";
const std::string PATTERN_FSAVE = R"(^\h\h\h\h\h\h\h\h\h\h\h\h$)";
const std::string PATTERN_SUPPLIER_CODE = R"(^\a\a\a\a$)";
const std::string PATTERN_SUPPLIER_NAME = R"(^\a\a\a\a\a\a$)";
const std::string PATTERN_DATE = R"(^[0-3][0-9][0-1][0-9][0-9][0-9]$)";
const std::string PATTERN_ZEKO_CODE = R"(^\a\a\a\a$)";
const std::string PATTERN_PART_NUMBER = R"(^\a|{-}\a|{-}\a|{-}\a|{-}\a|{-}\a|{-}\a|{-}\a|{-}\a|{-}|{ }\a|{-}|{ }$)";
const std::string PATTERN_ISO_CODE = R"(^\a\a\a\a\a\a\a\a\a\a$)";
const std::string PATTERN_PARTNER_REFERENCE = R"(^\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ })"
                                              R"(\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }$)";
const std::string PATTERN_HARD_VERSION = R"(^\d\d$)";
const std::string PATTERN_SOFT_VERSION = R"(^\d\d\d\d$)";
const std::string PATTERN_REGULATION_REF = R"(^\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }\a|{_}|{ }$)";

}  // namespace VLR
