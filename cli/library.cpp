/*
 * Tries the library's possible places in a fixed order and resolves its factory function.
 * Candidates lists the paths, and LoadLibrary takes the first that both loads and has the symbol,
 * gathering a reason for each failure on the way. Success shows as a non-null create with an empty
 * error.
 */
#include "cli/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace cli {
namespace {

// The folder of the running program, with a trailing "/"; empty when unknown.
std::string ProgramFolder() {
    std::string path(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path without telling and adds no ending zero, so a result that fills
    // the buffer counts as unknown.
    if (length <= 0 || size_t(length) >= path.size()) return "";
    path.resize(length);
    // Keeps the slash: /usr/bin/ftpman gives /usr/bin/.
    return path.substr(0, path.rfind('/') + 1);
}

std::vector<std::string> Candidates() {
    // A chosen library is the only candidate, so a wrong path fails instead of falling back to
    // another copy. An empty variable counts as unset.
    if (const char* chosen = std::getenv("FTPMAN_LIBRARY"); chosen && *chosen) return {chosen};
    std::vector<std::string> paths;
    if (std::string folder = ProgramFolder(); !folder.empty()) {
        paths.push_back(folder + FTPMAN_LIBRARY_NAME);
        paths.push_back(folder + FTPMAN_LIBDIR_FROM_BINDIR "/" FTPMAN_LIBRARY_NAME);
    }
    // A name without a slash makes dlopen search the system's library path.
    paths.push_back(FTPMAN_LIBRARY_NAME);
    return paths;
}

}  // namespace

Library LoadLibrary() {
    Library library;
    for (const std::string& path : Candidates()) {
        // Never closed: a job that outlived a failed Cancel still runs its code.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            library.error += std::string("\n  ") + dlerror();
            continue;
        }
        if (void* symbol = dlsym(handle, "CreateFtpManDllClass")) {
            library.create = reinterpret_cast<CreateFtpManDllClassFn>(symbol);
            // Drops the reasons of candidates that failed before this one.
            library.error.clear();
            return library;
        }
        // Nothing from this handle was kept, so it can be closed before the next candidate is
        // tried.
        dlclose(handle);
        library.error += "\n  " + path + ": no CreateFtpManDllClass";
    }
    library.error = "cannot load the ftpman library:" + library.error;
    return library;
}

}  // namespace cli
