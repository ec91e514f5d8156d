#include "platform/Log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/StringKit.h"
#include "platform/ToolsConstants.h"

namespace VLR {
namespace log {
namespace {

const char* const kTraceFileName = "velora.log";
const int kRotatedFiles = 5;
// Messages kept before init(); older ones are dropped beyond this count.
const std::size_t kMaxPendingLines = 10000;

struct PendingLine {
  long level;
  std::string text;
};

struct LogState {
  std::mutex mutex;
  std::string dir;
  unsigned long maxSize = 10485760UL;
  long level = INFORMATION;
  bool initialized = false;
  int fd = -1;  // opened for appending: each line is one write
  std::uint64_t fileSize = 0;
  std::deque<PendingLine> pending;
  std::size_t droppedPending = 0;
};

LogState& state() {
  static LogState* const s = new LogState();
  return *s;
}

std::string levelName(long level) {
  switch (level) {
    case DEBUG:
      return "DEBUG";
    case INFORMATION:
      return "INFORMATION";
    case WARNING:
      return "WARNING";
    case ERROR:
      return "ERROR";
    default:
      return std::to_string(level);
  }
}

// Date and time with milliseconds; the part down to the second is formatted once per second.
void appendTimestamp(std::string& out) {
  const std::uint64_t millis = Env::get()->nowMillis();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  thread_local std::time_t formattedSecond = -1;
  thread_local char formatted[32] = "";
  if (seconds != formattedSecond) {
    std::tm local{};
    localtime_r(&seconds, &local);
    if (std::strftime(formatted, sizeof formatted, "%Y-%m-%d %H:%M:%S", &local) == 0) formatted[0] = '\0';
    formattedSecond = seconds;
  }
  const unsigned ms = static_cast<unsigned>(millis % 1000);
  const char fraction[5] = {'.', static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                            static_cast<char>('0' + ms % 10), '\0'};
  out.append(formatted).append(fraction, 4);
}

std::string timestamp() {
  std::string text;
  appendTimestamp(text);
  return text;
}

std::string filePath(const LogState& s) { return s.dir + kTraceFileName; }

std::string rotatedPath(const LogState& s, int index) { return filePath(s) + "." + std::to_string(index); }

void closeFile(LogState& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.fileSize = 0;
}

bool openFile(LogState& s) {
  closeFile(s);
  s.fd = ::open(filePath(s).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (s.fd < 0) return false;
  std::uint64_t size = 0;
  if (!Env::get()->fileSize(filePath(s), size)) s.fileSize = size;
  return true;
}

void rotate(LogState& s) {
  closeFile(s);
  Env* env = Env::get();
  env->deleteFile(rotatedPath(s, kRotatedFiles));
  for (int i = kRotatedFiles - 1; i >= 1; --i) {
    if (env->pathExists(rotatedPath(s, i))) env->rename(rotatedPath(s, i), rotatedPath(s, i + 1), true);
  }
  env->rename(filePath(s), rotatedPath(s, 1), true);
  openFile(s);
}

bool writeLine(LogState& s, const std::string& line) {
  if (s.fd < 0) return false;
  if (s.fileSize > 0 && s.fileSize + line.size() > s.maxSize) {
    rotate(s);
    if (s.fd < 0) return false;
  }
  // Straight to the file, as stdio's flush of every line would: a crash loses no line written.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(s.fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  s.fileSize += line.size() - left;
  return left == 0;
}

}  // namespace

Log* Log::getInstance() {
  static Log* const instance = new Log();
  return instance;
}

long Log::trace(long level, const std::string& message, const std::string& location) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.initialized && level < s.level) return OK;
  std::string line;
  line.reserve(32 + location.size() + message.size());
  appendTimestamp(line);
  line.append(" ").append(levelName(level)).append(" ").append(location).append(" - ");
  tools::appendOneLine(line, message);
  line.append("\n");
  if (!s.initialized) {
    if (s.pending.size() >= kMaxPendingLines) {
      s.pending.pop_front();
      ++s.droppedPending;
    }
    s.pending.push_back({level, line});
    return OK;
  }
  return writeLine(s, line) ? OK : FAILED;
}

void Log::setLogDir(const std::string& dir) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.dir = dir;
  if (!s.dir.empty() && s.dir.back() != tools::PATH_SEPARATOR[0]) s.dir += tools::PATH_SEPARATOR;
}

void Log::setMaxLogSize(unsigned long bytes) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.maxSize = bytes;
}

void Log::setTraceLevel(long level) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.level = level;
}

long Log::init() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.dir.empty()) Env::get()->createDir(s.dir);
  if (!openFile(s)) {
    s.initialized = false;
    return ERROR_FILE_OPENING;
  }
  s.initialized = true;
  if (s.droppedPending > 0) {
    writeLine(
        s, timestamp() + " WARNING Log::init - " + std::to_string(s.droppedPending) + " early messages were dropped\n");
  }
  for (const PendingLine& p : s.pending) {
    if (p.level >= s.level) writeLine(s, p.text);
  }
  s.pending.clear();
  s.droppedPending = 0;
  return OK;
}

long Log::getCurrentTraceFile(std::string& path) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.initialized) {
    path.clear();
    return NOT_INITIALIZED;
  }
  path = kTraceFileName;
  return OK;
}

unsigned long Log::getMaxLogSize() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.maxSize;
}

long Log::getTraceLevel() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.level;
}

void Log::resetForTesting() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  closeFile(s);
  s.dir.clear();
  s.maxSize = 10485760UL;
  s.level = INFORMATION;
  s.initialized = false;
  s.pending.clear();
  s.droppedPending = 0;
}

std::string getDllCode() { return "005"; }
std::string getDllMajorVersion() { return "1"; }
std::string getDllMinorVersion() { return "0.0"; }

}  // namespace log
}  // namespace VLR
