#include "platform/Archiver.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "platform/Checksum.h"
#include "platform/Env.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ToolsConstants.h"

namespace VLR {
namespace tools {
namespace {

const char kCreate[] = "Archiver::createToFile";
const char kExtract[] = "Archiver::extractFromFile";

// Entries are copied through this much memory at a time, whatever their size.
constexpr std::size_t kChunkSize = 256 * 1024;

#ifdef ZIP_LENGTH_TO_END
constexpr zip_int64_t kWholeFile = ZIP_LENGTH_TO_END;
#else
constexpr zip_int64_t kWholeFile = 0;
#endif

constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixRegular = 0100000;
constexpr zip_uint32_t kUnixDirectory = 0040000;
constexpr zip_uint32_t kUnixLink = 0120000;

// Entry names come from outside: control characters would forge log lines.
std::string printable(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

long fail(long code, const std::string& message, const char* location) {
  logTrace(ERROR, message + " (" + idefName(code) + ")", location);
  return code;
}

std::string openErrorText(int error) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, error);
  const std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

// Owns an archive opened for reading; reading never needs zip_close.
class ReadArchive {
 public:
  explicit ReadArchive(zip_t* archive) : archive_(archive) {}
  ~ReadArchive() {
    if (archive_ != nullptr) zip_discard(archive_);
  }
  ReadArchive(const ReadArchive&) = delete;
  ReadArchive& operator=(const ReadArchive&) = delete;
  zip_t* get() const { return archive_; }

 private:
  zip_t* archive_;
};

enum class Kind { File, Directory, Link, Special };

struct Entry {
  zip_uint64_t index = 0;
  std::string name;  // as stored: no conversion from the archive's code page
  Kind kind = Kind::File;
  bool sizeKnown = false;
  zip_uint64_t size = 0;
};

long describeEntry(zip_t* archive, zip_uint64_t index, Entry& entry) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
    return fail(ERROR_ZIP, "Cannot read entry " + toString(index) + ": " + zip_strerror(archive), kExtract);
  }
  entry.index = index;
  entry.name = st.name;
  entry.sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
  entry.size = st.size;
  entry.kind = !entry.name.empty() && entry.name.back() == '/' ? Kind::Directory : Kind::File;

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return fail(ERROR_ZIP, "Cannot read attributes of entry <" + printable(entry.name) + ">: " + zip_strerror(archive),
                kExtract);
  }
  if (system == ZIP_OPSYS_UNIX) {
    // A type of 0 comes from tools that leave the mode out; the name then decides.
    const zip_uint32_t type = (attributes >> 16) & kUnixTypeMask;
    if (type == kUnixLink) {
      entry.kind = Kind::Link;
    } else if (type == kUnixDirectory) {
      entry.kind = Kind::Directory;
    } else if (type != 0 && type != kUnixRegular) {
      entry.kind = Kind::Special;
    }
  }
  return OK;
}

