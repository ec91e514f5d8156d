// A stand-in for the dealer site's information library, driven by a text file so that tests
// choose what it reports. The file is named by the environment variable VELORA_SITEBOOK_DATA
// and read at every call; its lines are "name=value" in UTF-8:
//   <identifier>=<text>   the value read under that numeric identifier
//   version=<text>        the library's version text
//   open=<number>         what opening a session answers (0 when absent)
//   fail.<identifier>=<n> what reading that value answers once its length was asked
// Without the variable or the file, a session cannot be opened. Each time the library is loaded
// it appends a line to the file named by VELORA_SITEBOOK_LOADS, and each time it is unloaded one
// to the file named by VELORA_SITEBOOK_UNLOADS, when these variables are set.
// Built once whole and once without "readSitebookValue" (SITEBOOK_STANDIN_WITHOUT_READ).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#define SITEBOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kSessionMark[] = "stand-in session";

__attribute__((constructor)) void countLoad() {
  const char* path = std::getenv("VELORA_SITEBOOK_LOADS");
  if (path != nullptr) std::ofstream(path, std::ios::app) << "loaded\n";
}

__attribute__((destructor)) void countUnload() {
  const char* path = std::getenv("VELORA_SITEBOOK_UNLOADS");
  if (path != nullptr) std::ofstream(path, std::ios::app) << "unloaded\n";
}

std::map<std::string, std::string> readData(bool& found) {
  std::map<std::string, std::string> data;
  found = false;
  const char* path = std::getenv("VELORA_SITEBOOK_DATA");
  if (path == nullptr) return data;
  std::ifstream in(path, std::ios::binary);
  if (!in) return data;
  found = true;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string::size_type eq = line.find('=');
    if (eq == std::string::npos) continue;
    data.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return data;
}

// UTF-8 to UTF-16, characters beyond the basic plane as surrogate pairs.
std::u16string toUtf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t point = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
    ++i;
    for (; extra > 0 && i < text.size(); --extra, ++i) {
      point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (point >= 0x10000) {
      point -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (point >> 10));
      out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    } else {
      out += static_cast<char16_t>(point);
    }
  }
  return out;
}

// The length protocol of the library: length 0 asks for the text's length, the exact length
// fills the buffer (no terminator) and answers 0; any other length answers 2.
int give(const std::string& utf8, char16_t* buffer, int length) {
  const std::u16string text = toUtf16(utf8);
  const int size = static_cast<int>(text.size());
  if (length == 0) return size;
  if (length != size || buffer == nullptr) return 2;
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  return 0;
}

}  // namespace

SITEBOOK_EXPORT int getVersion(char16_t* buffer, int length) {
  bool found = false;
  const std::map<std::string, std::string> data = readData(found);
  const auto version = data.find("version");
  if (version == data.end()) return length == 0 ? 0 : 2;
  return give(version->second, buffer, length);
}

SITEBOOK_EXPORT int openSitebookSession(void* session) {
  bool found = false;
  const std::map<std::string, std::string> data = readData(found);
  if (!found) return 1;
  const auto open = data.find("open");
  const int rc = open == data.end() ? 0 : std::atoi(open->second.c_str());
  if (rc == 0) std::memcpy(session, kSessionMark, sizeof kSessionMark);
  return rc;
}

#ifndef SITEBOOK_STANDIN_WITHOUT_READ
SITEBOOK_EXPORT int readSitebookValue(int identifier, char16_t* buffer, int length, void* session) {
  // Values are given only within the session that was opened.
  if (session == nullptr || std::memcmp(session, kSessionMark, sizeof kSessionMark) != 0) return 3;
  bool found = false;
  const std::map<std::string, std::string> data = readData(found);
  const std::string key = std::to_string(identifier);
  const auto value = data.find(key);
  if (value == data.end()) return length == 0 ? 0 : 2;
  if (length != 0) {
    const auto failure = data.find("fail." + key);
    if (failure != data.end()) return std::atoi(failure->second.c_str());
  }
  return give(value->second, buffer, length);
}
#endif

SITEBOOK_EXPORT int closeSitebookSession() { return 0; }
