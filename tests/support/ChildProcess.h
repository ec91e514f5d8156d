#ifndef VELORA_TESTS_SUPPORT_CHILDPROCESS_H
#define VELORA_TESTS_SUPPORT_CHILDPROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>

namespace VLR {
namespace testing {

// Runs body in a forked copy of the test process, which ends with body's answer as its exit
// status and runs nothing else (no test teardown, no static destructors). Answers the child's id.
pid_t startChild(const std::function<int()>& body);
// Waits for the child to end: its exit status, or minus the signal that ended it.
int waitChild(pid_t pid);
// The id of a process that has already ended.
pid_t endedProcessId();
// The name of a temporary file beside path that the process pid would have left.
std::string leftoverBeside(const std::string& path, pid_t pid);

}  // namespace testing
}  // namespace VLR

#endif
