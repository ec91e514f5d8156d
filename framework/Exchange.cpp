#include "framework/Exchange.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "framework/Error.h"
#include "platform/HttpConnection.h"
#include "platform/Log.h"
#include "platform/XmlParser.h"
#include "platform/XmlTools.h"

namespace VLR {

Exchange::Exchange(com::HttpConnection* connection, const std::string& service, const std::string& location,
                   const ExchangeLog& log)
    : connection_(connection), service_(service), location_(location), log_(log) {}

Exchange::~Exchange() = default;

long Exchange::checkConnection() const {
  if (connection_ != nullptr) return OK;
  logTrace(ERROR, "Connection is NULL", location_);
  return NO_CONNECTION;
}

long Exchange::post(const std::string& request, std::size_t capacity) {
  response_.clear();
  return send(
      request,
      [&](std::size_t& received) {
        response_.reserve(capacity);
        const long sent = connection_->sendPostHttpRequest(service_, request, response_);
        received = response_.size();
        return sent;
      },
      true);
}

namespace {

// Counts what the receiver took, for the exchange's log.
class CountingReceiver : public com::HttpConnection::Receiver {
 public:
  explicit CountingReceiver(com::HttpConnection::Receiver& inner) : inner_(inner) {}
  bool receive(const char* data, std::size_t size, std::string& refusal) override {
    if (!inner_.receive(data, size, refusal)) return false;
    count += size;
    return true;
  }
  std::size_t count = 0;

 private:
  com::HttpConnection::Receiver& inner_;
};

}  // namespace

long Exchange::post(const std::string& request, com::HttpConnection::Receiver& receiver) {
  response_.clear();
  return send(
      request,
      [&](std::size_t& received) {
        CountingReceiver counting(receiver);
        const long sent = connection_->sendPostHttpRequest(service_, request, counting);
        received = counting.count;
        return sent;
      },
      false);
}

long Exchange::send(const std::string& request, const std::function<long(std::size_t& received)>& transfer,
                    bool textAnswer) {
  const long connected = checkConnection();
  if (connected != OK) return connected;
  logTrace(INFORMATION, "REQUEST: " + request, location_);
  std::size_t received = 0;
  const long sent = transfer(received);
  if (sent != OK) {
    logTrace(ERROR, log_.sendFailed + idefName(sent), location_);
    return sent;
  }
  if (log_.sent) logTrace(INFORMATION, "REQUEST <" + service_ + "> sent successfully", location_);
  if (textAnswer && log_.response) logTrace(INFORMATION, "RESPONSE: " + response_, location_);
  logTrace(DEBUG, "Received data size = " + toString(received) + " Bytes", location_);
  return OK;
}

const std::string& Exchange::getResponse() const { return response_; }

long Exchange::parse() { return parse(response_); }

long Exchange::parse(const std::string& text) {
  parser_.reset(new tools::XmlParser());
  if (parser_->parse(text) != OK || parser_->getRootElement() == nullptr) {
    parser_.reset();
    logTrace(ERROR, "Error parsing input XML data stream to a DOM document", location_);
    return FAILED;
  }
  logTrace(DEBUG, "Input XML data stream parsed successfully", location_);
  return OK;
}

const DOMElement* Exchange::getRoot() const { return parser_ ? parser_->getRootElement() : nullptr; }

long Exchange::readVerdict(Error& error) const {
  DOMElement* verdict = nullptr;
  const DOMElement* root = getRoot();
  if (root == nullptr || tools::XmlTools::getElementByTagName(root, "RETOUR", verdict) != OK) {
    logTrace(ERROR, "Failed to retrieve <RETOUR> node", location_);
    return FAILED;
  }
  if (error.importFromXml(verdict) != OK) {
    logTrace(ERROR, "Failed to import Error object", location_);
    return FAILED;
  }
  return OK;
}

}  // namespace VLR
