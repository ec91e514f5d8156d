/*
 * Keeps one user, one signature and the plug-in parameters for the whole process. The setters fill
 * this shared state, and init and getUserSignature succeed only once setUserSignature has stored
 * two non-empty texts. Parameters are held apart and do not affect that outcome.
 */
#include "platform/UserSign.h"

#include <map>

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {
namespace {

struct SignState {
  std::string user;
  std::string signature;
  std::map<long, std::string> parameters;
};

SignState& state() {
  // Allocated once and never deleted, so calls made during static destruction still find it.
  static SignState* const s = new SignState();
  return *s;
}

}  // namespace

long UserSign::setPluginParameter(long id, const std::string& value) {
  if (id != PATH && id != CHECK && id != HMI) return FAILED;
  state().parameters[id] = value;
  return OK;
}

// Loads nothing: brand appears only in the warning.
long UserSign::init(const std::string& brand) {
  const SignState& s = state();
  if (s.user.empty() || s.signature.empty()) {
    logTrace(WARNING, "No user signature known for brand <" + brand + ">", "UserSign::init");
    return FAILED;
  }
  return OK;
}

long UserSign::getUserSignature(std::string& user, std::string& signature) {
  const SignState& s = state();
  if (s.user.empty() || s.signature.empty()) {
    user.clear();
    signature.clear();
    return FAILED;
  }
  user = s.user;
  signature = s.signature;
  return OK;
}

long UserSign::setUserSignature(const std::string& user, const std::string& signature) {
  SignState& s = state();
  // Empty texts are accepted too, and make init fail afterwards.
  s.user = user;
  s.signature = signature;
  return OK;
}

// Needs no signature, unlike getUserSignature.
std::string UserSign::getUserId() { return state().user; }

std::string UserSign::getPluginParameter(long id) {
  const SignState& s = state();
  const auto found = s.parameters.find(id);
  return found == s.parameters.end() ? std::string() : found->second;
}

void UserSign::resetForTesting() {
  SignState& s = state();
  s.user.clear();
  s.signature.clear();
  s.parameters.clear();
}

}  // namespace tools
}  // namespace VLR
