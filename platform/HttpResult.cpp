#include "platform/HttpResult.h"

#include <utility>

#include "api/VLR_Types.h"

namespace VLR {
namespace com {
namespace {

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
    case CURLE_WRITE_ERROR:  // our write callback refused the answer (too large)
      return CONNECTION_RESET;
    default:
      return FAILED;
  }
}

long statusCode(long status) {
  if (status >= 200 && status < 300) return OK;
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
  if (status >= 300 && status < 400) return ERROR_HTTP_302;
  if (status >= 400 && status < 500) return ERROR_HTTP_400;
  if (status >= 500 && status < 600) return ERROR_HTTP_500;
  return FAILED;
}

}  // namespace

HttpResult::HttpResult(CURLcode transport, long status, std::string detail)
    : transport_(transport), status_(status), detail_(std::move(detail)) {}

long HttpResult::code() const {
  if (transport_ != CURLE_OK) return transportCode(transport_);
  return statusCode(status_);
}

std::string HttpResult::describe() const {
  if (transport_ == CURLE_OK) return "HTTP " + std::to_string(status_);
  std::string text = "libcurl " + std::to_string(static_cast<int>(transport_)) + ": ";
  text += detail_.empty() ? curl_easy_strerror(transport_) : detail_;
  return text;
}

}  // namespace com
}  // namespace VLR
