#ifndef VELORA_TESTS_SUPPORT_LOGCAPTURE_H
#define VELORA_TESTS_SUPPORT_LOGCAPTURE_H

#include <string>

#include "support/TempDir.h"

namespace VLR {
namespace testing {

// Points the library's log at a temporary file at the DEBUG level for as long as it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  std::string text() const;
  // True when a line holds the text.
  bool contains(const std::string& text) const;

 private:
  TempDir dir_;
};

}  // namespace testing
}  // namespace VLR

#endif
