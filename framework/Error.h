#ifndef VELORA_FRAMEWORK_ERROR_H
#define VELORA_FRAMEWORK_ERROR_H

#include <string>

#include "../api/Export.h"
#include "XmlTypes.h"

namespace VLR {

// A verdict: the server's answer to a request, or the library's own judgement of the caller's
// data. Level "I", "W" or "E"; code "000000" with level "I" means accepted.
class VLR_API Error {
 public:
  Error();
  Error(const Error& other) = default;
  Error& operator=(const Error& other) = default;
  virtual ~Error();

  // "\r\nCode: ", "\r\nComment: ", "\r\nLevel: " with their texts; the date is not printed.
  virtual std::string dump() const;

  std::string getCode() const;
  std::string getComment() const;
  std::string getLevel() const;
  std::string getDate() const;
  void setCode(const std::string& code);
  void setComment(const std::string& comment);
  void setLevel(const std::string& level);

  // Reads a return element ("RETOUR"): "CODE" with its attribute "valeur" and its children
  // "COMMENT" and "LEVEL", and "DATE". Every field is emptied first, so a failed read never
  // leaves an earlier verdict behind. OK, or FAILED with the fields read so far.
  long importFromXml(const DOMElement* elem);

 private:
  std::string code;
  std::string comment;
  std::string level;
  std::string date;
};

}  // namespace VLR

#endif
