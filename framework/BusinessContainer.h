#ifndef VELORA_FRAMEWORK_BUSINESSCONTAINER_H
#define VELORA_FRAMEWORK_BUSINESSCONTAINER_H

#include <string>

#include "../api/Export.h"
#include "XmlTypes.h"

namespace VLR {

class InternalAccess;

// Base of every business object: it has a state (an IDef value), prints itself for the log and
// serialises itself to and from an XML element.
class VLR_API BusinessContainer {
 public:
  explicit BusinessContainer(long state = 5);
  BusinessContainer(const BusinessContainer& other) = default;
  BusinessContainer& operator=(const BusinessContainer& other) = default;
  virtual ~BusinessContainer();

  // A readable multi-line text for the log: "\r\nState: " and the state in decimal.
  virtual std::string dump() const;

  long getState() const;
  void setState(long state);

 protected:
  // Creates the object's element in doc into elem and fills it; the caller attaches it. The
  // base does nothing and answers OK.
  virtual long exportToXml(DOMElement*& elem, DOMDocument*& doc);
  // Reads the object from elem. The base reads nothing and answers OK.
  virtual long importFromXml(const DOMElement* elem);

  long state;

 private:
  friend class InternalAccess;
};

}  // namespace VLR

#endif
