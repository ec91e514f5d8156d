#include "ArchiveSandbox.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "platform/Archiver.h"

namespace VLR {
namespace fuzz {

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
  for (const std::string& entry : snapshot(sandbox)) {
    if (entry.compare(0, name.size(), name) == 0 &&
        (entry.size() == name.size() || entry[name.size()] == '/' || entry[name.size()] == ' ')) {
      continue;
    }
    outside.push_back(entry);
  }
  inside = snapshot(destination);
}

}  // namespace

std::string freshSandbox(const std::string& archiveBytes) {
  const std::string sandbox = home() + "sandbox/";
  removeAll(sandbox);
  writeFile(sandbox + "in.zip", archiveBytes);
  writeFile(sandbox + "neighbour/kept.txt", "kept");
  writeFile(sandbox + "kept.txt", "kept");
  return sandbox;
}

long checkExtraction(const std::string& sandbox, const std::string& destination, bool directory) {
  std::vector<std::string> outsideBefore;
  std::vector<std::string> insideBefore;
  look(sandbox, destination, outsideBefore, insideBefore);

  const long rc = tools::Archiver::extractFromFile(sandbox + "in.zip", ZIP, destination, "");
  if (!isOneOf(rc, {OK, ERROR_FILE_OPENING, ERROR_ZIP, NOT_FOUND, ERROR_FILE_WRITING})) {
    fail("extraction answered " + codeName(rc));
  }
  std::vector<std::string> outside;
  std::vector<std::string> inside;
  look(sandbox, destination, outside, inside);
  if (outside != outsideBefore) {
    fail("extraction touched something outside " + destination,
         "--- before:\n" + joined(outsideBefore) + "--- after:\n" + joined(outside));
  }
  if (rc != OK && inside != insideBefore) {
    fail("a refused archive (" + codeName(rc) + ") left something in " + destination, joined(inside));
  }
  for (const std::string& entry : inside) {
    if (entry.find(" -> link") != std::string::npos || entry.find(" (special)") != std::string::npos) {
      fail("extraction made something that is no file or directory", joined(inside));
    }
  }
  std::error_code ec;
  if (rc == OK && !directory && !std::filesystem::is_regular_file(std::filesystem::symlink_status(destination, ec))) {
    fail("an extraction to a file path made no regular file");
  }
  return rc;
}

}  // namespace fuzz
}  // namespace VLR
