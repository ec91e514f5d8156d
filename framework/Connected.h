#ifndef VELORA_FRAMEWORK_CONNECTED_H
#define VELORA_FRAMEWORK_CONNECTED_H

#include <string>

#include "../api/Export.h"

namespace VLR {

class InternalAccess;

// Objects that exchange a frame with the server.
class VLR_API Connected {
 public:
  Connected() = default;
  Connected(const Connected&) = default;
  Connected& operator=(const Connected&) = default;
  virtual ~Connected();

 protected:
  // Serialises the request frame into request.
  virtual long writeToBuffer(std::string& request) = 0;
  // Reads the answer frame from response.
  virtual long loadFromBuffer(const std::string& response) = 0;

 private:
  friend class InternalAccess;
};

}  // namespace VLR

#endif
