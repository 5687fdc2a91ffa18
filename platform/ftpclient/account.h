// Where the password of an account comes from: the netrc file the job names,
// else the one FTPMAN_NETRC names, else ~/.netrc. Never the command line or
// the host text.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_ACCOUNT_H
#define FTPMAN_PLATFORM_FTPCLIENT_ACCOUNT_H

#include <string>
#include <string_view>

#include "platform/portable/netrc.h"
#include "platform/types.h"

namespace ftp {

// The password of `user` at `machine` in `netrcFile` (empty: FTPMAN_NETRC's,
// else ~/.netrc); ERROR_FTPMAN_NO_PASSWORD with the reason in `detail` when
// there is none. The file's text is wiped once read. `*clearText` as
// FindNetrcPassword gives it.
DWORD FindAccountPassword(std::string_view machine, std::string_view user,
                          const std::string& netrcFile, SecretText* password,
                          std::string* detail, bool* clearText = nullptr);

}  // namespace ftp

#endif
