#include "platform/Log.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>

#include "api/VLR_Types.h"
#include "platform/Env.h"
#include "platform/LogFile.h"
#include "platform/StringKit.h"
#include "platform/ToolsConstants.h"

namespace VLR {
namespace log {
namespace {

const char* const kTraceFileName = "velora.log";
// "YYYY-MM-DD HH:MM:SS.mmm"
const std::size_t kStampLength = 23;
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
  LogFile file;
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

// Date and time with milliseconds into out (at least 32 bytes); answers the length. The part
// down to the second is formatted once per second.
std::size_t formatTimestamp(char* out) {
  const std::uint64_t millis = Env::get()->nowMillis();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  thread_local std::time_t formattedSecond = -1;
  thread_local char formatted[32] = "";
  thread_local std::size_t formattedLength = 0;
  if (seconds != formattedSecond) {
    std::tm local{};
    localtime_r(&seconds, &local);
    formattedLength = std::strftime(formatted, sizeof formatted - 5, "%Y-%m-%d %H:%M:%S", &local);
    formattedSecond = seconds;
  }
  const unsigned ms = static_cast<unsigned>(millis % 1000);
  std::copy(formatted, formatted + formattedLength, out);
  char* fraction = out + formattedLength;
  fraction[0] = '.';
  fraction[1] = static_cast<char>('0' + ms / 100);
  fraction[2] = static_cast<char>('0' + ms / 10 % 10);
  fraction[3] = static_cast<char>('0' + ms % 10);
  return formattedLength + 4;
}

std::string timestamp() {
  char text[32];
  return std::string(text, formatTimestamp(text));
}

// Puts the time in the first kStampLength bytes of the line, kept for it.
void stamp(std::string& line) {
  char text[32];
  line.replace(0, kStampLength, text, formatTimestamp(text));
}

std::string filePath(const LogState& s) { return s.dir + kTraceFileName; }

// Writes a line that already has its time.
bool writeLine(LogState& s, const std::string& line) {
  s.file.prepare();
  return s.file.append(line);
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
  line.reserve(kStampLength + 16 + location.size() + message.size());
  // The time goes in last, once the file is ready for the line: stamped before a rotation by
  // another process, it could be later than the first lines of the new file.
  line.assign(kStampLength, ' ');
  line.append(" ").append(levelName(level)).append(" ").append(location).append(" - ");
  tools::appendOneLine(line, message);
  line.append("\n");
  if (!s.initialized) {
    stamp(line);
    if (s.pending.size() >= kMaxPendingLines) {
      s.pending.pop_front();
      ++s.droppedPending;
    }
    s.pending.push_back({level, line});
    return OK;
  }
  s.file.prepare();
  stamp(line);
  return s.file.append(line) ? OK : FAILED;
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
  s.file.setMaxSize(bytes);
}

void Log::setTraceLevel(long level) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.level = level;
}

long Log::init(std::string* reason) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const std::error_code dirError = s.dir.empty() ? std::error_code() : Env::get()->createDir(s.dir);
  const std::error_code fileError = s.file.open(filePath(s), s.maxSize);
  if (fileError) {
    s.initialized = false;
    // A directory that could not be made leaves the file missing: why it could not be made is the reason.
    if (reason != nullptr) {
      *reason = (dirError && fileError == std::errc::no_such_file_or_directory ? dirError : fileError).message();
    }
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
  s.file.close();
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
