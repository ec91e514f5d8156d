#ifndef VELORA_API_VLR_CONSTANTS_H
#define VELORA_API_VLR_CONSTANTS_H

#include <string>

namespace VLR {

// The field patterns of the local operations' validations, in the syntax of
// tools::Validator::validateWord. Each backslash in them is one backslash character.
//
// They are initialised with the library, before any caller can reach it. Other code of the
// library must not read them from its own static initialisers: the order of initialisation
// between source files is not fixed, and they may still be empty there.

extern const std::string PATTERN_REFERENCE;          // 10 decimal digits
extern const std::string PATTERN_VIN;                // 17 alphanumeric characters
extern const std::string PATTERN_VERDICT_CODE;       // 3 capital letters and 3 digits, or "000000"
extern const std::string PATTERN_LEVEL;              // "I", "W" or "E"
extern const std::string PATTERN_RETURN_CODE;        // 1 to 6 alphanumeric characters
extern const std::string PATTERN_IEA_CODE;           // a digit, then a capital letter
extern const std::string PATTERN_FSAVE;              // 12 hexadecimal digits
extern const std::string PATTERN_SUPPLIER_CODE;      // 4 alphanumeric characters
extern const std::string PATTERN_SUPPLIER_NAME;      // 6 alphanumeric characters
extern const std::string PATTERN_DATE;               // DDMMYY, digits bounded, no calendar check
extern const std::string PATTERN_ZEKO_CODE;          // 4 alphanumeric characters
extern const std::string PATTERN_PART_NUMBER;        // 8 of alnum or "-", then 2 of alnum, "-" or " "
extern const std::string PATTERN_ISO_CODE;           // 10 alphanumeric characters
extern const std::string PATTERN_PARTNER_REFERENCE;  // 11 of alnum, "_" or " "
extern const std::string PATTERN_HARD_VERSION;       // 2 decimal digits
extern const std::string PATTERN_SOFT_VERSION;       // 4 decimal digits
extern const std::string PATTERN_REGULATION_REF;     // 6 of alnum, "_" or " "

}  // namespace VLR

#endif
