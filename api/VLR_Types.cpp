#include "api/VLR_Types.h"

#include <array>

namespace VLR {
namespace {

using NameTable = std::array<std::string, IDEF_COUNT>;

NameTable buildNames() {
  NameTable names;
  const struct {
    long value;
    const char* name;
  } named[] = {
      {FALSE, "FALSE"},
      {TRUE, "TRUE"},
      {OK, "OK"},
      {FAILED, "FAILED"},
      {INITIALIZED, "INITIALIZED"},
      {NOT_INITIALIZED, "NOT_INITIALIZED"},
      {DEBUG, "DEBUG"},
      {INFORMATION, "INFORMATION"},
      {WARNING, "WARNING"},
      {ERROR, "ERROR"},
      {UNDEFINED, "UNDEFINED"},
      {YES, "YES"},
      {NO, "NO"},
      {NOT_FOUND, "NOT_FOUND"},
      {IMPORTED, "IMPORTED"},
      {NA, "NA"},
      {EMPTY, "EMPTY"},
      {NOT_AVAILABLE, "NOT_AVAILABLE"},
      {DOWNLOAD, "DOWNLOAD"},
      {TELECODING, "TELECODING"},
      {TIMEOUT, "TIMEOUT"},
      {LOCAL_MODE, "LOCAL_MODE"},
      {CONNECTED_MODE, "CONNECTED_MODE"},
      {EXECUTED, "EXECUTED"},
      {ACKNOWLEDGED, "ACKNOWLEDGED"},
      {PHOTO_SENT, "PHOTO_SENT"},
      {ERROR_ZIP, "ERROR_ZIP"},
      {PARTIALLY, "PARTIALLY"},
      {ALL, "ALL"},
      {ZIP, "ZIP"},
      {GZIP, "GZIP"},
      {NOT_SIGNED, "NOT_SIGNED"},
      {NOT_VALID, "NOT_VALID"},
      {DISK_QUOTA_EXCEEDED, "DISK_QUOTA_EXCEEDED"},
      {DEACTIVATED, "DEACTIVATED"},
      {PLUGIN, "PLUGIN"},
      {EXTERN, "EXTERN"},
      {PATH, "PATH"},
      {CHECK, "CHECK"},
      {HMI, "HMI"},
      {NO_INITIALIZATION, "NO_INITIALIZATION"},
      {NO_EXECUTION, "NO_EXECUTION"},
      {NO_ACKNOWLEDGEMENT, "NO_ACKNOWLEDGEMENT"},
      {NO_PHOTO, "NO_PHOTO"},
      {NOT_RELEVENT, "NOT_RELEVENT"},
      {NO_PATH, "NO_PATH"},
      {ERROR_FILE_OPENING, "ERROR_FILE_OPENING"},
      {ERROR_FILE_WRITING, "ERROR_FILE_WRITING"},
      {NO_CONNECTION, "NO_CONNECTION"},
      {ERROR_XML_PARSE, "ERROR_XML_PARSE"},
      {ERROR_XML_WRITE, "ERROR_XML_WRITE"},
      {ERROR_XML_INITIALIZE, "ERROR_XML_INITIALIZE"},
      {NOT_CERTIFIED, "NOT_CERTIFIED"},
      {ERROR_CONFIG, "ERROR_CONFIG"},
      {NO_SIGNATURE, "NO_SIGNATURE"},
      {CODE_FILE, "CODE_FILE"},
      {SWIL1_FILE, "SWIL1_FILE"},
      {SWIL2_FILE, "SWIL2_FILE"},
      {PRM_FILE, "PRM_FILE"},
      {BIN_FILE, "BIN_FILE"},
      {INVALID_URL, "INVALID_URL"},
      {ERROR_HTTP_400, "ERROR_HTTP_400"},
      {ERROR_HTTP_401, "ERROR_HTTP_401"},
      {ERROR_HTTP_403, "ERROR_HTTP_403"},
      {ERROR_HTTP_404, "ERROR_HTTP_404"},
      {ERROR_HTTP_407, "ERROR_HTTP_407"},
      {ERROR_HTTP_500, "ERROR_HTTP_500"},
      {ERROR_HTTP_502, "ERROR_HTTP_502"},
      {ERROR_HTTP_503, "ERROR_HTTP_503"},
      {ERROR_HTTP_302, "ERROR_HTTP_302"},
      {CANNOT_CONNECT, "CANNOT_CONNECT"},
      {CONNECTION_RESET, "CONNECTION_RESET"},
  };
  for (const auto& entry : named) names[static_cast<size_t>(entry.value)] = entry.name;
  return names;
}

const NameTable& names() {
  static const NameTable table = buildNames();
  return table;
}

}  // namespace

const std::string& idefName(long value) {
  static const std::string none;
  if (value < 0 || value >= IDEF_COUNT) return none;
  return names()[static_cast<size_t>(value)];
}

long getIdefFromName(const std::string& name) {
  if (name.empty()) return IDEF_UNKNOWN;
  const NameTable& table = names();
  for (long value = 0; value < IDEF_COUNT; ++value) {
    if (table[static_cast<size_t>(value)] == name) return value;
  }
  return IDEF_UNKNOWN;
}

long checkIdef(unsigned long value) {
  if (value >= static_cast<unsigned long>(IDEF_COUNT)) return IDEF_UNKNOWN;
  const long asCode = static_cast<long>(value);
  return idefName(asCode).empty() ? IDEF_UNKNOWN : asCode;
}

}  // namespace VLR
