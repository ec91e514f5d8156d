#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {

DynamicLibrary::~DynamicLibrary() { close(); }

long DynamicLibrary::open(const std::string& path, std::string* reason) {
  close();
  if (path.empty()) {
    if (reason != nullptr) *reason = "no path given";
    return ERROR_FILE_OPENING;
  }
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    const std::string text = error != nullptr ? error : "unknown reason";
    // Callers log their own failure; one that does not ask for the reason gets it as detail.
    if (reason != nullptr) {
      *reason = text;
    } else {
      logTrace(DEBUG, "Cannot load <" + path + ">: " + text, "DynamicLibrary::open");
    }
    return ERROR_FILE_OPENING;
  }
  return OK;
}

void* DynamicLibrary::symbol(const std::string& name) const {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  return dlsym(handle_, name.c_str());
}

namespace {

// The soname an object of the process declares in its dynamic section; null without one.
const char* sonameOf(const dl_phdr_info& object) {
  for (ElfW(Half) i = 0; i < object.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = object.dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + header.p_vaddr);
    ElfW(Addr) strings = 0;
    ElfW(Xword) soname = 0;
    bool hasSoname = false;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
      if (entry->d_tag == DT_SONAME) {
        soname = entry->d_un.d_val;
        hasSoname = true;
      }
    }
    if (!hasSoname || strings == 0) return nullptr;
    // The loader relocates the table's address in place, except in a read-only dynamic section.
    if (strings < object.dlpi_addr) strings += object.dlpi_addr;
    return reinterpret_cast<const char*>(strings + soname);
  }
  return nullptr;
}

struct LoadedSearch {
  const std::string* name;
  bool found;
};

int matchLoaded(dl_phdr_info* object, std::size_t, void* data) {
  auto* search = static_cast<LoadedSearch*>(data);
  const std::string path = object->dlpi_name != nullptr ? object->dlpi_name : "";
  const std::string::size_type slash = path.find_last_of('/');
  const char* soname = sonameOf(*object);
  if (path == *search->name || path.substr(slash == std::string::npos ? 0 : slash + 1) == *search->name ||
      (soname != nullptr && *search->name == soname)) {
    search->found = true;
    return 1;
  }
  return 0;
}

}  // namespace

bool DynamicLibrary::isLoaded(const std::string& name) {
  // The loader's own RTLD_NOLOAD would search the file system for the name first.
  LoadedSearch search{&name, false};
  dl_iterate_phdr(matchLoaded, &search);
  return search.found;
}

void DynamicLibrary::close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace tools
}  // namespace VLR
