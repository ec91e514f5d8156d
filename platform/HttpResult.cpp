/*
 * Reads the stored record of one finished exchange in two ways: as a result code and as a text for
 * the log. Both readings look first for a proxy that refused the tunnel, since its status then
 * explains the failure better than libcurl's code. After that the HTTP status and the transport
 * code are weighed against each other. The methods shown leave the record unchanged, so they can
 * be called repeatedly and in either order.
 */
#include "platform/HttpResult.h"

#include <utility>

#include "api/VLR_Types.h"

namespace VLR {
namespace com {
namespace {

bool isSuccess(long status) { return status >= 200 && status < 300; }

long transportCode(CURLcode transport) {
  switch (transport) {
    case CURLE_OPERATION_TIMEDOUT:
      return TIMEOUT;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return CANNOT_CONNECT;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return INVALID_URL;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_WRITE_ERROR:  // the receiver refused the answer (too large, not writable)
      return CONNECTION_RESET;
    // CURLE_PROXY ends here too, so a failed proxy handshake answers FAILED, while describe()
    // still names the proxy.
    default:
      return FAILED;
  }
}

// A transfer that broke after it began: what arrived before the break still counts.
bool isBrokenTransfer(CURLcode transport) {
  // A time-out is left out on purpose of the rule: a 401 followed by CURLE_OPERATION_TIMEDOUT
  // stays TIMEOUT in code().
  return transport == CURLE_RECV_ERROR || transport == CURLE_SEND_ERROR || transport == CURLE_PARTIAL_FILE;
}

long statusCode(long status) {
  if (isSuccess(status)) return OK;
  switch (status) {
    case 302:
      return ERROR_HTTP_302;
    case 400:
      return ERROR_HTTP_400;
    case 401:
      return ERROR_HTTP_401;
    case 403:
      return ERROR_HTTP_403;
    case 404:
      return ERROR_HTTP_404;
    case 407:
      return ERROR_HTTP_407;
    case 500:
      return ERROR_HTTP_500;
    case 502:
      return ERROR_HTTP_502;
    case 503:
      return ERROR_HTTP_503;
    default:
      break;
  }
  // Only statuses without a case above get this far: 418 becomes ERROR_HTTP_400, 504 becomes
  // ERROR_HTTP_500, and 0 or 101 falls through to FAILED.
  if (status >= 300 && status < 400) return ERROR_HTTP_302;
  if (status >= 400 && status < 500) return ERROR_HTTP_400;
  if (status >= 500 && status < 600) return ERROR_HTTP_500;
  return FAILED;
}

}  // namespace

HttpResult::HttpResult(Transfer transfer) : t_(std::move(transfer)) {}

// The test for 0 is needed because isSuccess(0) is false: without it every exchange that asked for
// no tunnel would count as refused.
bool HttpResult::refusedTunnel() const { return t_.connectStatus != 0 && !isSuccess(t_.connectStatus); }

// libcurl takes an answer without a status line for HTTP/0.9, which it refuses as an unsupported
// protocol: after a connection was made, that is the peer's fault, not the URL's.
bool HttpResult::peerSpokeNoHttp() const {
  // Must be asked before transportCode(), which turns CURLE_UNSUPPORTED_PROTOCOL into INVALID_URL;
  // that answer remains right when no connection was made.
  return t_.reachedPeer && (t_.transport == CURLE_UNSUPPORTED_PROTOCOL || t_.transport == CURLE_WEIRD_SERVER_REPLY);
}

bool HttpResult::proxyIsTheCause() const {
  if (t_.proxy.empty()) return false;
  if (refusedTunnel() || t_.status == 407) return true;
  // Every connection goes to the proxy first.
  return t_.transport == CURLE_COULDNT_RESOLVE_PROXY || t_.transport == CURLE_COULDNT_CONNECT ||
         t_.transport == CURLE_PROXY;
}

long HttpResult::code() const {
  if (refusedTunnel()) return statusCode(t_.connectStatus);
  if (t_.transport == CURLE_OK) return statusCode(t_.status);
  // A 2xx status is excluded because its body is incomplete: 401 then CURLE_RECV_ERROR gives
  // ERROR_HTTP_401, but 200 then CURLE_PARTIAL_FILE gives CONNECTION_RESET.
  if (isBrokenTransfer(t_.transport) && t_.status != 0 && !isSuccess(t_.status)) return statusCode(t_.status);
  if (peerSpokeNoHttp()) return CONNECTION_RESET;
  return transportCode(t_.transport);
}

std::string HttpResult::describe() const {
  std::string text = proxyIsTheCause() ? "proxy " + t_.proxy + ": " : std::string();
  if (refusedTunnel()) return text + "HTTP " + std::to_string(t_.connectStatus) + " to CONNECT";
  if (t_.status != 0) text += "HTTP " + std::to_string(t_.status);
  if (t_.transport == CURLE_OK) return text;
  // Both causes are kept when a status arrived before the break, as in "HTTP 401, then libcurl 56:
  // " and the error text.
  text += t_.status != 0 ? ", then libcurl " : "libcurl ";
  text += std::to_string(static_cast<int>(t_.transport)) + ": ";
  text += t_.detail.empty() ? curl_easy_strerror(t_.transport) : t_.detail;
  if (peerSpokeNoHttp()) text += " (the peer did not speak HTTP)";
  return text;
}

}  // namespace com
}  // namespace VLR
