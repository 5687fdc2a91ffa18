#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "platform/portable/calendar.h"
#include "platform/posix/date_format.h"
#include "platform/strings.h"

namespace platform {
namespace {

// The "C" locale's short date, for a user locale that cannot be loaded.
constexpr char kCDateFormat[] = "%m/%d/%y";

// The user's short date format as the C library writes it.
std::string UserDateFormat() {
    locale_t user = newlocale(LC_TIME_MASK, "", locale_t(0));
    if (user == locale_t(0)) return kCDateFormat;
    std::string format = nl_langinfo_l(D_FMT, user);
    freelocale(user);
    return format;
}

struct DateField {
    const WCHAR* token;
    WORD SYSTEMTIME::*value;
    unsigned digits;   // at least this many, zero-padded
    unsigned modulo;   // 0: the whole value
};

// Longest tokens first, so that "yyyy" is not read as two "yy".
constexpr DateField kDateFields[] = {
    {WS("yyyy"), &SYSTEMTIME::wYear, 4, 0}, {WS("yy"), &SYSTEMTIME::wYear, 2, 100},
    {WS("MM"), &SYSTEMTIME::wMonth, 2, 0},  {WS("M"), &SYSTEMTIME::wMonth, 1, 0},
    {WS("dd"), &SYSTEMTIME::wDay, 2, 0},    {WS("d"), &SYSTEMTIME::wDay, 1, 0},
};

void AppendNumber(unsigned value, unsigned digits, WString* text) {
    WString number;
    do {
        number.insert(number.begin(), WCHAR('0' + value % 10));
        value /= 10;
    } while (value != 0);
    if (number.size() < digits) number.insert(0, digits - number.size(), '0');
    *text += number;
}

}  // namespace

bool GetShortDateFormat(WString* format) {
    const std::string dateFormat = UserDateFormat();
    *format = PictureFromDateFormat(WideFromUtf8(dateFormat));
    return !dateFormat.empty();
}

bool FormatDate(const SYSTEMTIME& date, const WString& picture, WString* text) {
    text->clear();
    if (!IsValidDate(date.wYear, date.wMonth, date.wDay)) return false;
    for (WString::size_type i = 0; i < picture.size();) {
        const DateField* field = nullptr;
        for (const DateField& candidate : kDateFields) {
            if (picture.compare(i, std::char_traits<WCHAR>::length(candidate.token),
                                candidate.token) == 0) {
                field = &candidate;
                break;
            }
        }
        if (field == nullptr) {
            *text += picture[i++];
            continue;
        }
        unsigned value = date.*field->value;
        if (field->modulo != 0) value %= field->modulo;
        AppendNumber(value, field->digits, text);
        i += std::char_traits<WCHAR>::length(field->token);
    }
    return true;
}

}  // namespace platform
