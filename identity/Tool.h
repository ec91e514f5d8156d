#ifndef VELORA_IDENTITY_TOOL_H
#define VELORA_IDENTITY_TOOL_H

#include <string>

#include "../api/Export.h"
#include "../framework/BusinessContainer.h"
#include "../framework/Local.h"

namespace VLR {

class Error;
class InternalAccess;
namespace com {
class HttpConnection;
}

// The workstation on which the calling application runs, as its description file tells it
// (root "OUTIL"), whether the previous library generation can be loaded in the process (the
// hybrid flag), and the library version that the server last approved. Element "OUTIL".
// The approved versions of this library and of the libraries it uses are kept in
// "VELORA_VERSION.info" in the data directory's "info/" and validated by the server
// ("S05Action.do") whenever they changed.
class VLR_API Tool : public BusinessContainer, public Local {
 public:
  // NOT_INITIALIZED, code "x", every other text empty.
  Tool();
  // INITIALIZED with the workstation's five texts.
  Tool(const std::string& code, const std::string& serialNb, const std::string& majorVersion,
       const std::string& minorVersion, const std::string& cdComment);
  Tool(const Tool& other) = default;
  Tool& operator=(const Tool& other) = default;
  ~Tool() override;

  // The base dump, then "\n" and the workstation's texts and approved library version.
  std::string dump() const override;

  std::string getCode() const;
  std::string getSerialNb() const;
  std::string getMajorVersion() const;
  std::string getMinorVersion() const;
  std::string getCdComment() const;
  void setCode(const std::string& code);
  void setSerialNb(const std::string& serialNb);
  void setMajorVersion(const std::string& majorVersion);
  void setMinorVersion(const std::string& minorVersion);
  void setCdComment(const std::string& cdComment);

  // YES when the previous library generation could be loaded when the record was built, else NO.
  long isVeloraHybrid() const;
  std::string getMajorDllVersion() const;
  std::string getMinorDllVersion() const;
  std::string getDllVersionDate() const;

  // The vehicle brand of the workstation code: "ZB", "ZD" or "" (never null; static text).
  const char* getBrand() const;

  // Validates the versions of the libraries in use: by the version file when it still matches
  // them, else by the server through connection (may be null; not owned). OK exactly when the
  // versions may be used; the approved version and its date are then in the record. error
  // holds "000000"/"I" (approved by the file) or the server's verdict; after a failure it holds
  // the verdict only for a refusal of level "E", and an empty code and level otherwise.
  long loadDllVersion(com::HttpConnection* connection, Error& error);
  // Empties the version file, so that the server is always asked, then as loadDllVersion.
  long initDllVersion(com::HttpConnection* connection, Error& error);

 protected:
  // The description file: the empty path means the configuration's drive prefix followed by
  // "tool::directory". Overwrites the fields whose items it finds; INITIALIZED after.
  // OK, ERROR_CONFIG, ERROR_FILE_OPENING or ERROR_XML_PARSE (the record then unchanged).
  long loadFromFile(const std::string& path) override;
  // The library never writes the description: NOT_RELEVENT.
  long writeToFile(const std::string& path) override;
  // "OUTIL" with the workstation's items and a "VELORA" child with the hybrid flag and the
  // approved library version. OK or FAILED.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // Reads the items of an "OUTIL" element; a missing item leaves its field alone. Always OK.
  long importFromXml(const DOMElement* elem) override;

  // The S05 request: the code and version of each library in use. OK or FAILED.
  long exportDllVersionsToBuffer(std::string& request);
  // Appends one "DLL" element to dlls. OK or FAILED.
  long addDll(const std::string& code, const std::string& majorVersion, const std::string& minorVersion,
              DOMElement*& dlls, DOMDocument*& doc);
  // Reads the S05 answer into the approved version and error. OK or ERROR_XML_PARSE.
  long importVeloraVersionFromBuffer(const std::string& response, Error& error);

 private:
  friend class InternalAccess;

  // TRUE when the version file matches the libraries in use and the hybrid flag, else FALSE.
  long checkDllVersion();
  // Rewrites the version file whole. OK or ERROR_FILE_OPENING.
  long storeDllVersion();

  std::string code;
  std::string serialNb;
  std::string majorVersion;
  std::string minorVersion;
  std::string cdComment;
  long hybrid;
  std::string minorDllVersion;
  std::string majorDllVersion;
  std::string dllVersionDate;
};

}  // namespace VLR

#endif
