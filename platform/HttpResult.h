#ifndef VELORA_PLATFORM_HTTPRESULT_H
#define VELORA_PLATFORM_HTTPRESULT_H

#include <curl/curl.h>

#include <string>

namespace VLR {
namespace com {

// What one exchange came to, transport and protocol apart: libcurl's code and text, and the HTTP
// status when an answer arrived. code() is the one place where both kinds of failure become IDef
// codes.
class HttpResult {
 public:
  // detail: libcurl's error text, or a text of our own when we aborted the transfer.
  HttpResult(CURLcode transport, long status, std::string detail);

  // OK for a 2xx answer. A failed transfer: TIMEOUT, CANNOT_CONNECT (refused, unresolved, TLS
  // handshake or verification), INVALID_URL (malformed URL, scheme other than http/https),
  // CONNECTION_RESET (broken or aborted transfer), FAILED otherwise. An answer outside 2xx: its
  // ERROR_HTTP_* code; statuses without one get their class's (3xx ERROR_HTTP_302, 4xx
  // ERROR_HTTP_400, 5xx ERROR_HTTP_500) and any other status FAILED.
  long code() const;

  // The cause for a log line: "HTTP 418" or "libcurl 7: Couldn't connect to server".
  std::string describe() const;

 private:
  CURLcode transport_;
  long status_;
  std::string detail_;
};

}  // namespace com
}  // namespace VLR

#endif
