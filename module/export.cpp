// The library's one export.
#include <new>

#include "module/ftp_man.h"
#include "platform/library.h"

extern "C" FTPMAN_EXPORT IFtpMan* CreateFtpManDllClass() {
    // Before any thread of the library can run.
    platform::KeepLibraryLoaded();
    return new (std::nothrow) CFtpMan;
}
