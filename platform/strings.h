// Text conversion where the core meets the operating system or the network.
#ifndef FTPMAN_PLATFORM_STRINGS_H
#define FTPMAN_PLATFORM_STRINGS_H

#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

// UTF-16 to UTF-8. A unit U+DC80..U+DCFF standing alone is written back as
// the single byte it stands for (see WideFromUtf8); any other lone surrogate
// becomes U+FFFD.
std::string Utf8FromWide(std::basic_string_view<WCHAR> wide);

// UTF-8 to UTF-16, lossless: each byte that is not part of a valid UTF-8
// sequence becomes the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), so the
// round trip gives back exactly the bytes that came in.
WString WideFromUtf8(std::string_view utf8);

}  // namespace platform

#endif
