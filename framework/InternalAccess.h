#ifndef VELORA_FRAMEWORK_INTERNALACCESS_H
#define VELORA_FRAMEWORK_INTERNALACCESS_H

#include <string>

#include "framework/BusinessContainer.h"
#include "framework/Connected.h"
#include "framework/Local.h"
#include "platform/HttpComManager.h"

namespace VLR {

class Basket;
class Error;
class OrderSequence;

// The library's own way into the protected serialisation members of records and operations,
// which callers do not see. Every class of the library that serialises another object goes
// through here.
class InternalAccess {
 public:
  InternalAccess() = delete;

  static long exportToXml(BusinessContainer& object, DOMElement*& elem, DOMDocument*& doc) {
    return object.exportToXml(elem, doc);
  }
  static long importFromXml(BusinessContainer& object, const DOMElement* elem) { return object.importFromXml(elem); }
  static long writeToBuffer(Connected& object, std::string& request) { return object.writeToBuffer(request); }
  static long loadFromBuffer(Connected& object, const std::string& response) { return object.loadFromBuffer(response); }
  static long writeToFile(Local& object, const std::string& path) { return object.writeToFile(path); }
  static long loadFromFile(Local& object, const std::string& path) { return object.loadFromFile(path); }
  // The purge of what the basket's last frame carried.
  static long purgeBasket(Basket& basket);
  // The management orders: reading the "ORDERS" element of an answer, and the outcome of the
  // last execute.
  static long importFromXml(OrderSequence& sequence, const DOMElement* elem);
  static const Error& getError(const OrderSequence& sequence);

  // Process-wide states back to what they are at load. For tests.
  // The cache: frees the instance and forgets the paths.
  static void resetCacheForTesting();
  // The dealer site: forgets the information file's path.
  static void resetPdvForTesting();
  // The basket: forgets the directories, the table of record files and the sent snapshots.
  static void resetBasketForTesting();
  // The HTTP library: forgets the proxy and the shared connection's credentials (the connection
  // stays, so pointers handed out remain valid).
  static void resetHttpForTesting() { com::HttpComManager::resetForTesting(); }
};

}  // namespace VLR

#endif
