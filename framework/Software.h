#ifndef VELORA_FRAMEWORK_SOFTWARE_H
#define VELORA_FRAMEWORK_SOFTWARE_H

#include <string>

#include "../api/Export.h"

namespace VLR {

class Ecu;

// The four texts that describe an ECU's software; the ECU record writes them.
class VLR_API Software {
 public:
  Software();
  Software(const Software& other) = default;
  Software& operator=(const Software& other) = default;
  virtual ~Software();

  std::string getRef() const;
  std::string getFsave() const;
  std::string getRefType() const;
  std::string getVersion() const;

 private:
  friend class Ecu;

  std::string ref;      // SOFT reference
  std::string fsave;    // FSAVE
  std::string refType;  // SOFT reference type
  std::string version;  // SOFT version
};

}  // namespace VLR

#endif