// The entry's name as a relative path under the destination, without a directory's trailing
// "/"; false when it could reach anywhere else.
bool safeRelativeName(const std::string& name, std::string& relative) {
  relative = name;
  if (!relative.empty() && relative.back() == '/') relative.pop_back();
  if (relative.empty()) return false;
  if (relative.size() >= 2 && std::isalpha(static_cast<unsigned char>(relative[0])) && relative[1] == ':') {
    return false;
  }
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = relative.find('/', start);
    if (!isPlainComponent(relative.substr(start, end - start))) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Every proper leading part of a relative name: "a/b/c" gives "a" and "a/b".
void addParents(const std::string& relative, std::set<std::string>& parents) {
  for (std::string::size_type p = relative.find('/'); p != std::string::npos; p = relative.find('/', p + 1)) {
    parents.insert(relative.substr(0, p));
  }
}

// What one extraction may still write, and what going beyond it answers.
struct Room {
  zip_uint64_t left = 0;
  long code = ERROR_ZIP;
  std::string bound;  // for the log
};

// The room of an extraction to where, refused before anything is written when the files to write
// declare more: a lying archive is no reason to fill the disk and a full disk is not the archive's
// fault.
long measureRoom(const std::vector<const Entry*>& files, const std::string& where, std::uint64_t limit, Room& room) {
  room.left = std::min(Archiver::MAX_EXTRACTED_SIZE, limit);
  room.code = ERROR_ZIP;
  room.bound = "the bound of " + toString(room.left) + " bytes";
  std::uint64_t disk = 0;
  const std::error_code ec = Env::get()->availableSpace(where, disk);
  if (ec) {
    // Writes still fail cleanly on a full disk.
    logTrace(WARNING, "Cannot measure the space left at <" + printable(where) + ">: " + ec.message(), kExtract);
  } else if (disk < room.left) {
    room.left = disk;
    room.code = ERROR_FILE_WRITING;
    room.bound = "the " + toString(disk) + " bytes left on the disk";
  }
  zip_uint64_t declared = 0;
  for (const Entry* file : files) {
    if (file->sizeKnown) declared = file->size > UINT64_MAX - declared ? UINT64_MAX : declared + file->size;
  }
  if (declared > room.left) {
    return fail(room.code,
                "Archive refused: its entries declare " + toString(declared) + " bytes, beyond " + room.bound,
                kExtract);
  }
  return OK;
}

// Copies one entry into path in bounded chunks, checking its CRC and size; on failure path is
// removed. Never writes a byte beyond the entry's declared size or the room: it reads one byte
// more than allowed to tell an entry that goes on. written, when given, gets the size and digest
// of the bytes written.
long readEntryTo(zip_t* archive, const Entry& entry, const std::string& path, Room& room,
                 Archiver::Extracted* written = nullptr) {
  Env* env = Env::get();
  zip_file_t* file = zip_fopen_index(archive, entry.index, 0);
  if (file == nullptr) {
    return fail(ERROR_ZIP, "Cannot open entry <" + printable(entry.name) + ">: " + zip_strerror(archive), kExtract);
  }
  long code = OK;
  std::string reason;
  std::string chunk;
  zip_uint64_t total = 0;
  std::unique_ptr<MD5::Stream> digest;
  if (written != nullptr) digest.reset(new MD5::Stream());
  const zip_uint64_t allowed = entry.sizeKnown ? std::min(entry.size, room.left) : room.left;
  for (bool first = true;; first = false) {
    const zip_uint64_t want = std::min<zip_uint64_t>(kChunkSize, allowed - total + 1);
    chunk.resize(static_cast<std::size_t>(want));
    const zip_int64_t n = zip_fread(file, &chunk[0], want);
    if (n < 0) {
      code = ERROR_ZIP;
      reason = zip_file_strerror(file);
      break;
    }
    if (n == 0 && !first) break;
    if (static_cast<zip_uint64_t>(n) > allowed - total) {
      code = entry.sizeKnown && entry.size <= room.left ? ERROR_ZIP : room.code;
      reason = entry.sizeKnown && entry.size <= room.left
                   ? "larger than its declared size of " + toString(entry.size) + " bytes"
                   : "larger than " + room.bound;
      break;
    }
    chunk.resize(static_cast<std::size_t>(n));
    const std::error_code ec = first ? env->writeFile(path, chunk, false) : env->appendFile(path, chunk);
    if (ec) {
      code = ERROR_FILE_WRITING;
      reason = "cannot write <" + path + ">: " + ec.message();
      break;
    }
    if (digest) digest->update(chunk.data(), chunk.size());
    total += static_cast<zip_uint64_t>(n);
    if (n == 0) break;
  }
  const int closeError = zip_fclose(file);
  if (code == OK && closeError != 0) {
    code = ERROR_ZIP;
    reason = openErrorText(closeError);
  }
  if (code == OK && entry.sizeKnown && total != entry.size) {
    code = ERROR_ZIP;
    reason = "size " + toString(total) + " instead of " + toString(entry.size);
  }
  if (code != OK) {
    env->deleteFile(path);
    return fail(code, "Error extracting entry <" + printable(entry.name) + ">: " + reason, kExtract);
  }
  room.left -= total;
  if (written != nullptr) {
    written->size = total;
    written->digest = digest->finish();
  }
  return OK;
}

// One entry to one file path, replacing an earlier file whole.
long extractToFile(zip_t* archive, const Entry& entry, const std::string& destination, std::uint64_t limit) {
  if (entry.kind == Kind::Directory) {
    return fail(ERROR_ZIP, "Entry <" + printable(entry.name) + "> is a directory", kExtract);
  }
  if (entry.kind != Kind::File) {
    return fail(ERROR_ZIP, "Entry <" + printable(entry.name) + "> is not a regular file", kExtract);
  }
  Room room;
  // The room is that of the destination's directory: the file itself is often not there yet.
  const std::string dir = dirName(destination);
  long code = measureRoom({&entry}, dir.empty() ? std::string(".") : dir, limit, room);
  if (code != OK) return code;
  const std::string temp = temporaryNameBeside(destination);
  code = readEntryTo(archive, entry, temp, room);
  if (code != OK) return code;
  if (renameFile(temp, destination, YES) != OK) {
    Env::get()->deleteFile(temp);
    return fail(ERROR_FILE_WRITING, "Cannot replace <" + destination + ">", kExtract);
  }
  return OK;
}

struct Planned {
  const Entry* entry;
  std::string relative;
  std::string target;
  std::string temp;
  Archiver::Extracted written;
};

// Writes entries under dir by their own names, all of them or those whose index is in only:
// every check, over the whole archive, comes before the first write, every file is read whole
// into a temporary before the first rename, and a failure before the renames removes what was
// made. written, when given, gets what was written of each file entry by its name.
long extractUnder(zip_t* archive, const std::vector<Entry>& entries, const std::set<zip_uint64_t>* only,
                  const std::string& dir, std::uint64_t limit,
                  std::map<std::string, Archiver::Extracted>* written = nullptr) {
  Env* env = Env::get();
  std::set<std::string> names;
  std::set<std::string> parents;
  std::vector<std::string> fileNames;
  std::set<std::string> directories;  // to exist once the wanted entries are written
  std::vector<Planned> files;
  for (const Entry& entry : entries) {
    const std::string shown = printable(entry.name);
    if (entry.kind == Kind::Link) return fail(ERROR_ZIP, "Archive refused: entry <" + shown + "> is a link", kExtract);
    if (entry.kind == Kind::Special) {
      return fail(ERROR_ZIP, "Archive refused: entry <" + shown + "> is not a regular file", kExtract);
    }
    std::string relative;
    if (!safeRelativeName(entry.name, relative)) {
      return fail(ERROR_ZIP, "Archive refused: unsafe entry name <" + shown + ">", kExtract);
    }
    if (!names.insert(relative).second) {
      return fail(ERROR_ZIP, "Archive refused: entry <" + shown + "> occurs twice", kExtract);
    }
    addParents(relative, parents);
    if (entry.kind != Kind::Directory) fileNames.push_back(entry.name);
    if (only != nullptr && only->count(entry.index) == 0) continue;
    addParents(relative, directories);
    if (entry.kind == Kind::Directory) {
      directories.insert(relative);
    } else {
      files.push_back({&entry, relative, joinPath(dir, relative), std::string(), Archiver::Extracted()});
    }
  }
  for (const std::string& name : fileNames) {
    if (parents.count(name) != 0) {
      return fail(ERROR_ZIP, "Archive refused: entry <" + printable(name) + "> is also a directory", kExtract);
    }
  }

  // The disk must take every name as the archive means it: a link on the way would lead outside.
  std::vector<std::string> toCreate;
  if (!dir.empty() && !env->pathExists(dir)) toCreate.push_back(dir);
  for (const std::string& relative : directories) {  // sorted: parents come first
    const std::string path = joinPath(dir, relative);
    if (env->isSymlink(path) || (env->pathExists(path) && !env->isDirectory(path))) {
      return fail(ERROR_FILE_WRITING, "Cannot extract: <" + printable(path) + "> is not a directory", kExtract);
    }
    if (!env->pathExists(path)) toCreate.push_back(path);
  }
  for (const Planned& file : files) {
    if (env->isDirectory(file.target)) {
      return fail(ERROR_FILE_WRITING, "Cannot extract: <" + printable(file.target) + "> is a directory", kExtract);
    }
  }

  std::vector<const Entry*> toWrite;
  for (const Planned& file : files) toWrite.push_back(file.entry);
  Room room;
  const long roomCode = measureRoom(toWrite, dir.empty() ? "." : dir, limit, room);
  if (roomCode != OK) return roomCode;

  std::vector<std::string> created;
  auto undo = [&]() {
    for (const Planned& file : files) {
      if (!file.temp.empty()) env->deleteFile(file.temp);
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) env->removeDir(*it);
  };
  for (const std::string& path : toCreate) {
    const std::error_code ec = env->createDir(path);
    if (ec) {
      undo();
      return fail(ERROR_FILE_WRITING, "Cannot create directory <" + printable(path) + ">: " + ec.message(), kExtract);
    }
    created.push_back(path);
  }
  for (Planned& file : files) {
    file.temp = temporaryNameBeside(file.target);
    const long code = readEntryTo(archive, *file.entry, file.temp, room, written != nullptr ? &file.written : nullptr);
    if (code != OK) {
      undo();
      return code;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (renameFile(files[i].temp, files[i].target, YES) != OK) {
      for (std::size_t j = i; j < files.size(); ++j) env->deleteFile(files[j].temp);
      return fail(ERROR_FILE_WRITING, "Cannot replace <" + printable(files[i].target) + ">", kExtract);
    }
  }
  if (written != nullptr) {
    for (const Planned& file : files) (*written)[file.entry->name] = file.written;
  }
  return OK;
}

// The one entry of that exact name; a name stored twice is ambiguous and refused.
long findEntry(const std::vector<Entry>& entries, const std::string& name, const Entry*& found) {
  found = nullptr;
  for (const Entry& entry : entries) {
    if (entry.name != name) continue;
    if (found != nullptr) return fail(ERROR_ZIP, "Entry <" + printable(name) + "> occurs twice", kExtract);
    found = &entry;
  }
  if (found == nullptr) {
    logTrace(WARNING, "Entry <" + printable(name) + "> not found (" + idefName(NOT_FOUND) + ")", kExtract);
    return NOT_FOUND;
  }
  return OK;
}

// The indexes of the entries of those names, each a file and there once.
long findFileEntries(const std::vector<Entry>& entries, const std::vector<std::string>& names,
                     std::set<zip_uint64_t>& found) {
  for (const std::string& name : names) {
    const Entry* entry = nullptr;
    const long code = findEntry(entries, name, entry);
    if (code != OK) return code;
    if (entry->kind == Kind::Directory) {
      return fail(ERROR_ZIP, "Entry <" + printable(name) + "> is a directory", kExtract);
    }
    found.insert(entry->index);
  }
  return OK;
}

long listEntries(zip_t* archive, const std::string& path, std::vector<Entry>& entries) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return fail(ERROR_ZIP, "Cannot list archive <" + path + ">", kExtract);
  entries.assign(static_cast<std::size_t>(count), Entry());
  for (zip_uint64_t i = 0; i < entries.size(); ++i) {
    const long code = describeEntry(archive, i, entries[i]);
    if (code != OK) return code;
  }
  return OK;
}

long openForReading(const std::string& path, zip_t*& archive) {
  Env* env = Env::get();
  archive = nullptr;
  if (!env->isRegularFile(path) && !env->isSymlink(path)) {
    const std::string why = env->pathExists(path) ? "> is not a file" : "> does not exist";
    return fail(ERROR_FILE_OPENING, "Archive <" + path + why, kExtract);
  }
  // Read-only, libzip takes an empty file for what it is: not an archive.
  int error = 0;
  archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    const long code =
        error == ZIP_ER_NOENT || error == ZIP_ER_OPEN || error == ZIP_ER_READ ? ERROR_FILE_OPENING : ERROR_ZIP;
    return fail(code, "Cannot open archive <" + path + ">: " + openErrorText(error), kExtract);
  }
  return OK;
}

}  // namespace

