// The user's locale: its short date format and dates written in a picture.
#ifndef FTPMAN_PLATFORM_LOCALE_H
#define FTPMAN_PLATFORM_LOCALE_H

#include "platform/types.h"

namespace platform {

// The standard short date format of the user's locale, in the picture
// language of dates ("yyyy", "MM", "dd", ...): the letters y, M and d appear
// in it only where the format names a year, a month or a day.
// False when the locale gives none.
bool GetShortDateFormat(WString* format);

// `date` written in `picture` ("yyyy" the year, "MM" the month, "dd" the day,
// all zero-padded); false and an empty text on failure.
bool FormatDate(const SYSTEMTIME& date, const WString& picture, WString* text);

}  // namespace platform

#endif
