#include "ReceivedStore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace VLR {
namespace reference {

bool ReceivedStore::open(const std::string& dir, std::string& why) {
  std::error_code ec;
  for (const char* sub : {"frames", "records", "catalogue"}) {
    std::filesystem::create_directories(std::filesystem::path(dir) / sub, ec);
    if (ec) {
      why = "cannot create " + dir + "/" + sub + ": " + ec.message();
      return false;
    }
  }
  dir_ = dir;
  return true;
}

int ReceivedStore::keepFrame(const std::string& service, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int number = ++count_;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%04d-", number);
  // The service comes from the request line: only its plain characters make the file name.
  std::string name;
  for (char c : service) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '_';
  std::ofstream out(dir_ + "/frames/" + prefix + name + ".xml", std::ios::binary | std::ios::trunc);
  out << body;
  return number;
}

void ReceivedStore::journal(int number, const std::string& service, const std::string& verdict) {
  std::lock_guard<std::mutex> lock(mutex_);
  append(dir_ + "/journal.log", std::to_string(number) + " " + service + " " + verdict + "\n");
}

void ReceivedStore::keepRecords(const std::string& element, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  append(dir_ + "/records/" + element + ".log", text);
}

void ReceivedStore::append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

}  // namespace reference
}  // namespace VLR
