/*
 * Builds the picture in one pass from left to right: literal text is copied less the picture
 * letters, and each conversion, stripped of its modifiers, is looked up in a switch.
 */
#include "platform/posix/date_format.h"

namespace platform {
namespace {

bool IsPictureLetter(WCHAR c) {
    return c == 'y' || c == 'M' || c == 'd';
}

// strftime's flags and field width, which change padding only.
bool IsFlagOrWidth(WCHAR c) {
    return c == '_' || c == '-' || c == '0' || c == '^' || c == '#' || (c >= '1' && c <= '9');
}

// The picture of one conversion; empty for those that name no date part.
const WCHAR* PictureOfConversion(WCHAR conversion) {
    switch (conversion) {
        case 'Y': case 'G': return WS("yyyy");
        case 'y': case 'g': case 'C': return WS("yy");
        case 'm': return WS("MM");
        case 'b': case 'B': case 'h': return WS("MMM");
        case 'd': return WS("dd");
        case 'e': return WS("d");
        case 'D': return WS("MM/dd/yy");
        case 'F': return WS("yyyy-MM-dd");
        case '%': return WS("%");
        default: return WS("");
    }
}

}  // namespace

WString PictureFromDateFormat(const WString& format) {
    WString picture;
    for (WString::size_type i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            // "%d de %B" becomes "dd e MMM": the literal d would otherwise read as a day.
            if (!IsPictureLetter(format[i])) picture += format[i];
            continue;
        }
        // Steps over flags, width and the E or O modifier to the conversion letter, so "%-d/%Em"
        // gives "dd/MM".
        ++i;
        while (i < format.size() && IsFlagOrWidth(format[i])) ++i;
        while (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
        // A format that ends inside a conversion keeps the picture built so far.
        if (i == format.size()) break;
        picture += PictureOfConversion(format[i]);
    }
    return picture;
}

}  // namespace platform
