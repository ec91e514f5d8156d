#ifndef VELORA_BASKET_BASKET_H
#define VELORA_BASKET_BASKET_H

#include <cstdint>
#include <map>
#include <string>

#include "../api/Export.h"
#include "../framework/Connected.h"
#include "../framework/Error.h"
#include "../framework/Operation.h"
#include "../framework/XmlTypes.h"
#include "../identity/Pdv.h"
#include "../identity/Tool.h"

namespace VLR {

class InternalAccess;
class RecordWriter;

// The basket: the directory tree of what still has to reach the server (one record file per kind
// of local operation, and the failure snapshots), and the operation that sends it.
//
// The directories and the table of record files are process-wide and set by init(); until init
// has completed, the record writers and execute() answer NO_INITIALIZATION and write nothing.
// One run of execute() posts one frame of at most 65536 bytes of snapshots and record lines to
// "S02Action.do" and, once the server has accepted it, removes exactly what that frame carried.
// Delivery is at least once: an answer lost after the server took the frame sends those records
// again with the next run. One run at a time sends a basket, in every process on its data
// directory: a second run waits for the first.
class VLR_API Basket : public Operation, public Connected {
 public:
  // One record file of the table.
  class BasketFile {
   public:
    BasketFile(const std::string& name, const char* nodeName, const char* version, long toSign);

    // Root basket directory + name for "Failed_Connected_Reparation.log", the server basket
    // directory + name for the others.
    std::string getFilePath() const;

    std::string _name;
    const char* _nodeName;    // static text
    const char* _version;     // static text
    long _toSign;             // YES or NO
    long _status;             // NO: not in the frame; YES: read to its end; PARTIALLY: cut by the budget
    unsigned long _nbTraces;  // lines the frame took
    // The bytes of the lines the frame took, line ends included: the purge removes exactly these,
    // and only while the file still begins with them.
    std::string _sentPrefix;
  };

  Basket();
  ~Basket() override;

  // The verdict of the last exchange. OK.
  long getErrorCode(std::string& code, std::string& level) override;
  long getErrorComment(std::string& comment);

  // Sets the directories from the data directory and "com::server::name", creates them, builds
  // the table of record files and moves the files of the older layout. OK, or ERROR_CONFIG when
  // the server name is missing or is not one plain directory name.
  static long init();
  // The server and root basket directories (ending with "/"); empty before init.
  static std::string getBasketDir();
  static std::string getRootBasketDir();
  // The directory of the records set aside, under the root (ending with "/"); empty before init.
  static std::string getSetAsideDir();
  // TRUE when the basket tree is larger than its disk quota ("basket::disk_space"), else FALSE.
  static long isMaxSizeExceeded();

  // Bytes of the root basket tree that wait to be sent: the set-aside directory left out.
  unsigned long getBasketSize();
  // TRUE when the basket tree is larger than "basket::size", else FALSE.
  long isOverFlow();
  // Terminated lines of the record file of that name, or of all the table's files for "basket\\"
  // (or "basket/"); 0 for any other name.
  unsigned long getNumberOfTraces(const char* name);

 protected:
  // One run. OK when the frame was posted and its verdict read (a refusal of level "E" included:
  // nothing is deleted then), and when a dealer-site or version validation was refused with a
  // verdict of level "E"; EMPTY for an empty basket; otherwise the failing step's code, nothing
  // deleted.
  long _execute() override;
  long writeToBuffer(std::string& request) override;
  long loadFromBuffer(const std::string& response) override;
  long readFailedConnected(DOMElement*& basket, DOMDocument*& doc);
  // OK, PARTIALLY when the budget cut the file, FAILED when the element cannot be built.
  long readLogFile(BasketFile& file, DOMElement*& basket, DOMDocument*& doc);
  // Removes from the record files what the answered frame carried. OK or FAILED.
  long purge();
  unsigned long getFileLinesNumber(const std::string& name);

  static long initFileList();
  static long copyMergeOldFiles();

 private:
  friend class InternalAccess;
  friend class RecordWriter;

  // True once init has set both directories and built the table.
  static bool isReady();
  // The disk quota's test of a tree of size bytes: TRUE when it is larger than the quota.
  static long isMaxSizeExceeded(std::uint64_t size);
  // Forgets what the previous frame took, so that a purge removes only its own frame's content.
  void resetSendState();
  // Whether the frame read is still what waits: its records still head their files and it carries
  // no snapshot, so that a send let in meanwhile sent none of it.
  static bool frameStillWaiting();

  unsigned long _size;
  Tool _tool;
  Pdv _pdv;
  Error _error;

  static std::string _rootBasketDir;
  static std::string _basketDir;
  static std::map<std::string, BasketFile> _fileList;
  // The snapshots the frame carried: each code with the digest of each file as it was read.
  static std::map<long, std::map<std::string, std::string>> _sentFailedConnected;
};

}  // namespace VLR

#endif
