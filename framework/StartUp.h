#ifndef VELORA_FRAMEWORK_STARTUP_H
#define VELORA_FRAMEWORK_STARTUP_H

#include <string>

namespace VLR {

// Whether VLR::init has completed the library's start-up. Until it has, nothing may be sent or
// written: the configuration, the server's name or the basket may be missing or half set up,
// and a record would go to a server or a directory that nothing sends from.
class StartUp {
 public:
  StartUp() = delete;

  // Marks the start-up as completed; init calls it once every step has run.
  static void complete();
  static bool isComplete();
  // OK once the start-up has completed; otherwise logs ERROR at location and answers
  // NO_INITIALIZATION.
  static long check(const std::string& location);

  // Forgets that the start-up completed, as at load. For tests.
  static void resetForTesting();
};

}  // namespace VLR

#endif
