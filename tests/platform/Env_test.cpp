#include "platform/Env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/FaultInjectionEnv.h"
#include "support/TempDir.h"

namespace VLR {
namespace {

using testing::FaultInjectionEnv;
using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> described(Env* env, const std::string& dir) {
  std::vector<Env::DirEntry> entries;
  EXPECT_FALSE(env->listEntries(dir, entries));
  std::vector<std::string> lines;
  for (const Env::DirEntry& entry : entries) {
    lines.push_back(entry.name + " " + std::to_string(entry.kind) + " " + std::to_string(entry.size));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The POSIX listing reads entry types and stats beside the open directory; it must tell what
// the per-path questions tell, which the default (here through FaultInjectionEnv) asks. Links
// are not followed.
TEST(EnvListEntries, ThePosixListingTellsWhatThePerPathQuestionsTell) {
  TempDir dir;
  TempDir::write(dir.file("a.bin"), "alpha");
  TempDir::write(dir.file("empty"), "");
  TempDir::write(dir.file("sub/inner"), "inner");
  fs::create_symlink(dir.file("a.bin"), dir.file("to-file"));
  fs::create_symlink(dir.file("sub"), dir.file("to-dir"));
  fs::create_symlink(dir.file("missing"), dir.file("dangling"));

  const std::vector<std::string> expected = {
      "a.bin 0 5", "dangling 2 0", "empty 0 0", "sub 1 0", "to-dir 2 0", "to-file 2 0",
  };
  EXPECT_EQ(described(Env::Default(), dir.path()), expected);
  FaultInjectionEnv env;
  EXPECT_EQ(described(&env, dir.path()), expected);

  std::vector<Env::DirEntry> entries;
  EXPECT_TRUE(Env::Default()->listEntries(dir.file("missing/"), entries));
  env.failAlways(FaultInjectionEnv::Op::List);
  EXPECT_TRUE(env.listEntries(dir.path(), entries)) << "a failing listing fails the default alike";
}

}  // namespace
}  // namespace VLR
