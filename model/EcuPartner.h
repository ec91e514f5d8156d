#ifndef VELORA_MODEL_ECUPARTNER_H
#define VELORA_MODEL_ECUPARTNER_H

#include <string>

#include "../api/Export.h"
#include "Ecu.h"

namespace VLR {

// The record of a Partner ECU: an ECU with an ISO code, a HARD version and a regulation
// reference; its SOFT version is the one of its software record. Its "ECU" element carries
// "version" on "HARD" and "SOFT", then "ISO_CODE" and "REGULATION_REFERENCE".
class VLR_API EcuPartner : public Ecu {
 public:
  // NOT_INITIALIZED, primary.
  explicit EcuPartner(const std::string& ieaCode = "");
  EcuPartner(const EcuPartner& other);
  EcuPartner& operator=(const EcuPartner& other);
  ~EcuPartner() override;

  std::string dump() const override;

  std::string getIsoCode() const;
  std::string getHardVersion() const;
  std::string getSoftVersion() const;
  std::string getRegulationRef() const;
  void setIsoCode(const std::string& isoCode);
  void setHardVersion(const std::string& hardVersion);
  void setSoftVersion(const std::string& softVersion);
  void setRegulationRef(const std::string& regulationRef);

 protected:
  // The ECU's element with the partner's items. OK, the ECU export's code, or FAILED.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // The ECU's import, then the partner's items; a missing one leaves its field.
  long importFromXml(const DOMElement* elem) override;

 private:
  friend class InternalAccess;

  std::string isoCode;
  std::string hardVersion;
  std::string regulationRef;
};

}  // namespace VLR

#endif
