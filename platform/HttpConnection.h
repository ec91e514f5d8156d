#ifndef VELORA_PLATFORM_HTTPCONNECTION_H
#define VELORA_PLATFORM_HTTPCONNECTION_H

#include <cstddef>
#include <mutex>
#include <string>

#include "../api/Export.h"

struct curl_slist;

namespace VLR {
namespace com {

class HttpComManager;

// Posts requests to the server's services over one reused transport handle. Requests from
// several threads are served one after the other. Results are IDef codes. Callers take the
// process's shared connection from HttpComManager::getConnection().
class HttpConnection {
 public:
  // Text answers longer than this are refused: the transfer is aborted (CONNECTION_RESET). Every
  // text answer is an XML frame, and no longer frame would be parsed.
  static constexpr std::size_t kMaxAnswerBytes = std::size_t{16} * 1024 * 1024;

  // Takes a 2xx answer's bytes as they arrive (the body of any other answer is dropped), so that
  // an answer need not be held whole.
  class Receiver {
   public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    virtual ~Receiver() = default;
    // The next bytes. false refuses the rest of the answer, with why in refusal: the transfer
    // is aborted and the request answers CONNECTION_RESET. May throw std::bad_alloc, which
    // leaves the request once the transfer is stopped.
    virtual bool receive(const char* data, std::size_t size, std::string& refusal) = 0;
  };

  // Where requests go through; an empty host means straight to the server.
  struct Proxy {
    std::string host;
    std::string port;  // digits, or empty for libcurl's default
    std::string user;
    std::string password;
  };

  VLR_API explicit HttpConnection(std::size_t maxAnswerBytes = kMaxAnswerBytes);
  VLR_API ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // The HTTP Basic credentials of every later request; an empty user sends none. A user holding
  // ":" cannot be told apart from the signature by the server: FAILED, and no credentials are
  // sent until a valid user is set. OK otherwise. The signature is never logged.
  VLR_API long setUser(const std::string& user, const std::string& signature);

  // Posts request to base URL + service and answers OK with the answer's bytes in response.
  // The base URL is "com::server::url" (a "/" added when missing), else "https://" +
  // "com::server::name" + "/"; a failure's log line shows it without user information.
  // Time-outs in seconds are "com::server::timeout" (total, default 60) and
  // "com::server::connect_timeout" (default 10); all are read at each call.
  // INVALID_URL with nothing sent: a service that is not [A-Za-z0-9_.-]+, holds ".." or is only
  // dots, or no base URL configured. Other failures: see HttpResult::code(). On any failure
  // response is empty. request and response may be the same string.
  VLR_API long sendPostHttpRequest(const std::string& service, const std::string& request, std::string& response);
  // The same, the answer's bytes handed to receiver as they arrive and bounded by it alone. On a
  // failure the receiver may have taken part of an answer.
  VLR_API long sendPostHttpRequest(const std::string& service, const std::string& request, Receiver& receiver);

 private:
  friend class HttpComManager;

  // Set by HttpComManager, which keeps the settings; the password is never logged.
  void setProxy(const Proxy& proxy);
  // The post itself, under the connection's lock.
  long post(const std::string& service, const std::string& request, Receiver& receiver);

  const std::size_t maxAnswerBytes_;
  std::mutex mutex_;
  void* handle_ = nullptr;  // the libcurl easy handle
  curl_slist* headers_ = nullptr;
  std::string user_;
  std::string signature_;
  Proxy proxy_;
};

}  // namespace com
}  // namespace VLR

#endif
