/*
 * Prepares a small directory holding an archive and bystander files, runs an extraction in it and
 * compares listings taken before and after. Each listing is split into the destination and
 * everything beside it, because the two halves obey different rules. The sandbox must exist before
 * a check, which reads its archive from there. Several checks may share one sandbox; what an
 * earlier one extracted to another destination then counts as outside. A broken rule ends the
 * process through fail.
 */
#include "ArchiveSandbox.h"

#include <algorithm>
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
  // The destination must start with the sandbox path: "dest/" after that prefix becomes "dest",
  // the form in which the iterator names the child to skip.
  std::string name = destination.substr(sandbox.size());
  if (!name.empty() && name.back() == '/') name.pop_back();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sandbox, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string child = it->path().filename().string();
    if (child == name) continue;
    // The link itself is examined, not its target, so a link to a directory is not listed as one.
    const std::filesystem::file_status status = std::filesystem::symlink_status(it->path(), ec);
    if (std::filesystem::is_directory(status)) {
      outside.push_back(child + "/");
      for (const std::string& entry : snapshot(it->path().string())) outside.push_back(child + "/" + entry);
    } else {
      outside.push_back(child + " = " + readFile(it->path().string()));
    }
  }
  // Directory iteration has no fixed order; unsorted lists could differ although nothing changed.
  std::sort(outside.begin(), outside.end());
  inside = snapshot(destination);
}

// The first path under dir that is neither a regular file nor a directory; "" when none.
std::string firstOddPath(const std::string& dir) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(it->path(), ec);
    if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)) return it->path();
  }
  return std::string();
}

}  // namespace

std::string freshSandbox(const std::string& archiveBytes) {
  const std::string sandbox = home() + "sandbox/";
  // Leftovers of an earlier input would otherwise enter the listings. The first writeFile creates
  // the directory again.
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
  // A destination that is a plain file cannot be iterated and yields "" here; the test on its own
  // kind follows below.
  const std::string odd = firstOddPath(destination);
  if (!odd.empty()) fail("extraction made something that is no file or directory: " + odd, joined(inside));
  std::error_code ec;
  // Since symlink_status does not follow links, a link to a regular file fails this test too.
  if (rc == OK && !directory && !std::filesystem::is_regular_file(std::filesystem::symlink_status(destination, ec))) {
    fail("an extraction to a file path made no regular file");
  }
  return rc;
}

}  // namespace fuzz
}  // namespace VLR