long Archiver::createToFile(const std::string& source, long format, const std::string& archive,
                            const std::string& entryName) {
  Env* env = Env::get();
  if (format != ZIP) return fail(ERROR_ZIP, "Unsupported archive format " + toString(format), kCreate);
  if (!env->isRegularFile(source) && !env->isSymlink(source)) {
    const std::string why = env->pathExists(source) ? "> is not a file" : "> does not exist";
    return fail(ERROR_FILE_OPENING, "Source <" + source + why, kCreate);
  }
  // libzip opens the source only while writing the archive; find out now whether it can.
  const std::error_code readError = env->readChunks(source, [](const char*, std::size_t) { return false; });
  if (readError) return fail(ERROR_FILE_OPENING, "Cannot read <" + source + ">: " + readError.message(), kCreate);
  if (archive.empty() || archive.back() == PATH_SEPARATOR[0] || env->isDirectory(archive)) {
    return fail(ERROR_FILE_WRITING, "Archive path <" + archive + "> does not name a file", kCreate);
  }

  const std::string temp = temporaryNameBeside(archive);
  int error = 0;
  zip_t* zip = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (zip == nullptr) return fail(ERROR_ZIP, "Cannot create <" + temp + ">: " + openErrorText(error), kCreate);
  zip_source_t* data = zip_source_file(zip, source.c_str(), 0, kWholeFile);
  const std::string name = entryName.empty() ? baseName(source) : entryName;
  if (data == nullptr || zip_file_add(zip, name.c_str(), data, ZIP_FL_ENC_GUESS) < 0) {
    const std::string reason = zip_strerror(zip);
    if (data != nullptr) zip_source_free(data);
    zip_discard(zip);
    return fail(ERROR_ZIP, "Cannot add <" + source + ">: " + reason, kCreate);
  }
  if (zip_close(zip) != 0) {
    const std::string reason = zip_strerror(zip);
    zip_discard(zip);
    env->deleteFile(temp);
    return fail(ERROR_ZIP, "Cannot write archive <" + archive + ">: " + reason, kCreate);
  }
  if (renameFile(temp, archive, YES) != OK) {
    env->deleteFile(temp);
    return fail(ERROR_FILE_WRITING, "Cannot replace archive <" + archive + ">", kCreate);
  }
  return OK;
}

