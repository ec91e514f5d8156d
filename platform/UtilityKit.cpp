/*
 * Creates identifiers, reads version texts out of binaries and tells where this code was loaded
 * from. The marker defined here serves twice: its bytes are what retrieveExeVersion searches for
 * in a file, and its address is what getLibraryFilePath hands to the loader.
 */
#include "platform/UtilityKit.h"

#include <dlfcn.h>
#include <uuid/uuid.h>

#include <algorithm>

#include "LibraryVersion.h"
#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/Log.h"

// The file version, kept in the file's bytes so that it can be read back without loading the
// file. The marker's key is stored reversed in the reader, so the key occurs only here.
extern "C" __attribute__((used, visibility("hidden"))) const char velora_file_version_marker[] =
    "@(#)VELORA_FILE_VERSION " VELORA_FILE_VERSION_COMMAS "|" VELORA_FILE_VERSION;

namespace VLR {
namespace tools {
namespace {

const char kReversedMarkerKey[] = " NOISREV_ELIF_AROLEV)#(@";
const std::size_t kMaxVersionLength = 64;

std::string markerKey() {
  std::string key(kReversedMarkerKey);
  std::reverse(key.begin(), key.end());
  return key;
}

}  // namespace

long generateUuid(std::string& id) {
  uuid_t value;
  uuid_generate(value);
  // 36 characters plus the terminating null.
  char text[37];
  uuid_unparse_lower(value, text);
  id = text;
  return OK;
}

long retrieveExeVersion(const std::string& path, std::string& first, std::string& second) {
  const std::string key = markerKey();
  std::string content;
  // A nonzero result from readFile counts as failure.
  if (Env::get()->readFile(path, content)) {
    logTrace(WARNING, "Cannot read file <" + path + ">", "tools::retrieveExeVersion");
    return ERROR_FILE_OPENING;
  }
  // A key without a usable text after it is passed over, and the search resumes one byte further
  // on.
  for (std::string::size_type at = content.find(key); at != std::string::npos; at = content.find(key, at + 1)) {
    const std::string::size_type start = at + key.size();
    const std::string::size_type end = content.find('\0', start);
    // The marker ends at its null byte; the length bound rejects a chance match followed by
    // unrelated data.
    if (end == std::string::npos || end - start > kMaxVersionLength) continue;
    const std::string texts = content.substr(start, end - start);
    const std::string::size_type bar = texts.find('|');
    if (bar == std::string::npos) continue;
    first = texts.substr(0, bar);
    second = texts.substr(bar + 1);
    return OK;
  }
  logTrace(WARNING, "No version information in file <" + path + ">", "tools::retrieveExeVersion");
  return NOT_FOUND;
}

std::string getLibraryFilePath() {
  Dl_info info;
  // dladdr returns 0 on failure, the reverse of this library's result codes.
  if (dladdr(reinterpret_cast<const void*>(&velora_file_version_marker), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  return info.dli_fname;
}

std::string getDllCode() { return "004"; }
std::string getDllMajorVersion() { return "1"; }
std::string getDllMinorVersion() { return "0.0"; }

}  // namespace tools
}  // namespace VLR
