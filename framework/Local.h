#ifndef VELORA_FRAMEWORK_LOCAL_H
#define VELORA_FRAMEWORK_LOCAL_H

#include <string>

#include "../api/Export.h"

namespace VLR {

class InternalAccess;

// Objects that are written to and read from local files.
class VLR_API Local {
 public:
  Local() = default;
  Local(const Local&) = default;
  Local& operator=(const Local&) = default;
  virtual ~Local();

 protected:
  // An empty path means the object's own file.
  virtual long writeToFile(const std::string& path) = 0;
  virtual long loadFromFile(const std::string& path) = 0;
  // A new operation identifier.
  std::string getLocalOperationId();

 private:
  friend class InternalAccess;
};

}  // namespace VLR

#endif
