#include "platform/library.h"

namespace platform {

// The link pins the shared object already (-z nodelete): dlclose leaves it mapped.
void KeepLibraryLoaded() noexcept {}

}  // namespace platform
