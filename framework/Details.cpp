#include "framework/Details.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"
#include "platform/XmlTools.h"

namespace VLR {

Details::Details(long isHybrid, long isTest, const std::string& date)
    : BusinessContainer(INITIALIZED),
      hybridFlag(isHybrid),
      testFlag(isTest),
      date(date.empty() ? toString(tools::getTimeMillisec()) : date) {}

Details::~Details() = default;

std::string Details::dump() const {
  return BusinessContainer::dump() + "\n" + "\r\nHybrid: " + toString(hybridFlag) + "\r\nTest: " + toString(testFlag) +
         "\r\nDate: " + date;
}

long Details::isHybrid() const { return hybridFlag; }

long Details::isTest() const { return testFlag; }

std::string Details::getDate() const { return date; }

void Details::setIsHybrid(long flag) { hybridFlag = flag; }

void Details::setIsTest(long flag) { testFlag = flag; }

void Details::setDate(const std::string& value) { date = value; }

long Details::exportToXml(DOMElement*& elem, DOMDocument*& doc) {
  const std::string location = "Details::exportToXml";
  logTrace(DEBUG, "Exporting object ...", location);
  if (tools::XmlTools::addElement("DETAIL", "", elem, doc) != OK) {
    logTrace(ERROR, "Failed to add DETAIL node", location);
    return FAILED;
  }
  DOMElement* dateElem = nullptr;
  if (tools::XmlTools::addElement("DATE", date, dateElem, doc) != OK) {
    logTrace(ERROR, "Failed to add DATE node", location);
    return FAILED;
  }
  if (tools::XmlTools::appendChild(dateElem, elem) != OK) {
    logTrace(ERROR, "Error attaching <DATE> node to <DETAIL> node", location);
    return FAILED;
  }
  logTrace(DEBUG, "Object exported successfully", location);
  return OK;
}

}  // namespace VLR
