#ifndef VELORA_MODEL_DOWNLOAD_H
#define VELORA_MODEL_DOWNLOAD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "cache/File.h"
#include "model/Upgrade.h"
#include "platform/Archiver.h"

namespace VLR {

// The upgrade of an ECU that consists of files, delivered in one ZIP archive signed with the
// archive's MD5 digest. Element "DOWNLOAD": "URI", "FORMAT", "SIGNATURE" (when signed) and one
// "FILE" per file, at most one per file type.
//
// The download holds its files by value; a pointer from getFileByType stays valid while the file
// is in the map (an import empties it). Saving goes through the home's "temp/" directory, where
// the archive always has the same name: one download is saved at a time.
class Download : public Upgrade {
 public:
  // The archive's file name in the temporary directory.
  static const char* const ARCHIVE_NAME;

  // No files, format ZIP; the temporary directory is the home's "temp/".
  Download();
  Download(const Download& other) = default;
  Download& operator=(const Download& other) = default;
  ~Download() override;

  // OK, FAILED, or the code of a file that cannot be exported.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // Reads the download's own "URI" and "SIGNATURE" (its direct children, never a file's) and its
  // files. FAILED without a list of files; the code of a file that cannot be imported. A second
  // file of a type already read is dropped.
  long importFromXml(const DOMElement* elem) override;
  std::string dump() const override;
  // The archive file against the signature: OK when they match exactly or the download is not
  // signed, NOT_CERTIFIED otherwise.
  long verifySignature() override;

  // ALL: the number of files; another type: 1 when a file of that type is there, else 0.
  unsigned long getFilesNumber(long type) const;
  // OK with the file of that type, or NOT_FOUND with file untouched.
  long getFileByType(long type, File*& file);
  // Adds a copy of file under type (whatever the file's own type). FAILED when the type is there.
  long addFile(long type, const File& file);
  // Asks the cache for every file that has an identifier; a file found there waits in the
  // temporary directory. OK when every lookup answered OK, else the last lookup's code.
  long retrieveFilesFromCache();
  // The archive bytes received from the server.
  void setData(const std::string& data);
  // The archive received straight into its file (getClientUri()) as it arrived: size bytes with
  // that MD5 digest, or written false when the file could not be written. Takes the place of
  // setData's bytes: writeToFile goes on from that file.
  void setArchiveFile(std::uint64_t size, const std::string& digest, bool written);
  // False when the cache held every file at the last lookup: no archive is needed then.
  bool needsArchive() const;
  // Sets the client path of the file of each type given. Always OK.
  long loadFilesUri(std::map<long, std::string> uris);
  // Writes and extracts the archive unless the cache held every file, checks every file against
  // its digest, then installs them at their client paths. Nothing is installed unless every
  // file is there and certified; a failed installation puts back the files installed before it.
  // The copies of the caller's files kept meanwhile go whatever the outcome; one that cannot be
  // removed is logged and removed by the next save of that file, and so is one that cannot be put
  // back (named in the ERROR), whichever process makes that save.
  // OK, NO_PATH, NOT_CERTIFIED, ERROR_ZIP, ERROR_FILE_WRITING or a file's code.
  long saveFiles();
  // Writes the archive (unless it came into its file already), checks it against the signature
  // and extracts the files that are not cached (and no other entry) into the temporary
  // directory, then removes the archive, also when any of this fails. Files left there by an
  // earlier download are removed first. An archive holding an unsafe entry (absolute, "..", a
  // link...) or entries larger than they declare or than the disk leaves is refused whole. OK,
  // NO_PATH, ERROR_FILE_WRITING, NOT_CERTIFIED or ERROR_ZIP.
  long writeToFile();

  // The archive's path.
  std::string getClientUri() const;
  std::string getServerUri() const;

 private:
  // Refuses (NO_PATH, logged) a file whose name cannot stand as one component in the temporary
  // directory or whose identifier cannot name a cache archive.
  long checkFileNames(const std::string& location) const;
  // Puts back the caller's files as they were before the first `count` installations; a copy that
  // cannot be put back is taken out of backups, so that it stays, marked for the next save.
  void restoreFiles(std::map<long, std::string>& backups, std::size_t count, const std::string& location);
  // The digest of the file at path in the temporary directory: the one taken while extracting it
  // when the file is still as extracted, else read from the file. OK, or the code of the read.
  long tempFileDigest(const std::string& name, const std::string& path, std::string& digest) const;

  std::string serverUri;
  long format;
  std::map<long, File> files;
  std::string tempDir;
  std::string data;
  long allFilesCached;
  // Set by setArchiveFile: the archive is in its file already, with this size and digest.
  bool archiveInFile;
  bool archiveWritten;
  std::uint64_t archiveSize;
  std::string archiveDigest;
  // What the last writeToFile extracted, by file name: the saving checks these digests rather
  // than reading each file again.
  std::map<std::string, tools::Archiver::Extracted> extracted;
};

}  // namespace VLR

#endif
