// The basket's kept size, which any program can write into the content of "|BASKET.lock": a line
// that a pass trusts is only read, never rewritten; any other is replaced by the tree's true
// figures, which the next pass then trusts; what waits to be sent is never more than the tree.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "FuzzSupport.h"
#include "api/VLR_Types.h"
#include "basket/Basket.h"
#include "basket/BasketSize.h"

using namespace VLR;

namespace {

const std::uint64_t kTree = 300 + 50 + 20 + 70;
const std::uint64_t kSetAside = 70;

std::string lockPath() { return Basket::getRootBasketDir() + "|BASKET.lock"; }

// The directories last changed an hour ago: a line written now is past every guard.
void settle(const std::string& dir) {
  const struct timespec hourAgo = {std::time(nullptr) - 3600, 123456789};
  const struct timespec times[2] = {hourAgo, hourAgo};
  if (::utimensat(AT_FDCWD, dir.c_str(), times, 0) != 0) fuzz::fail("cannot set the time of", dir);
}

// The library's own line for the tree.
std::string ownLine;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUpHome();
  if (Basket::init() != OK) fuzz::fail("the basket does not start");
  const std::string root = Basket::getRootBasketDir();
  fuzz::writeFile(Basket::getBasketDir() + "Photo.log", std::string(299, 'p') + "\n");
  fuzz::writeFile(root + "failed_connected/108/SERVICE_STATS.log", std::string(50, 's'));
  fuzz::writeFile(root + "other.test/Photo.log", std::string(20, 'o'));
  fuzz::writeFile(Basket::getSetAsideDir() + "srv/Photo.log", std::string(69, 'a') + "\n");
  for (const char* dir :
       {"", "srv/", "failed_connected/", "failed_connected/108/", "other.test/", "|set-aside/", "|set-aside/srv/"}) {
    settle(root + dir);
  }
  BasketSize::remeasure("Fuzz");
  ownLine = fuzz::readFile(lockPath());
  if (BasketSize::measure("Fuzz") != kTree) fuzz::fail("the tree is not measured right", ownLine);
  if (fuzz::readFile(lockPath()) != ownLine) fuzz::fail("the library's own line is not trusted", ownLine);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0 even: the rest is the line. Odd: bytes 1 and 2 give where the rest overwrites the
  // library's own line, so that lines with the tree's true times are reached too.
  if (size == 0) return 0;
  std::string line;
  if (data[0] % 2 == 0) {
    line.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  } else {
    if (size < 3) return 0;
    line = ownLine;
    const std::size_t at = (static_cast<std::size_t>(data[1]) * 256 + data[2]) % (line.size() + 1);
    line.replace(at, std::min(size - 3, line.size() - at), reinterpret_cast<const char*>(data) + 3, size - 3);
  }
  fuzz::writeFile(lockPath(), line);

  const std::uint64_t first = BasketSize::measure("Fuzz");
  const std::string after = fuzz::readFile(lockPath());
  if (after == line) {
    // Trusted as it stands: a second pass reads the same.
    if (BasketSize::measure("Fuzz") != first) fuzz::fail("a trusted line reads differently twice", line);
  } else {
    if (first != kTree) fuzz::fail("a line that was rewritten did not give the tree's size", line);
    if (BasketSize::measure("Fuzz") != kTree || fuzz::readFile(lockPath()) != after) {
      fuzz::fail("the line written for the tree is not trusted at the next pass", line + "\n--- written:\n" + after);
    }
    Basket basket;
    if (basket.getBasketSize() != kTree - kSetAside) fuzz::fail("the size to send is not the tree's", after);
  }
  Basket basket;
  const unsigned long waiting = basket.getBasketSize();
  if (waiting > first) fuzz::fail("more waits to be sent than the tree holds", line);
  return 0;
}
