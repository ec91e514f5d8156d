/*
 * Sends POST requests to a configured server over one libcurl handle and hands the answer to a
 * Receiver piece by piece. Both sendPostHttpRequest forms end in post, which checks the service,
 * reads the configuration, takes the mutex, sets every option afresh and runs the transfer.
 * libcurl calls deliver for body data, which passes on the bytes of successful answers only.
 * HttpResult then turns the transport result and status into the returned code. The mutex also
 * guards credentials and proxy, so changes to them take effect between requests.
 */
#include "platform/HttpConnection.h"

#include <cstdint>
#include <new>
#include <utility>

#include "api/Conversions.h"
#include "api/VLR_Types.h"
#include "platform/Config.h"
#include "platform/HttpResult.h"
#include "platform/Log.h"
#include "platform/ServerUrl.h"
#include "platform/XmlParser.h"

namespace VLR {
namespace com {
namespace {

const char* const kLocation = "HttpConnection::sendPostHttpRequest";
static_assert(HttpConnection::kMaxAnswerBytes == tools::XmlParser::kMaxTextBytes,
              "a text answer is collected as far as a frame can be parsed, and no further");
const unsigned long kDefaultTimeout = 60;
const unsigned long kDefaultConnectTimeout = 10;

// A service is the last component of the URL: nothing that could climb up, add a path or a
// query, or be rewritten by libcurl's dot-segment removal.
bool isValidService(const std::string& service) {
  // Refusing ".." also refuses names such as "a..b". A single "." is the one text of dots alone
  // that gets past this line, and onlyDots catches it at the end.
  if (service.empty() || service.find("..") != std::string::npos) return false;
  bool onlyDots = true;
  for (const char c : service) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!allowed) return false;
    if (c != '.') onlyDots = false;
  }
  return !onlyDots;
}

bool readBaseUrl(std::string& url) {
  std::string configured;
  std::string name;
  // A parameter that cannot be read counts as empty, so either of the two may be missing. Only an
  // empty result from ServerUrl::base means there is no server to call.
  if (config::Config::getConfigParameter("com::server::url", configured) != OK) configured.clear();
  if (config::Config::getConfigParameter("com::server::name", name) != OK) name.clear();
  url = ServerUrl::base(configured, name);
  return !url.empty();
}

unsigned long readSeconds(const std::string& key, unsigned long fallback) {
  std::string text;
  if (config::Config::getConfigParameter(key, text) != OK) return fallback;
  unsigned long seconds = 0;
  // 0 would mean "wait forever" to libcurl.
  if (!fromString(text, seconds) || seconds == 0) {
    logTrace(WARNING, key + " \"" + text + "\" is not a number of seconds; using " + toString(fallback), kLocation);
    return fallback;
  }
  return seconds;
}

// A text answer, collected up to a bound.
class TextReceiver : public HttpConnection::Receiver {
 public:
  TextReceiver(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
  bool receive(const char* data, std::size_t size, std::string& refusal) override {
    // Subtracting avoids an overflow in the sum of both sizes. It cannot wrap, because out_ starts
    // empty and grows only by what fits. With a limit of 100 and 90 bytes held, 10 more are taken
    // and 11 are refused whole.
    if (size > limit_ - out_.size()) {
      refusal = "answer longer than " + toString(static_cast<unsigned long>(limit_)) + " bytes";
      return false;
    }
    out_.append(data, size);
    return true;
  }

 private:
  std::string& out_;
  const std::size_t limit_;
};

// Lives on the stack of post and is reached through libcurl's userdata pointer. It carries a
// refusal or a failed allocation back out of the callback.
struct Delivery {
  CURL* handle;
  HttpConnection::Receiver* receiver;
  std::size_t received;
  std::string refusal;
  bool outOfMemory;
};

// No exception may unwind through libcurl: a refusal is a short count, which aborts the transfer.
size_t deliver(char* data, size_t size, size_t count, void* userdata) {
  Delivery* delivery = static_cast<Delivery*>(userdata);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(delivery->handle, CURLINFO_RESPONSE_CODE, &status);
  // The body of a refusal is of no use to anyone: it is not collected.
  if (status < 200 || status >= 300) return bytes;
  try {
    if (!delivery->receiver->receive(data, bytes, delivery->refusal)) return 0;
  } catch (const std::bad_alloc&) {
    delivery->outOfMemory = true;
    return 0;
  }
  // Counts only what the receiver accepted, so the logged number leaves out the body of an error
  // answer.
  delivery->received += bytes;
  return bytes;
}

// Remembers the first option libcurl refuses.
class Options {
 public:
  explicit Options(CURL* handle) : handle_(handle) {}
  template <typename T>
  void set(CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(handle_, option, value);
    if (rc != CURLE_OK && first_ == CURLE_OK) first_ = rc;
  }
  CURLcode result() const { return first_; }

