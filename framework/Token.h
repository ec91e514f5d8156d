#ifndef VELORA_FRAMEWORK_TOKEN_H
#define VELORA_FRAMEWORK_TOKEN_H

#include <string>

#include "../api/Export.h"
#include "BusinessContainer.h"

namespace VLR {

// The identifiers of an operation: the server's (or a locally made) operation identifier and the
// unitary operation identifier. Element "JETON".
class VLR_API Token : public BusinessContainer {
 public:
  // NOT_INITIALIZED, both identifiers empty.
  Token();
  // INITIALIZED.
  Token(const std::string& operationId, const std::string& unitaryOperId);
  Token(const Token& other) = default;
  Token& operator=(const Token& other) = default;
  ~Token() override;

  std::string dump() const override;

  std::string getOperationId() const;
  std::string getUnitaryOperId() const;
  // The setters leave the state alone.
  void setOperationId(const std::string& operationId);
  void setUnitaryOperId(const std::string& unitaryOperId);

 protected:
  // "JETON" with "ID_OPERATION" and "ID_UNITAIRE". OK or FAILED.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;
  // Reads "ID_OPERATION" then "ID_UNITAIRE" below elem; FAILED at the first that is missing or
  // unreadable, keeping what was stored before. The state is not changed.
  long importFromXml(const DOMElement* elem) override;

 private:
  std::string operationId;
  std::string unitaryOperId;
};

}  // namespace VLR

#endif
