// The C library's date formats in the picture language of dates.
#ifndef FTPMAN_PLATFORM_POSIX_DATE_FORMAT_H
#define FTPMAN_PLATFORM_POSIX_DATE_FORMAT_H

#include "platform/types.h"

namespace platform {

// Translates a strftime-style `format` ("%d.%m.%Y") into a picture
// ("dd.MM.yyyy"). Conversions that name no year, month or day are dropped, and
// so are the letters y, M and d of literal text, so that in the picture those
// letters stand only for what the format's conversions name.
WString PictureFromDateFormat(const WString& format);

}  // namespace platform

#endif
