#ifndef VELORA_PLATFORM_DYNAMICLIBRARY_H
#define VELORA_PLATFORM_DYNAMICLIBRARY_H

#include <string>

namespace VLR {
namespace tools {

// A shared library loaded at run time; released when the object goes. The path is used as given:
// a text with a "/" names a file, a bare name is searched by the system's loader.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library, releasing any earlier one. OK or ERROR_FILE_OPENING, with the loader's
  // reason in reason when one is given (logged at DEBUG otherwise).
  long open(const std::string& path, std::string* reason = nullptr);
  // The address of an entry point; null when not loaded or absent.
  void* symbol(const std::string& name) const;
  bool isOpen() const { return handle_ != nullptr; }
  // True when a library of that name (a path, or a bare name or soname) is loaded in the process
  // already; nothing is searched or loaded.
  static bool isLoaded(const std::string& name);
  void close();

 private:
  void* handle_ = nullptr;
};

}  // namespace tools
}  // namespace VLR

#endif