constexpr std::uint64_t Archiver::MAX_EXTRACTED_SIZE;
constexpr std::uint64_t Archiver::NO_LIMIT;

namespace {

// Opens a ZIP archive for reading, lists its entries and hands both to use.
long withEntries(const std::string& archive, long format,
                 const std::function<long(zip_t* zip, const std::vector<Entry>& entries)>& use) {
  if (format != ZIP) return fail(ERROR_ZIP, "Unsupported archive format " + toString(format), kExtract);
  zip_t* opened = nullptr;
  const long openCode = openForReading(archive, opened);
  if (openCode != OK) return openCode;
  const ReadArchive zip(opened);
  std::vector<Entry> entries;
  const long listCode = listEntries(zip.get(), archive, entries);
  if (listCode != OK) return listCode;
  return use(zip.get(), entries);
}

long extractListed(zip_t* zip, const std::vector<Entry>& entries, const std::string& archive,
                   const std::string& destination, const std::string& entry, std::uint64_t limit) {
  Env* env = Env::get();
  const bool intoDirectory =
      destination.empty() || destination.back() == PATH_SEPARATOR[0] || env->isDirectory(destination);
  if (!intoDirectory) {
    const Entry* chosen = nullptr;
    if (!entry.empty()) {
      const long code = findEntry(entries, entry, chosen);
      if (code != OK) return code;
    } else if (entries.empty()) {
      logTrace(WARNING, "Archive <" + archive + "> holds no entry (" + idefName(NOT_FOUND) + ")", kExtract);
      return NOT_FOUND;
    } else if (entries.size() > 1) {
      return fail(ERROR_ZIP, "Archive <" + archive + "> holds " + toString(entries.size()) + " entries, not one",
                  kExtract);
    } else {
      chosen = &entries.front();
    }
    return extractToFile(zip, *chosen, destination, limit);
  }

  const std::string dir = destination.empty() ? dirName(archive) : destination;
  if (entry.empty()) return extractUnder(zip, entries, nullptr, dir, limit);
  std::set<zip_uint64_t> only;
  const long code = findFileEntries(entries, {entry}, only);
  if (code != OK) return code;
  return extractUnder(zip, entries, &only, dir, limit);
}

}  // namespace

long Archiver::extractFromFile(const std::string& archive, long format, const std::string& destination,
                               const std::string& entry, std::uint64_t limit) {
  return withEntries(archive, format, [&](zip_t* zip, const std::vector<Entry>& entries) {
    return extractListed(zip, entries, archive, destination, entry, limit);
  });
}

long Archiver::extractEntries(const std::string& archive, long format, const std::string& directory,
                              const std::vector<std::string>& names, std::map<std::string, Extracted>* written) {
  if (written != nullptr) written->clear();
  return withEntries(archive, format, [&](zip_t* zip, const std::vector<Entry>& entries) {
    std::set<zip_uint64_t> only;
    const long code = findFileEntries(entries, names, only);
    if (code != OK) return code;
    return extractUnder(zip, entries, &only, directory.empty() ? dirName(archive) : directory, NO_LIMIT, written);
  });
}

}  // namespace tools
}  // namespace VLR
