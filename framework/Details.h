#ifndef VELORA_FRAMEWORK_DETAILS_H
#define VELORA_FRAMEWORK_DETAILS_H

#include <string>

#include "../api/Export.h"
#include "BusinessContainer.h"

namespace VLR {

// An operation's hybrid and test flags (YES or NO) and its date in decimal milliseconds.
// Element "DETAIL" (the flags do not travel in it).
class VLR_API Details : public BusinessContainer {
 public:
  // INITIALIZED; an empty date becomes the current time.
  Details(long isHybrid = 12, long isTest = 12, const std::string& date = "");
  Details(const Details& other) = default;
  Details& operator=(const Details& other) = default;
  ~Details() override;

  std::string dump() const override;

  long isHybrid() const;
  long isTest() const;
  std::string getDate() const;
  // Stored as given, unchecked.
  void setIsHybrid(long flag);
  void setIsTest(long flag);
  void setDate(const std::string& date);

 protected:
  // "DETAIL" with "DATE". OK or FAILED.
  long exportToXml(DOMElement*& elem, DOMDocument*& doc) override;

 private:
  long hybridFlag;
  long testFlag;
  std::string date;
};

}  // namespace VLR

#endif
