#ifndef VELORA_PLATFORM_USERSIGN_H
#define VELORA_PLATFORM_USERSIGN_H

#include <string>

namespace VLR {
namespace tools {

// The user's identity and signature for the server. No plug-in is loaded: the identity is the
// one given to setUserSignature. The signature is never logged.
class UserSign {
 public:
  UserSign() = delete;

  // Keeps the plug-in parameter PATH, CHECK or HMI; FAILED for another identifier.
  static long setPluginParameter(long id, const std::string& value);
  // OK when a user and a signature are known, FAILED otherwise.
  static long init(const std::string& brand);
  // OK with the known user and signature; FAILED (both cleared) when either is missing.
  static long getUserSignature(std::string& user, std::string& signature);
  // Always OK.
  static long setUserSignature(const std::string& user, const std::string& signature);
  // The user's identifier for frames and snapshots; empty when none is known.
  static std::string getUserId();
  // The value given for a plug-in parameter; empty when none.
  static std::string getPluginParameter(long id);

  static void resetForTesting();
};

}  // namespace tools
}  // namespace VLR

#endif
