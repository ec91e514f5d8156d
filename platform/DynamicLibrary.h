#ifndef VELORA_PLATFORM_DYNAMICLIBRARY_H
#define VELORA_PLATFORM_DYNAMICLIBRARY_H

#include <memory>
#include <string>

#include "platform/Env.h"

namespace VLR {
namespace tools {

// A shared library loaded at run time; released when the object goes. The path is used as given:
// a text with a "/" names a file, a bare name is searched by the system's loader. The file loaded
// is held open, so that a write over it in place (same file, new content) can be told: such a
// library may have lost its code under it and is never unloaded.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library, releasing any earlier one. OK or ERROR_FILE_OPENING, with the loader's
  // reason in reason when one is given (logged at DEBUG otherwise). A path that a library left
  // loaded (changedInPlace) still holds is loaded under another spelling, so that the loader maps
  // the file the path names now.
  long open(const std::string& path, std::string* reason = nullptr);
  // The address of an entry point; null when not loaded or absent.
  void* symbol(const std::string& name) const;
  bool isOpen() const { return handle_ != nullptr; }
  // True when the file loaded may have been written since it was loaded, wherever its path
  // points now; also when that cannot be told.
  bool changedInPlace() const;
  // True when path names the very file that was loaded.
  bool loadedFrom(const std::string& path) const;
  // True when a library of that name (a path, or a bare name or soname) is loaded in the process
  // already; nothing is searched or loaded.
  static bool isLoaded(const std::string& name);
  // Unloads the library, except one whose file changed in place (its finalizers would run from
  // the new content): that one stays mapped for the rest of the process, only the handle goes.
  void close();

 private:
  void* handle_ = nullptr;
  std::string name_;  // as handed to the loader
  std::unique_ptr<Env::HeldFile> file_;
};

}  // namespace tools
}  // namespace VLR

#endif
