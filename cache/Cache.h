#ifndef VELORA_CACHE_CACHE_H
#define VELORA_CACHE_CACHE_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "../api/Export.h"
#include "File.h"

namespace VLR {

class InternalAccess;
class OrderSequence;

// The local cache of downloaded files: one ZIP archive per file identifier in the data
// directory's "cache/", holding the file under its name, and two signed companion files in the
// data directory's "info/": "CACHE_CONFIG.info" (is the cache active) and "CACHE_STATS.info"
// (one use record per file). The directory is kept within a disk quota by deleting the archives
// with the lowest use coefficients. One process-wide instance: one call at a time. Processes that
// share the data directory take turns: every public operation, activation and purge hold the lock
// file "info/CACHE.lock" for their whole pass over the companion files and the archives.
//
// Before init has set the paths, every operation that would touch a file answers
// NO_INITIALIZATION and touches nothing.
class Cache {
 public:
  virtual ~Cache();

  // Start-up: paths, configuration (a default, inactive one when it cannot be read), eviction,
  // average size, statistics (rebuilt from the archives when they cannot be refreshed), removal
  // of intruders; a quota of 0 deactivates the cache. OK, or the code of a companion file that
  // cannot be rebuilt (the cache is then inactive); NO_INITIALIZATION without a data directory.
  VLR_API static long init();
  // The cache directory's size in whole per cent of the quota (not bounded by 100); 0 when the
  // quota is 0 or before init.
  VLR_API static unsigned int getFillingLevel();
  // Gives the file from the cache: its entry is extracted to the record's temporary path and the
  // record is replaced by the cached one (cached flag YES, the recorded digest and size, the
  // recorded name when it had none). OK; DEACTIVATED; NOT_FOUND when there is no record, the
  // archive is gone or the recorded digest differs from the record's own; FAILED when the
  // statistics cannot be read, the record is unusable, or the identifier is no plain component
  // or the temporary path no file path; ERROR_FILE_WRITING when the temporary path cannot be
  // written (the archive stays); the extraction's code otherwise (the record then comes back
  // NOT_CERTIFIED and the archive is dropped). The pointer is not changed and stays the caller's.
  VLR_API static long findFile(File*& file);
  // Stores the file at the record's temporary path under its identifier, after checking it
  // against the record's digest (taking the digest of the content when the record has none),
  // then evicts to the quota and refreshes the statistics. OK; DEACTIVATED; FAILED for a null
  // record or an identifier or name that is not one plain component; NOT_CERTIFIED on a digest
  // mismatch and ERROR_FILE_OPENING for an unreadable copy (nothing changed in either case); the
  // archiving's or the statistics' code otherwise. The record is only read.
  VLR_API static long addFile(File*& file);

  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

 protected:
  // The management orders activate, deactivate and purge the cache.
  friend class OrderSequence;

  // A file as the statistics know it: a File with its use count, last use and use coefficient.
  // Its cached flag says whether its archive is in the cache directory.
  class CacheFile : public File {
   public:
    explicit CacheFile(const std::string& id);
    explicit CacheFile(const File& file);
    ~CacheFile() override;

    // Whole days since the last use (an unsigned 32-bit difference: a last use in the future
    // counts as very old).
    unsigned long getUnusedDays();
    // uses x ln(30 - days, flattened after 28 days) / ln 30 x ln(size / average size + 1).
    // Always OK.
    long updateUseCoefficient();
    // "id|coefficient|uses|last use|YES or NO|digest|size|name|".
    std::string generateStatsRecord();
    // Reads a record line. FAILED at the first field that does not convert (fields before it
    // stay read), for an empty digest and for an identifier that is not one plain component.
    // The name is taken only when this record has none.
    long importStatsRecord(const std::string& record);
    // Writes this file's record over the first one with its identifier, or appends it. OK, the
    // validation's code, or ERROR_FILE_OPENING when the file cannot be read or rewritten (it then
    // stays as it was).
    long saveStatistics();
    // Reads the first record with this identifier. OK, NOT_FOUND, the validation's code,
    // ERROR_FILE_OPENING, or the import's code (the file's signature is then dropped so that the
    // next validation rebuilds it).
    long loadStatistics();
    // The size; when it is 0, measured from the archive (cached) or the temporary copy.
    unsigned long getSize();
    // The digest of the archived content. OK or the extraction's or digest's code.
    long calculateSignature();
    // The name of the archive's entry. OK, the extraction's code, ERROR_FILE_OPENING, or
    // NOT_FOUND for an archive without entry.
    long retrieveName();

   private:
    friend class Cache;

    // Index of the first record line with this identifier, or records.size().
    std::size_t findRecord(const std::vector<std::string>& records) const;
    // loadStatistics on records in memory; index gets the line found.
    long loadFrom(const std::vector<std::string>& records, std::size_t& index);
    // The statistics file's record lines, read and validated once. OK, the validation's code or
    // ERROR_FILE_OPENING.
    long readValidatedStats(const char* location, std::vector<std::string>& records, std::string& content);
    // Extracts the archive's entry (the only one when the name is still unknown) into the
    // scratch directory.
    long extractBeside(std::string& extracted);

    double _useCoefficient;
    unsigned long _nbUses;
    std::time_t _lastUse;
  };

  Cache();

