#ifndef VELORA_API_VELORA_H
#define VELORA_API_VELORA_H

#include <string>

#include "Export.h"
#include "VLR_Types.h"
#include "hybridApiVersion.h"

namespace VLR {

// Starts the library: home and log, configuration, trace settings, working directories, the
// dealer site, the user-signature plug-in parameters, the basket and the cache. Answers OK at
// once when already done; ERROR_CONFIG when the configuration file cannot be loaded (a later
// call then tries again), or the dealer site's code when it cannot be prepared.
VLR_API long init();

// Home and data directories as the configuration reports them (texts ending in the separator).
VLR_API long getVeloraHome(std::string& home);
VLR_API long getVeloraData(std::string& data);
VLR_API long setVeloraHome(const std::string& home);
VLR_API long setVeloraData(const std::string& data);

// Proxy for every request: host, port, user and password. The password is never logged.
VLR_API long setProxy(const std::string& host, const std::string& port, const std::string& user,
                      const std::string& password);

// The user's identity and signature, sent with every request. The signature is never logged.
VLR_API long setUserSignature(const std::string& user, const std::string& signature);

// The cache's filling level in per cent of its quota; 0 when the cache has no quota.
VLR_API unsigned int getCacheLevel();

// Code and version texts of this library.
VLR_API const std::string getDllCode();
VLR_API const std::string getDllMajorVersion();
VLR_API const std::string getDllMinorVersion();

// The library's version: the library file's version without its last component, built in.
VLR_API const std::string getVeloraVersion();

}  // namespace VLR

#endif
