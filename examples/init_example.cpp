#include <velora/api/VELORA.h>

#include <iostream>

int main() {
  const long rc = VLR::init();
  std::cout << "VLR::init answered " << rc << " (" << VLR::idefName(rc) << ")\n";
  return rc == VLR::OK ? 0 : 1;
}
