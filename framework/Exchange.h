#ifndef VELORA_FRAMEWORK_EXCHANGE_H
#define VELORA_FRAMEWORK_EXCHANGE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "XmlTypes.h"
#include "platform/HttpConnection.h"

namespace VLR {

class Error;
namespace tools {
class XmlParser;
}

// The messages that differ from one service's exchange to another's.
struct ExchangeLog {
  // Logged at ERROR with the code's name appended when the post fails.
  std::string sendFailed = "Error sending request:";
  // INFORMATION "REQUEST <" + service + "> sent successfully" once the post answered.
  bool sent = true;
  // INFORMATION "RESPONSE: " + answer; off for answers that are no text.
  bool response = true;
};

// One request to a server service and its answer: the request posted through the shared
// connection and logged, the answer logged, parsed with the hardened parser and its verdict
// ("RETOUR") read. The parsed document belongs to the exchange and lives as long as it does.
// Every message is logged at the location given to the constructor.
class Exchange {
 public:
  // connection is the HTTP library's shared connection, or null; not owned.
  Exchange(com::HttpConnection* connection, const std::string& service, const std::string& location,
           const ExchangeLog& log = ExchangeLog());
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // NO_CONNECTION, logged "Connection is NULL", without a connection; else OK. For callers that
  // check before they build their request.
  long checkConnection() const;
  // Logs "REQUEST: " + request and posts it, reserving capacity characters for the answer.
  // OK with the answer in getResponse(); NO_CONNECTION as checkConnection() with nothing sent;
  // otherwise the connection's code, logged by name, with an empty answer.
  long post(const std::string& request, std::size_t capacity = 0);
  // The same, the answer's bytes going to receiver as they arrive (getResponse() stays empty and
  // no "RESPONSE: " is logged): for an answer that is not held whole.
  long post(const std::string& request, com::HttpConnection::Receiver& receiver);
  const std::string& getResponse() const;

  // Parses the answer of post(), or the text given. OK with the document's root in getRoot(),
  // or FAILED ("Error parsing input XML data stream to a DOM document"), getRoot() then null.
  long parse();
  long parse(const std::string& text);
  const DOMElement* getRoot() const;

  // Reads the verdict, "RETOUR" below the root, into error. OK, or FAILED after logging which
  // step failed (no document, no "RETOUR", unreadable verdict).
  long readVerdict(Error& error) const;

 private:
  // The messages around one post; transfer posts and counts the bytes received, which are in
  // response_ when textAnswer.
  long send(const std::string& request, const std::function<long(std::size_t& received)>& transfer, bool textAnswer);

  com::HttpConnection* const connection_;
  const std::string service_;
  const std::string location_;
  const ExchangeLog log_;
  std::string response_;
  std::unique_ptr<tools::XmlParser> parser_;
};

}  // namespace VLR

#endif
