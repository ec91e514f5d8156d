#ifndef VELORA_CONNECTED_CONNECTEDREPARATION_H
#define VELORA_CONNECTED_CONNECTEDREPARATION_H

#include <map>
#include <string>

#include "../api/Export.h"
#include "../basket/Reparation.h"
#include "../framework/Connected.h"

namespace VLR {

class Download;
class Ecu;
class InternalAccess;
class LowLevelAcknowledgement;
class OrderSequence;
class Pdv;
namespace com {
class HttpConnection;
}
namespace tools {
class XmlParser;
}

// The connected repair: the caller names the service its request goes to, describes the vehicle
// and its ECUs, calls execute() and reads what the server answered: the ECUs after the repair,
// the primary ECU's telecoding data, the downloaded files' validation keys and the verdict
// (getErrorCode). One execute() validates the workstation's identity, sends a large basket first,
// posts the request, refreshes an outdated identity and runs again (at most three refreshes per
// call), acknowledges the answer, then runs the management orders and fetches the download
// that the answer announces. A failure before the server's answer leaves a snapshot in the
// basket. The repair owns its records; the HTTP connection belongs to the HTTP library.
class VLR_API ConnectedReparation : public Reparation, public Connected {
 public:
  explicit ConnectedReparation(const char* const& serviceId);
  ~ConnectedReparation() override;

  // The setters store the texts unchecked (the server judges them) and answer OK.
  long setVehicle(const std::string& aVin);
  long setPrimaryEcu(const std::string& aIeaCode, const std::string& aHardRef, const std::string& aSoftRef,
                     const std::string& aFsave);
  long addEcu(const std::string& aIeaCode, const std::string& aHardRef, const std::string& aSoftRef,
              const std::string& aFsave);
  long addEcu(long aIsPrimary, const std::string& aIeaCode, const std::string& aHardRef, const std::string& aSoftRef,
              const std::string& aFsave);
  long setPrimaryEcu(const std::string& aIeaCode, const std::string& aPartNumber);
  long setPrimaryEcuPartner(const std::string& aIeaCode, const std::string& aIsoCode, const std::string& aHardReference,
                            const std::string& aHardVersion, const std::string& aSoftReference,
                            const std::string& aSoftVersion, const std::string& aRegulationReference);

  // The ECUs after the repair, numbered from 1.
  unsigned long getEcusNumber();
  // OK; NOT_FOUND (outputs untouched) for an index outside the list; FAILED for an empty entry.
  long getEcu(long& aIsPrimary, std::string& aIeaCode, std::string& aHardRef, std::string& aSoftRef,
              std::string& aFsave, unsigned long aIndex);
  // The first primary ECU. FAILED when there is none (the outputs then hold the last ECU read).
  long getPrimaryEcu(std::string& aIeaCode, std::string& aHardRef, std::string& aSoftRef, std::string& aFsave);
  long getPrimaryEcu(std::string& aIeaCode, std::string& aPartNumber);
  long getPrimaryEcuPartner(std::string& aIeaCode, std::string& aHardRef, std::string& aHardVersion,
                            std::string& aSoftRef, std::string& aSoftVersion);
  // The primary ECU's telecoding. NOT_AVAILABLE without a primary ECU or a telecoding.
  long getTelecoding(std::string& aDote, std::string& aDoteRef, std::string& aDoteVersion, unsigned long& aMnemoNumber);
  // Files of that type (ALL: every file) in the primary ECU's download; 0 without a download.
  unsigned long getFilesNumber(long aFileType);
  // The validation key of the downloaded file of that type; aKey is emptied first.
  long getFileValidKey(long aFileType, std::string& aKey);

  // Where the downloaded file of that type goes: aDir + "\\" + aFile. NO_PATH for an empty text;
  // FAILED (first path kept) when the type has one already. setUri is addUri for UNDEFINED.
  long addUri(const std::string& aDir, const std::string& aFile, long aFileType);
  long setUri(const std::string& aDir, const std::string& aFile);

 protected:
  // The whole exchange (see the class comment). OK when the answer was used, a verdict for the
  // caller to read included; otherwise the failing step's code.
  long _execute() override;
  // The request frame; also the download's request. OK, ERROR_XML_INITIALIZE or FAILED.
  long writeToBuffer(std::string& request) override;
  // Reads an answer into the token, the final ECUs, the verdict, the next action and the order
  // indicator. OK, ERROR_XML_PARSE, NOT_CERTIFIED (a digest or file name the answer's data fails)
  // or FAILED; what was read before a failure stays.
  long loadFromBuffer(const std::string& response) override;

  long getEcu(long& aIsPrimary, std::string& aIeaCode, std::string& aPartNumber, unsigned long aIndex);
  // DOWNLOAD, TELECODING, NOT_AVAILABLE or NOT_INITIALIZED.
  long getUpgadeType();
  // The primary final ECU's download (borrowed from its ECU), or null with NOT_FOUND.
  long getDownload(Download*& aDownload);
  std::string dump();

  // Posts a low-level acknowledgement of code to "S01Action.do"; one that cannot be posted is
  // recorded in the basket. OK when posted, else what recording answers; FAILED when the frame
  // cannot be written.
  long sendLowLevelAck(const std::string& code);
  // Records the acknowledgement in the basket's "Low_Level_Ack.log". The record writer's answers.
  long saveLowLevelAck(const std::string& code);

  // Fetches the primary final ECU's archive from the download service of the answer and installs
  // its files at their client paths. OK when they were saved, or when the server answered with
  // an XML frame carrying a fresh verdict; FAILED without a download to fetch or a download
  // service to ask; otherwise the failing step's code.
  long getDownload();

  // Fetches the management orders ("S06Action.do"), runs them against the cache, acknowledges
  // the sequence and, after a sequence without failure, sends the basket. OK or the failing
  // step's code.
  long retrieveManagementOrders();
  long writeS06Frame(std::string& request);
  long loadS06Frame(const std::string& response);

 private:
  friend class InternalAccess;

  long saveConnectedFailed(long code);
  // One run of the exchange, from loading the workstation on.
  long run();
  // Steps after a refresh was asked for: another run, or the verdict given up on.
  long refresh(bool pdvRefresh);
  // The verdict of an identity check that failed: OK when it is a refusal the caller can read.
  long identityFailure(long code);
  // The primary final ECU (the first whose primary flag is YES), or null.
  Ecu* primaryFinalEcu() const;
  // The final ECU at index (from 1) for the getters: OK, or NO_INITIALIZATION, NOT_FOUND or
  // FAILED, logged under location.
  long finalEcuAt(unsigned long index, const char* location, const Ecu*& ecu) const;

  Pdv* pdv;
  LowLevelAcknowledgement* lowLevelAck;
  tools::XmlParser* parser;
  com::HttpConnection* httpConnection;
  std::string nextAction;
  std::map<long, std::string> fileUris;
  long ordersIndicator;
  OrderSequence* orderSequence;

  // Refreshes made within one call of execute() by the caller; the repeated runs share it.
  long refreshCount_;
  // Runs in progress: the outermost one starts the refresh count again.
  int runDepth_;
};

}  // namespace VLR

#endif
