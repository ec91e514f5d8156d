#ifndef VELORA_CONNECTED_ORDERSEQUENCE_H
#define VELORA_CONNECTED_ORDERSEQUENCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../api/Export.h"
#include "../framework/Error.h"
#include "../framework/XmlTypes.h"

namespace VLR {

class InternalAccess;

// The management orders that the server sends a workstation for its local file cache
// ("ACTIVATION", "DEACTIVATION", "PURGE"), read from the "ORDERS" answer of "S06Action.do".
// execute() runs each order after the order type it depends on, against the cache, and appends
// one record per order to the basket's "Management_Orders.log". The sequence owns its orders.
// It does not talk to the server: the connected repair posts the request, acknowledges the
// outcome and sends the basket.
//
// Callers see the constructor, the destructor, execute and, in a derived class, importFromXml;
// Order is the library's own.
class VLR_API OrderSequence {
 public:
  // One order: its type, the type it waits for and its outcome.
  class VLR_LOCAL Order {
   public:
    // type is matched by its text against the four order types ("UNDEFINED" for any other
    // text or null); the order never keeps the caller's pointer.
    explicit Order(const char* const& type);
    virtual ~Order();
    Order(const Order&) = delete;
    Order& operator=(const Order&) = delete;

    // Sets the type (or the dependency) to the order type of that exact text ("ACTIVATION",
    // "DEACTIVATION", "PURGE", "UNDEFINED"). OK, or FAILED with the field set to "UNDEFINED".
    long setType(const std::string& type);
    long setDependency(const std::string& dependency);

    // Reads an "ORDER" element: the text is the type, attribute "id" the identifier, optional
    // attribute "dependency" the type waited for. OK, or FAILED for a missing text or a text
    // that is no order type.
    long importFromXml(const DOMElement* elem);

    // Runs the order against the cache: PURGE purges it, ACTIVATION and DEACTIVATION activate
    // and deactivate it and save its configuration. Status EXECUTED and code "000000" when the
    // cache answers OK, status FAILED and code "TDD991" otherwise. An "UNDEFINED" order touches
    // nothing and answers FAILED. Answers the cache's answer.
    long execute();

    // Appends "id|status|code|duration|start|" to path, or to the server basket directory's
    // "Management_Orders.log" when path is empty ("|" inside the id written "#pipe#"). The
    // record writer's answers: OK, DISK_QUOTA_EXCEEDED, ERROR_FILE_OPENING, ERROR_FILE_WRITING,
    // NO_INITIALIZATION.
    virtual long writeToFile(const std::string& path);

   private:
    friend class OrderSequence;

    // Back to the outcome of an order that has not run.
    void resetOutcome();

    std::string _id;
    const char* _type;  // one of the four static type texts
    long _status;
    const char* _dependency;  // one of the four static type texts
    Error _error;
    std::uint64_t _start;
    unsigned long _duration;
  };

  // Never throws: new (std::nothrow) OrderSequence answers null exactly when memory is short.
  OrderSequence();
  // Frees the orders.
  virtual ~OrderSequence();
  OrderSequence(const OrderSequence&) = delete;
  OrderSequence& operator=(const OrderSequence&) = delete;

  // Schedules the orders (each after an order of the type it depends on, otherwise in the
  // answer's order), runs them and writes one record per order, in the answer's order. Every
  // call starts from orders that have not run. OK when every order ran successfully (also for
  // no order); FAILED when one failed or was skipped for a failed dependency (error code
  // "TDD991", comment the failed types each followed by "|"), or when some orders can never be
  // scheduled (a cycle, or a dependency on a type no order has: nothing runs, error "MDS887"
  // "CYCLIC DEPENDENCY").
  long execute();

 protected:
  // Replaces the orders by the "ORDER" elements below the "CACHE" element of the "ORDERS"
  // element elem, in document order. OK (also for none); FAILED without "CACHE" or with more
  // than 64 orders (the orders held stay), or the code of the first order that cannot
  // be read (the orders read before it stay).
  long importFromXml(const DOMElement* elem);

 private:
  friend class InternalAccess;

  long _state;
  Error _error;
  std::vector<std::unique_ptr<Order>> _orders;  // in the answer's order
};

}  // namespace VLR

#endif
