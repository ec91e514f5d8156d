#ifndef VELORA_MODEL_UPGRADE_H
#define VELORA_MODEL_UPGRADE_H

#include <string>

#include "framework/XmlTypes.h"

namespace VLR {

// What the server has for an ECU: a download of files or telecoding data, with the MD5 digest
// that the server sent for its data. An upgrade belongs to the ECU that holds it.
class Upgrade {
 public:
  Upgrade();
  Upgrade(const Upgrade& other) = default;
  Upgrade& operator=(const Upgrade& other) = default;
  virtual ~Upgrade();

  // Creates the upgrade's element in doc into elem; the caller attaches it.
  virtual long exportToXml(DOMElement*& elem, DOMDocument*& doc) = 0;
  // Reads the upgrade from its element.
  virtual long importFromXml(const DOMElement* elem) = 0;
  virtual std::string dump() const = 0;
  // Checks the upgrade's data against the digest: OK or NOT_CERTIFIED.
  virtual long verifySignature() = 0;

  std::string getSignature() const;

 protected:
  std::string signature;  // the server's MD5 digest of the data; empty when none was sent
};

}  // namespace VLR

#endif
