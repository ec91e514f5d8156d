#ifndef VELORA_PLATFORM_HTTPCOMMANAGER_H
#define VELORA_PLATFORM_HTTPCOMMANAGER_H

#include <string>

#include "../api/Export.h"
#include "HttpConnection.h"

namespace VLR {

class InternalAccess;

namespace com {

// The process's HTTP set-up: libcurl's global state, the proxy and the one shared connection.
class HttpComManager {
 public:
  HttpComManager() = delete;

  // Sets libcurl up once per process; later calls are cheap. A failure is logged and retried at
  // the next call.
  VLR_API static void init();

  // The shared connection, made on first use (init() is done first). It belongs to the manager
  // and lives for the process: callers keep the pointer and never free it. Null when libcurl
  // could not be set up.
  VLR_API static HttpConnection* getConnection();

  // The proxy of every later request, the connection made now or later. An empty host means no
  // proxy (none is taken from the environment either). port: empty or a number from 1 to 65535,
  // else FAILED and the settings stay as they were. user and password are optional; neither is
  // logged. OK otherwise.
  VLR_API static long setProxy(const std::string& host, const std::string& port, const std::string& user,
                       const std::string& password);

 private:
  friend class VLR::InternalAccess;

  // Forgets the proxy and the shared connection's credentials; the connection itself stays, so
  // pointers handed out remain valid. For tests.
  static void resetForTesting();
};

// Code and version texts of the HTTP library.
VLR_API std::string getDllCode();
VLR_API std::string getDllMajorVersion();
VLR_API std::string getDllMinorVersion();

}  // namespace com
}  // namespace VLR

#endif
