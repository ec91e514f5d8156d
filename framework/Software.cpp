#include "framework/Software.h"

namespace VLR {

Software::Software() = default;

Software::~Software() = default;

std::string Software::getRef() const { return ref; }

std::string Software::getFsave() const { return fsave; }

std::string Software::getRefType() const { return refType; }

std::string Software::getVersion() const { return version; }

}  // namespace VLR
