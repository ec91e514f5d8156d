#ifndef VELORA_PLATFORM_LOG_H
#define VELORA_PLATFORM_LOG_H

#include <string>

namespace VLR {
namespace log {

// The library's trace file: "velora.log" in the log directory, one line per message (date and
// time with milliseconds, level, location, " - ", message), rotated once it holds the maximum
// size to "velora.log.1" ... "velora.log.5"; processes that log into one directory share the
// rotation (LogFile). Messages traced before init() are kept in memory (a bounded number) and
// written by it, so start-up messages reach the file.
class Log {
 public:
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // The process's logger; never null.
  static Log* getInstance();

  // Writes one message when level is at or above the trace level. Line breaks in the message
  // become blanks so that one message stays one line. Answers OK, or FAILED when the file
  // cannot be written.
  long trace(long level, const std::string& message, const std::string& location);

  // Directory of the trace file; a text ending in the separator.
  static void setLogDir(const std::string& dir);
  static void setMaxLogSize(unsigned long bytes);
  // Lowest level written: DEBUG, INFORMATION, WARNING or ERROR.
  static void setTraceLevel(long level);
  // Creates the log directory, opens the file and writes what was kept. OK or ERROR_FILE_OPENING,
  // with the system's reason in reason when one is given.
  static long init(std::string* reason = nullptr);
  // The bare name of the file in use ("velora.log"); empty, and NOT_INITIALIZED, before init.
  static long getCurrentTraceFile(std::string& path);

  static unsigned long getMaxLogSize();
  static long getTraceLevel();

  // Closes the file and forgets every setting and kept message, as at load. For tests.
  static void resetForTesting();

 private:
  Log() = default;
};

// Code and version texts of the logging library.
std::string getDllCode();
std::string getDllMajorVersion();
std::string getDllMinorVersion();

}  // namespace log

// Traces through the logger when there is one.
inline void logTrace(long level, const std::string& message, const std::string& location) {
  if (log::Log* logger = log::Log::getInstance()) logger->trace(level, message, location);
}

}  // namespace VLR

#endif
