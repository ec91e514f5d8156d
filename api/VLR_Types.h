#ifndef VELORA_API_VLR_TYPES_H
#define VELORA_API_VLR_TYPES_H

#include <string>

#include "Export.h"

// The enumerators below are names in the code; a header that defines one of them as a macro
// would silently change every comparison, so refuse to build instead.
#if defined(OK) || defined(ERROR) || defined(DEBUG) || defined(TRUE) || defined(FALSE) || defined(YES) || \
    defined(NO)
#error "OK, ERROR, DEBUG, TRUE, FALSE, YES and NO must not be macros"
#endif

namespace VLR {

// The one vocabulary of return codes, flags, levels, states and kinds.
enum IDef : long {
  FALSE = 0,
  TRUE = 1,
  OK = 2,
  FAILED = 3,
  INITIALIZED = 4,
  NOT_INITIALIZED = 5,
  DEBUG = 6,
  INFORMATION = 7,
  WARNING = 8,
  ERROR = 9,
  UNDEFINED = 10,
  YES = 11,
  NO = 12,
  NOT_FOUND = 13,
  IMPORTED = 14,
  NA = 15,
  EMPTY = 16,
  NOT_AVAILABLE = 17,
  DOWNLOAD = 18,
  TELECODING = 19,
  TIMEOUT = 20,
  LOCAL_MODE = 21,
  CONNECTED_MODE = 22,
  EXECUTED = 23,
  ACKNOWLEDGED = 24,
  PHOTO_SENT = 25,
  ERROR_ZIP = 26,
  PARTIALLY = 27,
  ALL = 28,
  ZIP = 29,
  GZIP = 30,
  NOT_SIGNED = 31,
  NOT_VALID = 32,
  DISK_QUOTA_EXCEEDED = 33,
  DEACTIVATED = 34,
  PLUGIN = 35,
  EXTERN = 36,
  PATH = 37,
  CHECK = 38,
  HMI = 39,
  NO_INITIALIZATION = 100,
  NO_EXECUTION = 101,
  NO_ACKNOWLEDGEMENT = 102,
  NO_PHOTO = 103,
  NOT_RELEVENT = 104,
  NO_PATH = 105,
  ERROR_FILE_OPENING = 106,
  ERROR_FILE_WRITING = 107,
  NO_CONNECTION = 108,
  ERROR_XML_PARSE = 109,
  ERROR_XML_WRITE = 110,
  ERROR_XML_INITIALIZE = 111,
  NOT_CERTIFIED = 112,
  ERROR_CONFIG = 113,
  NO_SIGNATURE = 114,
  CODE_FILE = 150,
  SWIL1_FILE = 151,
  SWIL2_FILE = 152,
  PRM_FILE = 153,
  BIN_FILE = 154,
  INVALID_URL = 200,
  ERROR_HTTP_400 = 201,
  ERROR_HTTP_401 = 202,
  ERROR_HTTP_403 = 203,
  ERROR_HTTP_404 = 204,
  ERROR_HTTP_407 = 205,
  ERROR_HTTP_500 = 206,
  ERROR_HTTP_502 = 207,
  ERROR_HTTP_503 = 208,
  ERROR_HTTP_302 = 209,
  CANNOT_CONNECT = 210,
  CONNECTION_RESET = 211
};

// Number of entries of the name table: one per value from 0 to 220.
constexpr long IDEF_COUNT = 221;

// Answer of the two lookups for a text or number that names no code; never an operation's result.
constexpr long IDEF_UNKNOWN = 99;

// The name of a value; the empty text for a value without a name and for any value outside
// 0..220 (the lookup never reads outside the table).
VLR_API const std::string& idefName(long value);

// The value whose name equals the text exactly; 99 for the empty text or an unknown name.
VLR_API long getIdefFromName(const std::string& name);

// The value itself when it is below 221 and has a name; 99 otherwise.
VLR_API long checkIdef(unsigned long value);

}  // namespace VLR

#endif
