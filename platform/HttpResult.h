#ifndef VELORA_PLATFORM_HTTPRESULT_H
#define VELORA_PLATFORM_HTTPRESULT_H

#include <curl/curl.h>

#include <string>

namespace VLR {
namespace com {

// What one exchange came to, transport and protocol apart: libcurl's code and text, the HTTP
// statuses that arrived, and the proxy it went through. code() is the one place where both kinds
// of failure become IDef codes.
class HttpResult {
 public:
  struct Transfer {
    CURLcode transport = CURLE_OK;
    long status = 0;           // the answer's HTTP status, 0 when none was parsed
    long connectStatus = 0;    // the proxy's answer to CONNECT, 0 when no tunnel was asked for
    bool reachedPeer = false;  // a connection was made (to the server or the proxy)
    std::string detail;        // libcurl's error text, or a text of our own when we aborted the transfer
    std::string proxy;         // "host:port" of the proxy in use, without credentials; "" for none
  };

  explicit HttpResult(Transfer transfer);

  // OK for a 2xx answer. A proxy that refused a CONNECT: its status's code, as an answer's. An
  // answer outside 2xx: its ERROR_HTTP_* code, also when the connection broke after the status
  // arrived (a peer that answers 401 or 407 and closes without reading the body); statuses
  // without a code get their class's (3xx ERROR_HTTP_302, 4xx ERROR_HTTP_400, 5xx ERROR_HTTP_500)
  // and any other FAILED. A failed transfer otherwise: TIMEOUT, CANNOT_CONNECT (refused,
  // unresolved, TLS handshake or verification), INVALID_URL (malformed URL, scheme other than
  // http/https), CONNECTION_RESET (broken or aborted transfer, or a peer that does not speak
  // HTTP), FAILED otherwise.
  long code() const;

  // The cause for a log line: "HTTP 418", "libcurl 7: Couldn't connect to server"; a cause that
  // lies with the proxy starts with "proxy " and its host and port.
  std::string describe() const;

 private:
  bool refusedTunnel() const;
  bool peerSpokeNoHttp() const;
  bool proxyIsTheCause() const;

  Transfer t_;
};

}  // namespace com
}  // namespace VLR

#endif
