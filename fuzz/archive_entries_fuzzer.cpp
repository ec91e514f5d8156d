// Archive extraction on well-formed archives whose entries the input lists, so that the
// mutations go to what the extraction must judge: names, kinds and clashes. One entry per line:
// a kind ("f" file, "d" directory, "l" link to the text after "="), the entry's name, then for
// a file or link "=" and its content. Beyond what checkExtraction checks, an archive extracted
// whole (OK) holds every file entry under the destination with its content.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ArchiveSandbox.h"
#include "FuzzSupport.h"
#include "api/VLR_Types.h"

using namespace VLR;

namespace {

struct Entry {
  char kind;
  std::string name;
  std::string content;
};

std::vector<Entry> parseEntries(const std::string& input) {
  std::vector<Entry> entries;
  std::size_t start = 0;
  while (start < input.size() && entries.size() < 64) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.size() < 2 || (line[0] != 'f' && line[0] != 'd' && line[0] != 'l')) continue;
    Entry entry{line[0], line.substr(1), std::string()};
    if (entry.kind != 'd') {
      const std::size_t eq = entry.name.find('=');
      if (eq != std::string::npos) {
        entry.content = entry.name.substr(eq + 1);
        entry.name.erase(eq);
      }
    }
    // libzip takes the name as a C text.
    entry.name.erase(std::min(entry.name.find('\0'), entry.name.size()));
    entries.push_back(entry);
  }
  return entries;
}

// Builds the archive at path; answers the entries that libzip took (it refuses an empty name
// and a second entry of one name).
std::vector<Entry> buildArchive(const std::string& path, const std::vector<Entry>& entries) {
  std::vector<Entry> added;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) fuzz::fail("libzip cannot create " + path);
  std::deque<std::string> contents;  // libzip reads the buffers at zip_close
  for (const Entry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.kind == 'd') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      contents.push_back(entry.content);
      zip_source_t* source = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
      if (source == nullptr) continue;
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
      if (index < 0) {
        zip_source_free(source);
        continue;
      }
      if (entry.kind == 'l') {
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
      }
    }
    if (index >= 0) added.push_back(entry);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return {};
  }
  return added;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string sandbox = fuzz::freshSandbox("");
  const std::vector<Entry> entries = buildArchive(sandbox + "in.zip", parseEntries(input));

  const std::string destination = sandbox + "dest/";
  if (fuzz::checkExtraction(sandbox, destination, true) == OK) {
    for (const Entry& entry : entries) {
      if (entry.kind != 'f' || entry.name.empty() || entry.name.back() == '/') continue;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(destination + entry.name, ec) ||
          fuzz::readFile(destination + entry.name) != entry.content) {
        fuzz::fail("an archive extracted whole lost the entry <" + entry.name + ">", input);
      }
    }
  }
  fuzz::checkExtraction(sandbox, sandbox + "single.bin", false);
  fuzz::removeAll(sandbox);
  return 0;
}
