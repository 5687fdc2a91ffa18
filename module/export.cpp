// The library's one export.
#include <new>

#include "module/ftp_man.h"

extern "C" FTPMAN_EXPORT IFtpMan* CreateFtpManDllClass() {
    return new (std::nothrow) CFtpMan;
}
