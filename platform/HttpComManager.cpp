/*
 * Guards one process-wide state with a mutex: whether libcurl is set up, the proxy settings and
 * the shared connection. The public calls take the lock and then work through initLocked, which
 * expects it held. The proxy is stored here as well as in the connection, so it may be set before
 * the connection exists.
 */
#include "platform/HttpComManager.h"

#include <curl/curl.h>

#include <mutex>

#include "api/VLR_Types.h"
#include "platform/Log.h"
#include "platform/ServerUrl.h"

namespace VLR {
namespace com {
namespace {

struct ManagerState {
  std::mutex mutex;
  bool ready = false;
  HttpConnection* connection = nullptr;  // lives for the process
  HttpConnection::Proxy proxy;
};

ManagerState& state() {
  // Allocated once and not destroyed, so the state stays usable while other static objects are
  // torn down at exit.
  static ManagerState* const s = new ManagerState();
  return *s;
}

bool isValidPort(const std::string& port) {
  if (port.empty()) return true;
  unsigned long value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;  // before it can wrap
  }
  // Rejects 0, which has only digits. Leading zeros pass: "0080" counts as 80.
  return value >= 1 && value <= 65535;
}

// The caller holds s.mutex, which is not recursive; calling init() from inside the lock would
// deadlock. After a failure ready stays false, so the next call tries again.
void initLocked(ManagerState& s) {
  if (s.ready) return;
  const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    logTrace(ERROR, std::string("libcurl set-up failed: ") + curl_easy_strerror(rc), "HttpComManager::init");
    return;
  }
  s.ready = true;
}

}  // namespace

void HttpComManager::init() {
  ManagerState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  initLocked(s);
}

HttpConnection* HttpComManager::getConnection() {
  ManagerState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  initLocked(s);
  if (!s.ready) {
    logTrace(ERROR, "no connection: libcurl is not set up", "HttpComManager::getConnection");
    return nullptr;
  }
  if (s.connection == nullptr) {
    s.connection = new HttpConnection();
    // Hands over a proxy that was set before the connection existed.
    s.connection->setProxy(s.proxy);
  }
  return s.connection;
}

long HttpComManager::setProxy(const std::string& host, const std::string& port, const std::string& user,
                              const std::string& password) {
  if (!isValidPort(port)) {
    logTrace(WARNING, "proxy port \"" + port + "\" is not a number from 1 to 65535; proxy unchanged",
             "HttpComManager::setProxy");
    return FAILED;
  }
  HttpConnection::Proxy proxy;
  // With an empty host the port, user and password are dropped too.
  if (!host.empty()) proxy = HttpConnection::Proxy{host, port, user, password};
  ManagerState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.proxy = proxy;
  // Waits for a transfer in progress, since the connection holds its own mutex while sending. The
  // manager's mutex is taken first, then the connection's; keep that order.
  if (s.connection != nullptr) s.connection->setProxy(s.proxy);
  if (host.empty()) {
    logTrace(INFORMATION, "no proxy", "HttpComManager::setProxy");
  } else {
    logTrace(INFORMATION,
             "proxy " + ServerUrl::withoutUserInfo(host) + (port.empty() ? std::string() : " port " + port) +
                 (user.empty() && password.empty() ? "" : ", with credentials"),
             "HttpComManager::setProxy");
  }
  return OK;
}

void HttpComManager::resetForTesting() {
  ManagerState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.proxy = HttpConnection::Proxy();
  if (s.connection != nullptr) {
    s.connection->setProxy(s.proxy);
    s.connection->setUser("", "");
  }
}

std::string getDllCode() { return "002"; }
std::string getDllMajorVersion() { return "1"; }
std::string getDllMinorVersion() { return "0.0"; }

}  // namespace com
}  // namespace VLR
