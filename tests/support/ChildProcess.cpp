/*
 * Forks copies of the running process and turns the way they end into one number.
 */
#include "support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace VLR {
namespace testing {

pid_t startChild(const std::function<int()>& body) {
  // Output still buffered here would be copied into the child, and written twice if body flushes.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 100;
    try {
      status = body();
    } catch (...) {
      status = 101;
    }
    ::_exit(status);
  }
  return pid;
}

int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1000;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1000;
}

// The child is already reaped when its id is returned, so not even a zombie keeps it.
pid_t endedProcessId() {
  const pid_t pid = startChild([] { return 0; });
  waitChild(pid);
  return pid;
}

std::string leftoverBeside(const std::string& path, pid_t pid) {
  return path + "|tmp-" + std::to_string(pid) + "-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
}

}  // namespace testing
}  // namespace VLR
