#include "ReceivedStore.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/StringKit.h"

namespace VLR {
namespace reference {
namespace {

// Local date and time with milliseconds.
std::string now() {
  const std::uint64_t millis = Env::get()->nowMillis();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03u", static_cast<unsigned>(millis % 1000));
  return text;
}

// The number a kept frame's name starts with ("0042-S02Action.do.xml": 42); 0 for another name.
int frameNumber(const std::string& name) {
  int number = 0;
  std::size_t i = 0;
  for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && number < 100000000; ++i) {
    number = number * 10 + (name[i] - '0');
  }
  return i > 0 && i < name.size() && name[i] == '-' ? number : 0;
}

// Ends the file's last line when a killed run left it unended, so that the next line does not
// continue it.
void endLastLine(const std::string& path) {
  Env* env = Env::get();
  std::uint64_t size = 0;
  std::string last;
  if (env->fileSize(path, size) || size == 0 || env->readRange(path, size - 1, 1, last)) return;
  if (last != "\n") env->appendFile(path, "\n");
}

}  // namespace

bool ReceivedStore::open(const std::string& dir, std::string& why) {
  Env* env = Env::get();
  std::lock_guard<std::mutex> lock(mutex_);
  // A store opened again lets its own lock go first: the lock belongs to one open file.
  lock_.reset();
  if (std::error_code ec = env->createDir(dir)) {
    why = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  const std::string lockPath = tools::joinPath(dir, "server.lock");
  if (std::error_code ec = env->tryLockFile(lockPath, lock_)) {
    why = ec == std::errc::resource_unavailable_try_again
              ? "another server uses " + dir + " (it holds " + lockPath + ")"
              : "cannot lock " + lockPath + ": " + ec.message();
    return false;
  }
  for (const char* sub : {"frames", "records", "catalogue"}) {
    if (std::error_code ec = env->createDir(tools::joinPath(dir, sub))) {
      why = "cannot create " + tools::joinPath(dir, sub) + ": " + ec.message();
      lock_.reset();
      return false;
    }
  }
  dir_ = dir;
  count_ = 0;
  std::vector<std::string> names;
  env->listDir(tools::joinPath(dir, "frames"), names);
  for (const std::string& name : names) count_ = std::max(count_, frameNumber(name));
  endLastLine(tools::joinPath(dir, "journal.log"));
  names.clear();
  env->listDir(tools::joinPath(dir, "records"), names);
  for (const std::string& name : names) endLastLine(tools::joinPath(tools::joinPath(dir, "records"), name));
  return true;
}

int ReceivedStore::keepFrame(const std::string& service, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int number = ++count_;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%04d-", number);
  // The service comes from the request line: only its plain characters make the file name.
  std::string name = prefix;
  for (char c : service) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '_';
  Env::get()->writeFile(tools::joinPath(tools::joinPath(dir_, "frames"), name + ".xml"), body, false);
  return number;
}

std::string ReceivedStore::journal(int number, const std::string& service, const std::string& verdict) {
  std::string line = now() + " " + (number > 0 ? std::to_string(number) : "-") + " ";
  tools::appendOneLine(line, service);
  line += " ";
  tools::appendOneLine(line, verdict);
  std::lock_guard<std::mutex> lock(mutex_);
  Env::get()->appendFile(tools::joinPath(dir_, "journal.log"), line + "\n");
  return line;
}

bool ReceivedStore::keepRecords(const std::string& element, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    tools::appendOneLine(text, line);
    text += "\n";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return !Env::get()->appendFile(tools::joinPath(tools::joinPath(dir_, "records"), element + ".log"), text);
}

}  // namespace reference
}  // namespace VLR
