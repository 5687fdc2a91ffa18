// Which names a local file system can hold, written once for both builds so
// that each rule set is tested on either.
#ifndef FTPMAN_PLATFORM_PORTABLE_LOCAL_NAMES_H
#define FTPMAN_PLATFORM_PORTABLE_LOCAL_NAMES_H

#include "platform/types.h"

namespace platform {

enum class NameRules { Posix, Windows };

// The rules of the file system this build writes to.
#ifdef _WIN32
constexpr NameRules kLocalNameRules = NameRules::Windows;
#else
constexpr NameRules kLocalNameRules = NameRules::Posix;
#endif

// Why a file or folder called `name` cannot stand in a local folder under
// `rules`, in words; empty when it can. POSIX refuses only "", "." and
// "..", and a name holding "/" or NUL; Windows also < > : " \ | ? *, the
// control characters, a trailing dot or space and the device names (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or without an extension).
WString LocalNameProblem(const WString& name, NameRules rules = kLocalNameRules);

}  // namespace platform

#endif
