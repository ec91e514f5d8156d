#include "connected/OrderSequence.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <set>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "basket/RecordWriter.h"
#include "cache/Cache.h"
#include "framework/InternalAccess.h"
#include "platform/Log.h"
#include "platform/TimeKit.h"
#include "platform/XmlTools.h"

namespace VLR {

namespace {

const char* const kActivation = "ACTIVATION";
const char* const kDeactivation = "DEACTIVATION";
const char* const kPurge = "PURGE";
const char* const kUndefined = "UNDEFINED";
const char* const kTypes[] = {kActivation, kDeactivation, kPurge, kUndefined};

// The most orders one answer may carry. A workstation has one cache and three things to do to it;
// the bound keeps the scheduling, the cache passes and the records of a hostile answer bounded.
const std::size_t kMaxOrders = 64;

const char* const kFileName = "Management_Orders.log";
const char* const kOrderTag = "ORDER";
const char* const kCacheTag = "CACHE";

const char* const kSuccessCode = "000000";
const char* const kFailedCode = "TDD991";
const char* const kDependencyFailedCode = "MDD886";
const char* const kDependencyFailedComment = "Dependency order execution failed";
const char* const kCycleCode = "MDS887";
const char* const kCycleComment = "CYCLIC DEPENDENCY";

// The static type text whose text equals text exactly, or null.
const char* findType(const std::string& text) {
  for (const char* type : kTypes) {
    if (text == type) return type;
  }
  return nullptr;
}

void traceSequence(long level, const std::string& message, const char* operation) {
  logTrace(level, message, std::string("OrderSequence::") + operation);
}

void traceOrder(long level, const std::string& message, const char* operation) {
  logTrace(level, message, std::string("OrderSequence::Order::") + operation);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Order

OrderSequence::Order::Order(const char* const& type)
    : _type(kUndefined), _status(NO_EXECUTION), _dependency(kUndefined), _start(0), _duration(0) {
  if (type != nullptr) setType(type);
}

OrderSequence::Order::~Order() = default;

long OrderSequence::Order::setType(const std::string& type) {
  const char* found = findType(type);
  _type = found != nullptr ? found : kUndefined;
  return found != nullptr ? OK : FAILED;
}

long OrderSequence::Order::setDependency(const std::string& dependency) {
  const char* found = findType(dependency);
  _dependency = found != nullptr ? found : kUndefined;
  return found != nullptr ? OK : FAILED;
}

void OrderSequence::Order::resetOutcome() {
  _status = NO_EXECUTION;
  _error = Error();
  _start = 0;
  _duration = 0;
}

long OrderSequence::Order::importFromXml(const DOMElement* elem) {
  traceOrder(DEBUG, "Importing object ...", "importFromXml");
  std::string text;
  text.reserve(32);
  if (tools::XmlTools::getElementValue(elem, text) != OK) {
    traceOrder(ERROR, std::string("Failed to retrieve <") + kOrderTag + "> node value", "importFromXml");
    return FAILED;
  }
  if (setType(text) != OK) {
    traceOrder(ERROR, "Unknown order type: <" + text + ">", "importFromXml");
    return FAILED;
  }
  const std::string type = _type;

  std::string id;
  if (tools::XmlTools::getAttribute(elem, "id", id) == OK && !id.empty()) {
    _id = id;
    traceOrder(DEBUG, "Order <" + type + "> ID: " + _id, "importFromXml");
  } else {
    traceOrder(WARNING, "Order <" + type + "> ID not specified", "importFromXml");
  }

  std::string dependency;
  if (tools::XmlTools::getAttribute(elem, "dependency", dependency) != OK || dependency.empty()) {
    traceOrder(INFORMATION, "Order <" + type + "> has no dependencies", "importFromXml");
  } else if (setDependency(dependency) != OK) {
    traceOrder(ERROR, "Unknown order type: <" + dependency + ">", "importFromXml");
    return FAILED;
  }
  traceOrder(DEBUG, "Object imported successfully", "importFromXml");
  return OK;
}

long OrderSequence::Order::execute() {
  const std::string type = _type;
  traceOrder(DEBUG, "Executing order <" + type + "> ...", "execute");
  _start = tools::getTimeMillisec();

  long answer = FAILED;  // an order without a type has nothing to run
  if (_type == kPurge) {
    answer = Cache::purge();
  } else if (_type == kActivation) {
    answer = Cache::activate(YES, YES);
  } else if (_type == kDeactivation) {
    answer = Cache::activate(NO, YES);
  }

  if (answer == OK) {
    _status = EXECUTED;
    _error.setCode(kSuccessCode);
  } else {
    _status = FAILED;
    _error.setCode(kFailedCode);
  }
  const std::uint64_t end = tools::getTimeMillisec();
  // A clock set back during the run gives no wrapped duration.
  _duration = static_cast<unsigned long>(end > _start ? end - _start : 0);

  traceOrder(INFORMATION, "Order <" + type + ", " + _id + "> execution information:", "execute");
  traceOrder(INFORMATION, "Code: <" + idefName(answer) + ">", "execute");
  traceOrder(INFORMATION, "Status: <" + idefName(_status) + ">", "execute");
  traceOrder(INFORMATION, "Start execution timestamp: <" + toString(_start) + ">", "execute");
  traceOrder(INFORMATION, "Execution duration: <" + toString(_duration) + ">", "execute");
  return answer;
}

long OrderSequence::Order::writeToFile(const std::string& path) {
  // The id comes from the server: a "|" in it would shift every field after it.
  const std::string line = RecordWriter::escaped(_id) + "|" + idefName(_status) + "|" + _error.getCode() + "|" +
                           toString(_duration) + "|" + toString(_start) + "|";
  return RecordWriter::append("OrderSequence::Order::writeToFile", path, kFileName, line);
}

// ---------------------------------------------------------------------------------------------
// OrderSequence

OrderSequence::OrderSequence() : _state(NOT_INITIALIZED) {}

OrderSequence::~OrderSequence() = default;

long OrderSequence::importFromXml(const DOMElement* elem) {
  traceSequence(DEBUG, "Importing object ...", "importFromXml");
  DOMElement* cache = nullptr;
  if (tools::XmlTools::getElementByTagName(elem, kCacheTag, cache) != OK) {
    traceSequence(WARNING, std::string("Failed to retrieve <") + kCacheTag + "> node", "importFromXml");
    return FAILED;
  }
  std::vector<DOMElement*> list;
  if (tools::XmlTools::getElementListByTagName(cache, kOrderTag, list) != OK) {
    traceSequence(ERROR, std::string("Failed to obtain <") + kOrderTag + "> node list", "importFromXml");
    return FAILED;
  }
  if (list.size() > kMaxOrders) {
    traceSequence(ERROR,
                  std::string("Too many <") + kOrderTag + "> nodes: " + toString(list.size()) + ", at most " +
                      toString(kMaxOrders),
                  "importFromXml");
    return FAILED;
  }

  _orders.clear();
  for (const DOMElement* node : list) {
    std::unique_ptr<Order> order(new Order(kUndefined));
    const long code = order->importFromXml(node);
    if (code != OK) {
      traceSequence(ERROR, std::string("Error importing node <") + kOrderTag + "> :" + idefName(code), "importFromXml");
      return code;
    }
    _orders.push_back(std::move(order));
  }
  traceSequence(DEBUG, "Object imported successfully", "importFromXml");
  return OK;
}

long OrderSequence::execute() {
  traceSequence(DEBUG, "Executing order sequence ...", "execute");
  _error = Error();
  for (const std::unique_ptr<Order>& order : _orders) order->resetOutcome();

  // Scheduling: each pass takes the first pending order whose dependency is scheduled and
  // starts over; a pass that takes none leaves orders that can never run.
  std::list<Order*> pending;
  for (const std::unique_ptr<Order>& order : _orders) pending.push_back(order.get());
  std::set<const char*> scheduledTypes;
  std::deque<Order*> queue;
  unsigned long position = 0;
  while (!pending.empty()) {
    bool scheduled = false;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      Order* order = *it;
      const std::string type = order->_type;
      traceSequence(DEBUG, "Processing order <" + type + "> ...", "execute");
      if (order->_dependency == kUndefined || scheduledTypes.count(order->_dependency) != 0) {
        queue.push_back(order);
        scheduledTypes.insert(order->_type);
        ++position;
        traceSequence(INFORMATION, "Order <" + type + "> sheduled for executing --> " + toString(position), "execute");
        pending.erase(it);
        scheduled = true;
        break;
      }
      traceSequence(DEBUG, "Order <" + type + "> is dependent upon order <" + std::string(order->_dependency) + ">",
                    "execute");
    }
    if (!scheduled) {
      traceSequence(ERROR, "Error sheduling orders: cyclic dependency detected", "execute");
      _error.setCode(kCycleCode);
      _error.setComment(kCycleComment);
      for (const std::unique_ptr<Order>& order : _orders) {
        order->_error.setCode(kCycleCode);
        order->_error.setComment(kCycleComment);
        order->writeToFile(std::string());
      }
      return FAILED;
    }
  }

  std::set<const char*> failedTypes;
  std::string failedList;
  for (Order* order : queue) {
    const std::string type = order->_type;
    if (order->_dependency != kUndefined && failedTypes.count(order->_dependency) != 0) {
      traceSequence(WARNING,
                    "Order <" + type + "> not executed: dependency order <" + std::string(order->_dependency) +
                        "> execution failed",
                    "execute");
      order->_error.setCode(kDependencyFailedCode);
      order->_error.setComment(kDependencyFailedComment);
      _error.setCode(kFailedCode);
      failedList += type + "|";
      failedTypes.insert(order->_type);
      continue;
    }
    const long code = order->execute();
    if (code != OK) {
      traceSequence(WARNING, "Error executing order <" + type + "> : " + idefName(code), "execute");
      failedTypes.insert(order->_type);
      _error.setCode(kFailedCode);
      failedList += type + "|";
    } else {
      traceSequence(INFORMATION, "Order <" + type + "> executed successfully", "execute");
    }
  }
  _error.setComment(failedList);

  // A record that cannot be written is lost; the orders have run all the same.
  for (const std::unique_ptr<Order>& order : _orders) order->writeToFile(std::string());

  if (failedTypes.empty()) {
    traceSequence(INFORMATION, "Order sequence executed successfully", "execute");
    return OK;
  }
  traceSequence(WARNING,
                "Error executing order sequence: " + toString(failedTypes.size()) + " order(s) out of " +
                    toString(_orders.size()) + " failed",
                "execute");
  return FAILED;
}

// ---------------------------------------------------------------------------------------------
// InternalAccess

long InternalAccess::importFromXml(OrderSequence& sequence, const DOMElement* elem) {
  return sequence.importFromXml(elem);
}

const Error& InternalAccess::getError(const OrderSequence& sequence) { return sequence._error; }

}  // namespace VLR
