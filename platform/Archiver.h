#ifndef VELORA_PLATFORM_ARCHIVER_H
#define VELORA_PLATFORM_ARCHIVER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VLR {
namespace tools {

// ZIP archives of the tools library. Results are IDef codes; every failure is logged with its
// reason (names only, never content). The only format is ZIP: any other answers ERROR_ZIP with
// nothing touched.
class Archiver {
 public:
  Archiver() = delete;

  // The most that one extraction writes, whatever the archive declares and the disk offers. The
  // largest ECU software files weigh some hundred MiB; a workshop PC shares its disk with the
  // applications that flash them, so a lying archive must not take more than this.
  static constexpr std::uint64_t MAX_EXTRACTED_SIZE = std::uint64_t{1} << 30;  // 1 GiB
  // No bound beyond MAX_EXTRACTED_SIZE and the disk.
  static constexpr std::uint64_t NO_LIMIT = UINT64_MAX;

  // Makes a new archive at archive holding the one regular file source as a single entry named
  // entryName, or after the source's file name (the text after the last "/") when entryName is
  // empty. The archive is built at a
  // temporary name beside it and renamed over an existing one only once complete, so a failure
  // leaves an earlier archive whole and no temporary behind.
  // OK; ERROR_FILE_OPENING when source is missing, not a regular file or unreadable;
  // ERROR_ZIP when libzip fails; ERROR_FILE_WRITING when archive cannot be replaced.
  static long createToFile(const std::string& source, long format, const std::string& archive,
                           const std::string& entryName = "");

  // Extracts from archive. What is extracted and where:
  //   entry given, destination a file path: that entry (exact name) to the file destination.
  //   entry "", destination a file path: the archive's only entry to the file destination
  //     (NOT_FOUND when the archive has none, ERROR_ZIP when it has several).
  //   entry "", destination a directory: every entry under that directory.
  //   entry given, destination a directory: that entry under that directory, at its own name.
  // destination "" stands for the archive's directory; a destination ending in "/" or naming an
  // existing directory is a directory (created when missing).
  //
  // Writing under a directory uses the entries' own names. Nothing is written unless every entry
  // concerned has a safe name (relative, non-empty components separated by "/", none "." or "..",
  // no "\\", "|", control character or drive prefix), is a regular file or directory (no link),
  // and no two entries land on the same path; otherwise ERROR_ZIP. Directory entries create
  // directories and nested names create their parents. A directory on the way that is a link, or
  // a path taken by the wrong kind of file, answers ERROR_FILE_WRITING before anything is written.
  //
  // Files are written to temporary names beside their targets and renamed over them once every
  // entry has been read whole and its CRC checked, so a failed extraction leaves neither partial
  // files nor directories it created, and an earlier file is replaced whole. The archive stays.
  //
  // When an entry is extracted by name, the other entries are checked as well: one unsafe entry
  // refuses the whole archive.
  //
  // Extraction is bounded: the entries to write must declare no more than MAX_EXTRACTED_SIZE and
  // limit together (else ERROR_ZIP) and no more than the disk leaves (else ERROR_FILE_WRITING),
  // before anything is written; an entry that yields one byte beyond its declared size is
  // refused (ERROR_ZIP) before that byte is written.
  //
  // OK; ERROR_FILE_OPENING when archive is missing or unreadable; ERROR_ZIP when it is not a ZIP
  // archive, is damaged, or holds a duplicate of the requested entry, or when the requested entry
  // is a directory or a link; NOT_FOUND when the entry is absent; ERROR_FILE_WRITING when the
  // disk refuses a write.
  static long extractFromFile(const std::string& archive, long format, const std::string& destination,
                              const std::string& entry, std::uint64_t limit = NO_LIMIT);

  // What an extraction wrote of one entry: its size and the MD5 digest of its bytes, taken as they
  // were written ("" when it could not be computed).
  struct Extracted {
    std::uint64_t size = 0;
    std::string digest;
  };

  // Extracts the named entries (exact names, each a regular file) under the directory, at their
  // own names, as extractFromFile does for one; the archive's other entries are checked but never
  // written. Nothing is written unless every named entry is there (else NOT_FOUND). The codes and
  // bounds of extractFromFile. On OK, written (when given) holds what was written of each named
  // entry, by name, so that a caller checking digests need not read the files again.
  static long extractEntries(const std::string& archive, long format, const std::string& directory,
                             const std::vector<std::string>& entries,
                             std::map<std::string, Extracted>* written = nullptr);
};

}  // namespace tools
}  // namespace VLR

#endif
