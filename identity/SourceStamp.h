#ifndef VELORA_IDENTITY_SOURCESTAMP_H
#define VELORA_IDENTITY_SOURCESTAMP_H

#include <string>

#include "platform/Env.h"

namespace VLR {

// The stamp (size and modification time) of a file whose content the library keeps in memory
// and reads again only when the stamp changes. A file rewritten within the file system's time
// granularity can keep its stamp, so a stamp is trusted only for a file last modified a while
// before it is taken.
class SourceStamp {
 public:
  SourceStamp() = delete;

  // Takes the stamp of path; true when it can stand for the content read right after it.
  static bool take(const std::string& path, Env::FileStamp& stamp);
};

}  // namespace VLR

#endif
