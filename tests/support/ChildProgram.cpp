/*
 * Runs a program with its output in a file, and polls either for its end or for the first line of
 * a file it writes. A positive pid_ means there is a child left to signal and reap.
 */
#include "support/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/TempDir.h"

namespace VLR {
namespace testing {

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const std::string& output) {
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // execv needs the closing null. args[0] is the path itself, with no search through PATH, and a
    // failed exec ends the child with 127.
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
}

ChildProgram::~ChildProgram() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProgram::signal(int number) const {
  if (running()) ::kill(pid_, number);
}

int ChildProgram::wait(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      // Once reaped, the id may pass to another process, so it is forgotten here and later calls
      // do nothing.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Reached when there is no child: the fork failed or an earlier wait reaped it.
  return -1;
}

std::string waitForLine(const std::string& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) {
      std::string line = TempDir::read(path);
      line = line.substr(0, line.find('\n'));
      // A line "8080\r\n" is answered as "8080"; an empty first line counts as not ready.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

}  // namespace testing
}  // namespace VLR
