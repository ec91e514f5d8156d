#include "platform/ServerUrl.h"

#include <algorithm>
#include <cctype>

namespace VLR {
namespace com {
namespace {

const char* const kSchemeEnd = "://";

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Where the authority (user information, host and port) begins: after "scheme://", or at the
// start of a URL without a scheme.
std::string::size_type authorityStart(const std::string& url) {
  const std::string::size_type scheme = url.find(kSchemeEnd);
  return scheme == std::string::npos ? 0 : scheme + 3;
}

// One past the authority: the first "/", "?" or "#" after it begins.
std::string::size_type authorityEnd(const std::string& url, std::string::size_type start) {
  const std::string::size_type end = url.find_first_of("/?#", start);
  return end == std::string::npos ? url.size() : end;
}

bool isLoopbackIpv4(const std::string& host) {
  if (host.compare(0, 4, "127.") != 0) return false;
  int dots = 0;
  int digits = 0;
  for (const char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return dots == 3 && digits != 0;
}

}  // namespace

std::string ServerUrl::base(const std::string& configuredUrl, const std::string& serverName) {
  if (!configuredUrl.empty()) return configuredUrl.back() == '/' ? configuredUrl : configuredUrl + "/";
  if (!serverName.empty()) return "https://" + serverName + "/";
  return std::string();
}

std::string ServerUrl::withoutUserInfo(const std::string& url) {
  const std::string::size_type start = authorityStart(url);
  // The last "@" of the whole URL: a password holding an unescaped "/" or "?" must not leave a
  // piece of itself behind. A service name never holds one.
  const std::string::size_type at = url.rfind('@');
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

bool ServerUrl::isCleartextToRemoteHost(const std::string& url) {
  const std::string::size_type scheme = url.find(kSchemeEnd);
  if (scheme != std::string::npos && lowerCase(url.substr(0, scheme)) != "http") return false;
  const std::string bare = withoutUserInfo(url);
  const std::string::size_type start = authorityStart(bare);
  const std::string authority = lowerCase(bare.substr(start, authorityEnd(bare, start) - start));
  std::string host = authority;
  if (!authority.empty() && authority[0] == '[') {
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return host != "localhost" && host != "[::1]" && !isLoopbackIpv4(host);
}

}  // namespace com
}  // namespace VLR
