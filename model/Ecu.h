#ifndef VELORA_MODEL_ECU_H
#define VELORA_MODEL_ECU_H

#include <string>

#include "../api/Export.h"
#include "../framework/BusinessContainer.h"
#include "../framework/Software.h"
#include "../framework/XmlTypes.h"

namespace VLR {

class Upgrade;

// One electronic control unit of a vehicle: its identification, its software, its calibration
// reference, whether it is the vehicle's primary ECU, and the upgrade that the server has for it.
// Element "ECU".
//
// An ECU owns its upgrade: it frees it when it is destroyed and when it receives another one
// (setUpgrade, an import, an assignment). A copy gets its own copy of the upgrade. Pointers from
// getUpgrade are borrowed for as long as the ECU keeps the upgrade.
class VLR_API Ecu : public BusinessContainer {
 public:
  // NOT_INITIALIZED, primary.
  explicit Ecu(const std::string& ieaCode = "");
  // INITIALIZED.
  Ecu(long isPrimary, const std::string& ieaCode, const std::string& partNumber);
  Ecu(long isPrimary, const std::string& ieaCode, const std::string& hardRef, const std::string& softRef,
      const std::string& fsave);
  Ecu(const Ecu& other);
  Ecu& operator=(const Ecu& other);
  ~Ecu() override;

  std::string dump() const override;

  long getIsPrimary() const;
  std::string getIeaCode() const;
  std::string getHardRef() const;
  std::string getSoftRef() const;
  std::string getFsave() const;
  std::string getSoftRefType() const;
  std::string getCalRef() const;
  std::string getPartNumber() const;
  void setIeaCode(const std::string& ieaCode);
  void setHardRef(const std::string& hardRef);
  void setSoftRef(const std::string& softRef);
  void setFsave(const std::string& fsave);
  void setSoftRefType(const std::string& softRefType);
  void setCalRef(const std::string& calRef);
  void setPartNumber(const std::string& partNumber);

  // The upgrade (a Download or a Telecoding), or null.
  Upgrade* getUpgrade() const;
  // Takes ownership of upgrade (null allowed) and frees the one held before, unless it is the same.
  void setUpgrade(Upgrade* upgrade);

 protected:
  // "ECU" with "primaire", "IEA", "HARD", "SOFT", "FSAVE" (cut into the attributes f, s, a, v,
  // e), "PART_NUMBER" and a download's "DOWNLOAD". OK, or FAILED at the first failure.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // Reads every item that the element has, leaving the others. A "TELECODAGE" or else a
  // "DOWNLOAD" element replaces the upgrade; when the new upgrade's import fails, the ECU keeps
  // no upgrade and answers that code. The state is not changed.
  long importFromXml(const DOMElement* elem) override;

  // The SOFT version of the software record, which only the ECU may write.
  std::string getSoftwareVersion() const;
  void setSoftwareVersion(const std::string& version);

 private:
  friend class InternalAccess;

  Software software;
  long isPrimary;
  std::string ieaCode;
  std::string hardRef;
  Upgrade* upgrade = nullptr;
  std::string calRef;
  std::string partNumber;
};

}  // namespace VLR

#endif
