#ifndef VELORA_CACHE_FILE_H
#define VELORA_CACHE_FILE_H

#include <string>

#include "../api/Export.h"
#include "../framework/BusinessContainer.h"
#include "../framework/XmlTypes.h"

namespace VLR {

// One file that the server delivers inside a download (element "FILE"): its identifier, which is
// also its key in the local cache, its kind, name and MD5 digest, where it lies on the server,
// where it must end up on the workstation and where its extracted copy waits. The state is
// NOT_INITIALIZED from construction and changes only by copy or assignment.
class VLR_API File : public BusinessContainer {
 public:
  explicit File(const std::string& id = "");
  File(const File& other) = default;
  File& operator=(const File& other) = default;
  ~File() override;

  // The record for the log; the temporary path is left out.
  std::string dump() const override;

  std::string getId() const;
  long getType() const;
  std::string getName() const;
  std::string getSignature() const;
  std::string getValidKey() const;
  std::string getServerUri() const;
  std::string getClientUri() const;
  std::string getTempUri() const;
  std::string getChecksum() const;
  unsigned long getSize() const;
  // YES when the copy in hand came from the local cache; NO or NOT_CERTIFIED (a failed
  // extraction from the cache) both mean not cached.
  long getIsCached() const;

  void setId(const std::string& value);
  void setType(long value);
  void setName(const std::string& value);
  void setSignature(const std::string& value);
  void setValidKey(const std::string& value);
  void setServerUri(const std::string& value);
  void setClientUri(const std::string& value);
  void setTempUri(const std::string& value);
  void setChecksum(const std::string& value);
  void setSize(unsigned long value);
  void setIsCached(long value);

  // The temporary path up to and including its last separator ("" when it has none), and the
  // rest of it (the whole path when it has no separator).
  std::string getTempDir() const;
  std::string getTempFileName() const;

  // Installs the extracted copy at the client path: its digest is checked first, then it is put
  // into the cache (unless it came from there or has no identifier) and moved into place,
  // replacing an existing file atomically. NO_PATH when the client path lacks a directory or a
  // file name; NOT_CERTIFIED when the copy is missing or its digest differs from the server's
  // (nothing is touched then); ERROR_FILE_WRITING when the move fails (the copy stays at the
  // temporary path and an earlier file at the client path stays whole). A failure of the cache
  // is only logged.
  long writeToFile();

 protected:
  // Reads "ID", "TYPE", "NAME", "SIGNATURE", "VALID_KEY", "URI", "CHECKSUM" and "TAILLE" from
  // the children of element. A missing or unreadable child is a warning, except that "NAME"
  // (read only when the record is not cached) is required: FAILED. An "ID" or "NAME" that is not
  // one plain path component is refused with NOT_CERTIFIED. A "VALID_KEY" without a "signature"
  // attribute equal to the MD5 digest of its text answers NOT_CERTIFIED. Fields read before a
  // failure stay set; the state is not changed.
  long importFromXml(const DOMElement* element) override;
  // A new "FILE" element of document into element, filled; the caller attaches it. OK or FAILED.
  long exportToXml(DOMElement*& element, DOMDocument*& document) override;
  // Compares the MD5 digest of the extracted copy (the temporary path) with the server's,
  // exactly. OK or NOT_CERTIFIED.
  long verifySignature();
  // Moves from to to; with overwrite YES an existing destination is replaced atomically,
  // otherwise it is refused. OK or ERROR_FILE_WRITING.
  long renameFile(std::string from, std::string to, long overwrite);

  std::string id;
  long type;
  std::string name;
  std::string signature;
  std::string validKey;
  std::string serverUri;
  std::string clientUri;
  std::string tempUri;
  std::string checksum;
  unsigned long size;
  long isCached;
};

}  // namespace VLR

#endif
