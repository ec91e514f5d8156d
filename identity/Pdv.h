#ifndef VELORA_IDENTITY_PDV_H
#define VELORA_IDENTITY_PDV_H

#include <map>
#include <string>

#include "../api/Export.h"
#include "../framework/BusinessContainer.h"

namespace VLR {

class Error;
class InternalAccess;
namespace com {
class HttpConnection;
}

// The dealer site at which the library runs: its identifier and version as the server issued
// them, and the site information that the site-information library reports. Element "PDV".
// The identity is kept in the information file "PDV_VERSION.info" of the server's directory and
// validated by the server ("S03Action.do") whenever the site information changed since.
class VLR_API Pdv : public BusinessContainer {
 public:
  // NOT_INITIALIZED, everything empty, the site information not loaded.
  Pdv();
  // INITIALIZED with the identifier and the version's two parts.
  Pdv(const std::string& id, const std::string& majorVersion, const std::string& minorVersion);
  // A copy carries every field, the site information with its loaded flag included, so that it
  // never looks loaded while holding no values.
  Pdv(const Pdv& other) = default;
  Pdv& operator=(const Pdv& other) = default;
  ~Pdv() override;

  // The base dump, then "\n", "\r\nID: ", "\r\nMajor Version: ", "\r\nMinor Version: ".
  std::string dump() const override;

  std::string getId() const;
  std::string getMajorVersion() const;
  std::string getMinorVersion() const;
  std::string getUpdateDate() const;
  std::string getUpdateTime() const;
  void setId(const std::string& id);
  void setMajorVersion(const std::string& majorVersion);
  void setMinorVersion(const std::string& minorVersion);
  void setUpdateDate(const std::string& updateDate);
  void setUpdateTime(const std::string& updateTime);

  // The full path of the information file; empty until init().
  static std::string getPassFile();

  // Fixes the information file's path from the data directory and "com::server::name", and
  // creates the server's directory. ERROR_CONFIG when the name is missing or cannot stand as
  // one directory name (nothing is created then).
  static long init();

  // Validates the site: by the information file when the site information has not changed since
  // the last validation, else by the server through connection (may be null; not owned).
  // OK exactly when the site may be used. error then holds "000000"/"I" (validated by the file)
  // or the server's verdict; after a failure it holds the verdict only for a refusal of level
  // "E", and an empty code and level otherwise.
  long loadPass(com::HttpConnection* connection, Error& error);
  // Empties the information file, so that the server is always asked, then as loadPass.
  long initPass(com::HttpConnection* connection, Error& error);

 protected:
  // "PDV" with "id" and a "VERSION" child carrying "majeure" and "mineure". OK or FAILED.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // The S03 request. OK or FAILED.
  long exportInfoToBuffer(std::string& request);
  // Reads the S03 answer into the identity and error. OK or FAILED.
  long importInfoFromBuffer(const std::string& response, Error& error);

 private:
  friend class InternalAccess;

  // Reads the site information from the site-information library, once per object.
  // OK or ERROR_FILE_OPENING (library missing or incomplete, session refused).
  long loadPdvInfo();
  // OK with the value of key, NOT_FOUND with value empty.
  long getPdvInfo(const std::string& key, std::string& value);
  // TRUE when the information file holds a complete identity and the site information's change
  // date and time it records are the current ones; FALSE otherwise; ERROR_FILE_OPENING when
  // the file cannot be read.
  long checkPass();
  // Rewrites the information file whole. OK or ERROR_FILE_OPENING.
  long storePass();

  std::string id;
  std::string majorVersion;
  std::string minorVersion;
  std::string updateDate;
  std::string updateTime;
  std::map<std::string, std::string> info;
  long infoLoaded;
  std::string serverDate;

  static std::string _passFile;
};

}  // namespace VLR

#endif
