#ifndef VELORA_PLATFORM_SERVERURL_H
#define VELORA_PLATFORM_SERVERURL_H

#include <string>

namespace VLR {
namespace com {

// The server's base URL as the configuration gives it, and the forms of a URL that may be
// logged. Plain text work: nothing here reads the configuration or the network.
class ServerUrl {
 public:
  ServerUrl() = delete;

  // The base URL from the values of "com::server::url" and "com::server::name": the URL (a "/"
  // added when missing), else "https://" + name + "/", else "" when both are empty.
  static std::string base(const std::string& configuredUrl, const std::string& serverName);

  // url without its user information ("user:password@" before the host), for log lines.
  static std::string withoutUserInfo(const std::string& url);

  // True when requests to url would carry the user's signature in the clear to another machine:
  // an "http" URL (or one without a scheme, which libcurl sends as http) whose host is not the
  // loopback ("localhost", 127.0.0.0/8, "[::1]").
  static bool isCleartextToRemoteHost(const std::string& url);
};

}  // namespace com
}  // namespace VLR

#endif
