// Archive extraction on any bytes, into a fresh directory inside a sandbox that holds other
// files: every entry to the directory, then the only entry to a file path. It answers a
// documented code; nothing outside the destination changes; a refused archive leaves the
// destination as it was (empty); an accepted one leaves only regular files and directories.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "platform/Archiver.h"

using namespace VLR;

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Everything under the sandbox but the destination, and the destination's own listing.
void look(const std::string& sandbox, const std::string& destination, std::vector<std::string>& outside,
          std::vector<std::string>& inside) {
  outside.clear();
  std::string name = destination.substr(sandbox.size());
  if (!name.empty() && name.back() == '/') name.pop_back();
  for (const std::string& entry : fuzz::snapshot(sandbox)) {
    if (entry.compare(0, name.size(), name) == 0 &&
        (entry.size() == name.size() || entry[name.size()] == '/' || entry[name.size()] == ' ')) {
      continue;
    }
    outside.push_back(entry);
  }
  inside = fuzz::snapshot(destination);
}

void check(const std::string& input, const std::string& sandbox, const std::string& destination, bool directory) {
  std::vector<std::string> outsideBefore;
  std::vector<std::string> insideBefore;
  look(sandbox, destination, outsideBefore, insideBefore);

  const long rc = tools::Archiver::extractFromFile(sandbox + "in.zip", ZIP, destination, "");
  if (!fuzz::isOneOf(rc, {OK, ERROR_FILE_OPENING, ERROR_ZIP, NOT_FOUND, ERROR_FILE_WRITING})) {
    fuzz::fail("extraction answered " + fuzz::codeName(rc));
  }
  std::vector<std::string> outside;
  std::vector<std::string> inside;
  look(sandbox, destination, outside, inside);
  if (outside != outsideBefore) {
    fuzz::fail("extraction touched something outside " + destination,
               "--- before:\n" + joined(outsideBefore) + "--- after:\n" + joined(outside));
  }
  if (rc != OK && inside != insideBefore) {
    fuzz::fail("a refused archive (" + fuzz::codeName(rc) + ") left something in " + destination, joined(inside));
  }
  for (const std::string& entry : inside) {
    if (entry.find(" -> link") != std::string::npos || entry.find(" (special)") != std::string::npos) {
      fuzz::fail("extraction made something that is no file or directory", joined(inside));
    }
  }
  std::error_code ec;
  if (rc == OK && !directory && !std::filesystem::is_regular_file(std::filesystem::symlink_status(destination, ec))) {
    fuzz::fail("an extraction to a file path made no regular file");
  }
  (void)input;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string sandbox = fuzz::home() + "sandbox/";
  fuzz::removeAll(sandbox);
  fuzz::writeFile(sandbox + "in.zip", input);
  fuzz::writeFile(sandbox + "neighbour/kept.txt", "kept");
  fuzz::writeFile(sandbox + "kept.txt", "kept");

  check(input, sandbox, sandbox + "dest/", true);
  check(input, sandbox, sandbox + "single.bin", false);
  fuzz::removeAll(sandbox);
  return 0;
}