 private:
  CURL* handle_;
  CURLcode first_ = CURLE_OK;
};

}  // namespace

HttpConnection::HttpConnection(std::size_t maxAnswerBytes) : maxAnswerBytes_(maxAnswerBytes) {}

HttpConnection::~HttpConnection() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
  // Freed after the handle, which refers to this list without owning it. A null list is accepted.
  curl_slist_free_all(headers_);
}

long HttpConnection::setUser(const std::string& user, const std::string& signature) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Basic authentication joins user and password with ":". User "a:b" with password "c" would be
  // read as user "a" with password "b:c". Refusing also clears earlier credentials, so later
  // requests do not go out under the previous user.
  if (user.find(':') != std::string::npos) {
    user_.clear();
    signature_.clear();
    logTrace(WARNING, "user \"" + user + "\" holds \":\"; requests go without credentials", "HttpConnection::setUser");
    return FAILED;
  }
  user_ = user;
  signature_ = signature;
  logTrace(DEBUG, user.empty() ? std::string("requests go without credentials") : "credentials of user " + user,
           "HttpConnection::setUser");
  return OK;
}

void HttpConnection::setProxy(const Proxy& proxy) {
  std::lock_guard<std::mutex> lock(mutex_);
  proxy_ = proxy;
}

long HttpConnection::sendPostHttpRequest(const std::string& service, const std::string& request,
                                         std::string& response) {
  // Collected apart from response, so the caller gets a complete answer or an empty string, not
  // the start of a broken one.
  std::string answer;
  TextReceiver receiver(answer, maxAnswerBytes_);
  const long code = post(service, request, receiver);
  if (code == OK) {
    response = std::move(answer);
  } else {
    response.clear();
  }
  return code;
}

// The receiver may already have got bytes when the transfer fails, so its data counts only once
// the code is OK.
long HttpConnection::sendPostHttpRequest(const std::string& service, const std::string& request, Receiver& receiver) {
  return post(service, request, receiver);
}

