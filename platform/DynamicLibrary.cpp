#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {

DynamicLibrary::~DynamicLibrary() { close(); }

long DynamicLibrary::open(const std::string& path) {
  close();
  if (path.empty()) return ERROR_FILE_OPENING;
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    // Callers log their own failure; the loader's reason is detail.
    logTrace(DEBUG, "Cannot load <" + path + ">: " + (reason != nullptr ? reason : "unknown reason"),
             "DynamicLibrary::open");
    return ERROR_FILE_OPENING;
  }
  return OK;
}

void* DynamicLibrary::symbol(const std::string& name) const {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  return dlsym(handle_, name.c_str());
}

bool DynamicLibrary::isLoaded(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

void DynamicLibrary::close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace tools
}  // namespace VLR
