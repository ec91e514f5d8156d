#ifndef VELORA_MODEL_TELECODING_H
#define VELORA_MODEL_TELECODING_H

#include <string>

#include "model/Upgrade.h"

namespace VLR {

// The telecoding data of an ECU as the server sends it in "TELECODAGE" ("DATA" with
// "nb_mnemo", "DOTE" with "version_maj", "SIGNATURE"), or as the local repair fills it.
class Telecoding : public Upgrade {
 public:
  Telecoding();
  Telecoding(const Telecoding& other) = default;
  Telecoding& operator=(const Telecoding& other) = default;
  ~Telecoding() override;

  // A telecoding is never sent back: creates nothing and answers NOT_RELEVENT.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // Reads the five items of "TELECODAGE" (each required: FAILED at the first missing or
  // unreadable one, the items read before it keeping their new values), then answers
  // verifySignature's code. Never OK without a matching digest.
  long importFromXml(const DOMElement* elem) override;
  std::string dump() const override;
  // OK when the MD5 digest of the data equals the signature exactly, else NOT_CERTIFIED.
  long verifySignature() override;

  std::string getData() const;
  std::string getDoteReference() const;
  std::string getDoteVersion() const;
  unsigned long getMnemonicNumber() const;
  std::string getLocalFileName() const;

  void setData(const std::string& data);
  void setMnemonicNumber(unsigned long mnemonicNumber);
  void setLocalFileName(const std::string& localFileName);

 private:
  std::string data;
  std::string doteReference;
  std::string doteVersion;
  unsigned long mnemonicNumber = 0;
  std::string localFileName;
};

}  // namespace VLR

#endif
