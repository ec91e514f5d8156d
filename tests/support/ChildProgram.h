#ifndef VELORA_TESTS_SUPPORT_CHILDPROGRAM_H
#define VELORA_TESTS_SUPPORT_CHILDPROGRAM_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace VLR {
namespace testing {

// A program started with its output (standard output and error) sent to a file; killed and
// reaped by the destructor when it is still running, so that no test leaves a process behind.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& argv, const std::string& output);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) const;
  // The exit status, or -1 when it did not end in time (it is then killed), minus the signal
  // that ended it otherwise.
  int wait(std::chrono::seconds limit);

 private:
  bool running() const { return pid_ > 0; }
  pid_t pid_ = -1;
};

// The first line of the file that a program writes once ready (a server's port); "" when it
// did not appear in time.
std::string waitForLine(const std::string& path, std::chrono::seconds limit);

}  // namespace testing
}  // namespace VLR

#endif