long HttpConnection::post(const std::string& service, const std::string& request, Receiver& receiver) {
  // The checks and the configuration come before the lock, so a request that cannot be sent does
  // not wait for a running one.
  if (!isValidService(service)) {
    logTrace(WARNING, "service \"" + service + "\" is not a plain name; nothing sent", kLocation);
    logTrace(INFORMATION, "POST \"" + service + "\": " + idefName(INVALID_URL), kLocation);
    return INVALID_URL;
  }
  std::string baseUrl;
  if (!readBaseUrl(baseUrl)) {
    logTrace(ERROR, "neither com::server::url nor com::server::name is configured; nothing sent", kLocation);
    logTrace(INFORMATION, "POST " + service + ": " + idefName(INVALID_URL), kLocation);
    return INVALID_URL;
  }
  const std::string url = baseUrl + service;
  const long timeout = static_cast<long>(readSeconds("com::server::timeout", kDefaultTimeout));
  const long connectTimeout = static_cast<long>(readSeconds("com::server::connect_timeout", kDefaultConnectTimeout));

  // Held until the function returns, so transfers on this object run one at a time. The receiver
  // is called with it held and must not call back into this connection, which would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle_ == nullptr) handle_ = curl_easy_init();
  if (headers_ == nullptr) {
    headers_ = curl_slist_append(nullptr, "Content-Type: text/xml; charset=windows-1252");
    // libcurl would otherwise wait for "100 Continue" before sending a larger body.
    if (headers_ != nullptr) headers_ = curl_slist_append(headers_, "Expect:");
  }
  if (handle_ == nullptr || headers_ == nullptr) {
    logTrace(ERROR, "libcurl could not make a handle", kLocation);
    logTrace(INFORMATION, "POST " + service + ": " + idefName(FAILED), kLocation);
    return FAILED;
  }
  // Clears the options of the previous request, including its credentials and the pointers into
  // its stack, but keeps open connections for reuse.
  curl_easy_reset(handle_);

  Delivery delivery{handle_, &receiver, 0, std::string(), false};
  char errorText[CURL_ERROR_SIZE] = {0};
  Options options(handle_);
  options.set(CURLOPT_ERRORBUFFER, errorText);
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_URL, url.c_str());
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed; its 3xx status comes back as the result, and deliver drops its
  // body.
  options.set(CURLOPT_FOLLOWLOCATION, 0L);
  options.set(CURLOPT_SSL_VERIFYPEER, 1L);
  options.set(CURLOPT_SSL_VERIFYHOST, 2L);
  options.set(CURLOPT_TIMEOUT, timeout);
  options.set(CURLOPT_CONNECTTIMEOUT, connectTimeout);
  options.set(CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying. That holds because request outlives the blocking
  // curl_easy_perform. The explicit size lets the body contain zero bytes.
  options.set(CURLOPT_POSTFIELDS, request.data());
  options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  options.set(CURLOPT_HTTPHEADER, headers_);
  options.set(CURLOPT_WRITEFUNCTION, deliver);
  options.set(CURLOPT_WRITEDATA, &delivery);
  // Without a user no authentication option is set, and the reset above has removed earlier ones.
  if (!user_.empty()) {
    options.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    options.set(CURLOPT_USERNAME, user_.c_str());
    options.set(CURLOPT_PASSWORD, signature_.c_str());
  }
  // An explicit empty proxy also keeps libcurl from taking one from the environment.
  options.set(CURLOPT_PROXY, proxy_.host.c_str());
  std::string proxyName;
  if (!proxy_.host.empty()) {
    proxyName = ServerUrl::withoutUserInfo(proxy_.host);
    unsigned long port = 0;
    // When the port does not parse, the option stays unset and libcurl takes the port from the
    // host text or its own default.
    if (fromString(proxy_.port, port)) {
      options.set(CURLOPT_PROXYPORT, static_cast<long>(port));
      proxyName += ":" + toString(port);
    }
    if (!proxy_.user.empty() || !proxy_.password.empty()) {
      options.set(CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
      options.set(CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
    }
  }

  HttpResult::Transfer transfer;
  transfer.transport = options.result();
  // If an option was refused nothing is sent, so a request cannot go out with, say, certificate
  // checking or a timeout left unset.
  if (transfer.transport == CURLE_OK) transfer.transport = curl_easy_perform(handle_);
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);  // the buffer dies with this call
  // Thrown only here, outside libcurl's frames and after the error buffer was detached. The handle
  // stays usable for the next request.
  if (delivery.outOfMemory) throw std::bad_alloc();
  // What libcurl parsed before a failure counts too: a proxy's refusal, a status before a break.
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &transfer.status);
  curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &transfer.connectStatus);
  char* peer = nullptr;
  transfer.reachedPeer =
      curl_easy_getinfo(handle_, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer != nullptr && peer[0] != '\0';
  curl_off_t bodyBytesSent = 0;
  curl_easy_getinfo(handle_, CURLINFO_SIZE_UPLOAD_T, &bodyBytesSent);
  // The receiver's reason comes first, because libcurl would only report that writing the received
  // data failed.
  transfer.detail = delivery.refusal.empty() ? std::string(errorText) : delivery.refusal;
  transfer.proxy = proxyName;
  const HttpResult result(std::move(transfer));
  const long code = result.code();

  // A TLS handshake or a tunnel that failed sent nothing of the request.
  const std::string sent = bodyBytesSent <= 0 ? std::string("nothing sent")
                                              : toString(static_cast<std::uint64_t>(bodyBytesSent)) + " bytes sent";
  logTrace(DEBUG,
           "POST " + service + ": " + sent + ", " + toString(static_cast<std::uint64_t>(delivery.received)) +
               " bytes received",
           kLocation);
  if (code != OK) {
    logTrace(WARNING, "POST " + ServerUrl::withoutUserInfo(url) + " failed: " + result.describe(), kLocation);
  }
  logTrace(INFORMATION, "POST " + service + ": " + idefName(code), kLocation);
  return code;
}

}  // namespace com
}  // namespace VLR
