// The host text of a job as the internet client takes it apart.
#ifndef FTPMAN_PLATFORM_WIN32_HOST_TEXT_H
#define FTPMAN_PLATFORM_WIN32_HOST_TEXT_H

#include "platform/internet.h"

namespace platform {

// "name", "name:port", "[v6]", "[v6]:port", or an IPv6 address without
// brackets (more than one colon); port 21 without one. False for an empty
// name or a port that is not a number from 1 to 65535.
bool SplitHostText(const WString& text, WString* name, INTERNET_PORT* port);

}  // namespace platform

#endif