  // Sets the state; with save YES also writes it into the configuration file. OK, NO_INITIALIZATION
  // (save YES before init) or the saving's code; in both failures the state stays as it was.
  static long activate(long activated, long save);
  // Deletes every archive and marks every record not cached; the records stay. OK, or
  // ERROR_FILE_OPENING when the cache directory cannot be listed.
  static long purge();
  static Cache* getInstance();
  static std::string getCacheDir();
  static std::string getStatsFile();
  static std::string getConfigFile();
  // The cache's own scratch directory: the data directory's "temp/" + "cache|scratch/", a name
  // that no identifier can take. Empty before init.
  static std::string getScratchDir();
  static unsigned long getAvrgFileSize();
  static void setAvrgFileSize(unsigned long size);

  // The quota in bytes from "cache::size" and "cache::size::unit", read at every call; 0 when
  // missing or not a number, 4294967295 when larger.
  unsigned long getCacheDiskQuota();
  unsigned long getCacheSize();
  // Removes empty sub-directories and every file that no record names.
  long cleanCacheDir();
  // Refreshes every record: coefficient, cached flag from the archive's presence; records that
  // cannot be read are dropped.
  long updateStats();
  // The average size of the recorded files, kept in memory.
  long updateAvrgFileSize();
  // Deletes archives, lowest use coefficient first, until the directory fits the quota.
  static long adjustSize();

 private:
  friend class InternalAccess;

  long loadConfig();
  long saveConfig();
  long generateDefaultConfigFile();
  // Reads the configuration file once and validates it (rebuilding a tampered one); lines gets
  // its lines. OK, ERROR_FILE_OPENING or FAILED (rebuild failed, cache deactivated).
  long validateConfig(std::vector<std::string>& lines);
  long generateNewStatsFile();
  // The same for the statistics file; content gets its text without the signature.
  long validateStats(std::vector<std::string>& records, std::string& content);
  // The same, the records left unsplit when records is null; with verified, content already
  // holds the file's verified text, which is not read again.
  long validateStats(std::vector<std::string>* records, std::string& content, bool verified = false);

  // Messages of the validation of one signed companion file.
  struct SignedFileTexts {
    std::string rebuildFailed;
    std::string rebuilt;
    std::string validated;
  };
  // Reads a companion file and verifies its signature on the bytes read; a tampered or unsigned
  // file is rebuilt with rebuild and read again (the cache is deactivated when that fails:
  // FAILED). A file that cannot be read (a missing one included) answers ERROR_FILE_OPENING and
  // is left as it is. With verified, content already holds the verified text.
  long validateSignedFile(const std::string& file, long (Cache::*rebuild)(), const SignedFileTexts& texts,
                          const std::string& location, std::vector<std::string>* lines, std::string& content,
                          bool verified = false);

  // False, after a warning at location, until init has set the paths.
  static bool isInitialized(const std::string& location);
  // The most that one extraction of a cache archive may write: the quota, since the cache never
  // holds more; without a quota (0) only the tools library's own bounds.
  static std::uint64_t extractionLimit();
  // The lines of a companion file after its banner and empty line, whatever its signature;
  // content gets its text without the signature line. The signature's verdict (OK, NOT_SIGNED,
  // NOT_VALID) or ERROR_FILE_OPENING.
  static long readCompanion(const std::string& path, std::vector<std::string>* lines, std::string& content);
  // The lines of a companion file's content after its banner and empty line.
  static void splitCompanion(const std::string& content, std::vector<std::string>& lines);
  // Rewrites a companion file with the banner, the lines and the signature in one atomic write:
  // a failure leaves the file as it was. OK or ERROR_FILE_WRITING.
  static long writeCompanion(const std::string& path, const std::vector<std::string>& lines);
  // Drops the signature of the statistics file read as content, so that the next validation
  // rebuilds it.
  static void unsignStats(const std::string& content);
  // One listing of the cache directory, shared by the questions of a pass.
  class Listing;
  // Removes what a process killed during a pass left behind: temporary files in the cache
  // directory (taken from the listing, which loses them), the scratch directory, signature
  // files of an older version.
  static void removeLeftovers(Listing& listing);
  // updateStats on records in memory, the archives' presence taken from the listing.
  static void refreshRecords(std::vector<std::string>& records, const Listing& listing);
  // adjustSize on records in memory, or on the statistics file when records is null; the size
  // and the archives come from the listing, which loses what is deleted.
  static long adjustSizeWith(const std::vector<std::string>* records, Listing& listing);
  // The start-up's passes on one read of the statistics and one listing: updateAvrgFileSize
  // keeping the records it read (when OK), updateStats on them, and cleanCacheDir on the
  // listing and the records written (read again when null).
  long updateAvrgFileSizeKeeping(std::vector<std::string>& records);
  long updateStatsOn(std::vector<std::string>& records, const Listing& listing);
  long cleanCacheDirOn(const Listing& listing, const std::vector<std::string>* records);
  // The statistics' rewrite with its messages: OK or ERROR_FILE_OPENING.
  static long writeStats(const std::vector<std::string>& records, const std::string& location);

  long _activated;
  unsigned long _keepUnused;
  std::time_t _lastUpdate;
  unsigned long _avrgFileSize;

  static Cache* _instance;
  static std::string _cacheDir;
  static std::string _statsFile;
  static std::string _configFile;
};

}  // namespace VLR

#endif
