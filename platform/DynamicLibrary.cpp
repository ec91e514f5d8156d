#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <mutex>
#include <set>

#include "api/VLR_Types.h"
#include "platform/Log.h"

namespace VLR {
namespace tools {

namespace {

// The names under which libraries were left loaded. The loader hands back a loaded object for a
// name it was loaded under, whatever file the name points to now.
struct LeftLoaded {
  std::mutex mutex;
  std::set<std::string> names;
};

LeftLoaded& leftLoaded() {
  static LeftLoaded* const left = new LeftLoaded();
  return *left;
}

// path, or the same path with "./" before its last component as often as needed for a name that
// no library left loaded holds. A bare name is the loader's to search: it stays as it is.
std::string loaderName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  LeftLoaded& left = leftLoaded();
  std::lock_guard<std::mutex> lock(left.mutex);
  std::string name = path;
  while (left.names.count(name) != 0) name.insert(slash + 1, "./");
  return name;
}

// The file the loader mapped for handle, as it names it.
std::string loadedPath(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return std::string();
  return map->l_name;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { close(); }

long DynamicLibrary::open(const std::string& path, std::string* reason) {
  close();
  if (path.empty()) {
    if (reason != nullptr) *reason = "no path given";
    return ERROR_FILE_OPENING;
  }
  Env* env = Env::get();
  const bool named = path.find('/') != std::string::npos;
  // A file is held before it is loaded: what the loader maps is then what is held, unless the
  // path was pointed elsewhere meanwhile (told below).
  std::unique_ptr<Env::HeldFile> file;
  if (named) env->holdFile(path, file);
  const std::string name = loaderName(path);
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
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
  if (!named) {
    // The loader searched the name: the file it found is held once loaded.
    const std::string found = loadedPath(handle_);
    if (!found.empty()) env->holdFile(found, file);
  } else if (file != nullptr && !file->stillAt(path)) {
    file.reset();
  }
  name_ = name;
  file_ = std::move(file);
  return OK;
}

bool DynamicLibrary::changedInPlace() const { return handle_ != nullptr && (file_ == nullptr || file_->changed()); }

bool DynamicLibrary::loadedFrom(const std::string& path) const { return file_ != nullptr && file_->stillAt(path); }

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
  if (handle_ == nullptr) return;
  if (changedInPlace()) {
    logTrace(WARNING,
             "Library <" + name_ + "> " +
                 (file_ != nullptr ? "changed in place since it was loaded" : "cannot be told unchanged") +
                 ": it stays loaded",
             "DynamicLibrary::close");
    LeftLoaded& left = leftLoaded();
    std::lock_guard<std::mutex> lock(left.mutex);
    left.names.insert(name_);
  } else {
    dlclose(handle_);
  }
  handle_ = nullptr;
  name_.clear();
  file_.reset();
}

}  // namespace tools
}  // namespace VLR
