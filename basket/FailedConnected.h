#ifndef VELORA_BASKET_FAILEDCONNECTED_H
#define VELORA_BASKET_FAILEDCONNECTED_H

#include <cstddef>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "../framework/XmlTypes.h"

namespace VLR {

class Operation;

// The snapshot of a connected operation that failed before the server answered: one directory
// per failure code under the basket's "failed_connected/", holding the environment, copies of
// the configuration and identity files, the end of the trace file and how often each user met
// the failure on each service. Later failures of the same code only update the statistics. The
// basket sends each snapshot as an "ERROR" element and deletes what the element carried once the
// server accepted it. Snapshots are written, read and deleted under the basket's lock.
class FailedConnected {
 public:
  // What an export found in a snapshot: each entry's name with the MD5 digest of the content it
  // read, or an empty text for an entry it did not read (no element carries it).
  using Carried = std::map<std::string, std::string>;

  // A snapshot's trace extract holds the trace file's last lines, at most this many bytes, so
  // that a snapshot stays well inside the basket frame's budget of 65536 bytes.
  static constexpr std::size_t kMaxTraceExtractBytes = 16 * 1024;
  static constexpr unsigned long kMaxTraceLines = 250;

  // operation (not owned, may be null when the snapshot is only exported) names the service.
  FailedConnected(long errorCode, Operation*& operation);
  virtual ~FailedConnected();
  FailedConnected(const FailedConnected&) = delete;
  FailedConnected& operator=(const FailedConnected&) = delete;

  // Records the failure: a new snapshot, or one more failure in the statistics of an existing
  // one. OK, NO_INITIALIZATION (the basket directories are not known yet: nothing is written),
  // or the code of the last step that failed.
  long saveErrorData();
  // Appends the snapshot's "ERROR" element to parent. ERROR_XML_WRITE only when "ERROR" or
  // "RETURN_CODE" cannot be built; every other missing piece is logged and left out.
  long exportToXml(DOMElement*& parent, DOMDocument*& doc);
  // What the last exportToXml found, as it was then.
  const Carried& carried() const { return _carried; }
  // Deletes the snapshot of code. OK or FAILED.
  static long deleteErrorData(long code);
  // Deletes what a frame carried of the snapshot of code, under the basket's lock: what the export
  // found, except the files whose content changed since it read them; those and the files made
  // since (a failure counted meanwhile) stay for the next frame. The directory goes when nothing
  // stays. An empty carried deletes the whole snapshot. OK or FAILED.
  static long deleteErrorData(long code, const Carried& carried);
  // A parameter read back from the environment file by exportToXml. OK, or NOT_FOUND.
  long getEnvParam(const char* name, std::string& value);

  // The directory holding the snapshots, ending with the separator; empty while the basket
  // directories are not known.
  static std::string getSnapshotDir();
  // The entries of the snapshot directory, sorted; none when the directory does not exist.
  // OK, NO_INITIALIZATION, or ERROR_FILE_OPENING when it exists and cannot be listed (error then
  // holds the system's reason).
  static long listSnapshotDir(std::vector<std::string>& names);
  static long listSnapshotDir(std::vector<std::string>& names, std::error_code& error);
  // True when name is a snapshot directory's name: the decimal text of a number exactly as a
  // snapshot writes it (no sign, blank or leading zero, within 32 bits), then in number.
  static bool readDirectoryName(const std::string& name, unsigned long& number);

 private:
  long saveEnvParams();
  long loadEnvParams();
  long saveEnvFiles();
  long extractRuntimeLog();
  long createServiceStats();
  long updateServiceStats();
  std::string getServiceStatsRecord();
  long loadFileToXml(const std::string& fileName, const std::string& elementName, DOMElement*& parent,
                     DOMDocument*& doc);
  long loadServicesToXml(DOMElement*& parent, DOMDocument*& doc);

  // The user and service fields of a statistics record, safe for a "|"-separated line.
  std::string userField() const;
  std::string serviceField() const;
  std::string serviceId() const;

  long _errorCode;
  Operation* _operation;
  std::string _folder;
  std::map<std::string, std::string> _envParams;
  Carried _carried;
};

}  // namespace VLR

#endif
