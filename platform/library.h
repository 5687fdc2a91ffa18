// The library's own code, kept mapped for as long as the process runs: a job
// thread posts its final notification and then still runs library code, and a
// connect thread given up by Connect may run on, while the host unloads the
// library from its handler of that notification.
#ifndef FTPMAN_PLATFORM_LIBRARY_H
#define FTPMAN_PLATFORM_LIBRARY_H

namespace platform {

// Pins the library in memory; the first call does it, the others nothing.
void KeepLibraryLoaded() noexcept;

}  // namespace platform

#endif
