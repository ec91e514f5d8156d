#ifndef VELORA_API_INITSTATE_H
#define VELORA_API_INITSTATE_H

namespace VLR {
namespace internal {

// Forgets that init() ran, as at load. For tests.
void resetInitStateForTesting();

}  // namespace internal
}  // namespace VLR

#endif
