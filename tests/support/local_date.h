// Today's date as the process's time zone (TZ) has it.
#ifndef FTPMAN_TESTS_SUPPORT_LOCAL_DATE_H
#define FTPMAN_TESTS_SUPPORT_LOCAL_DATE_H

#include <ctime>
#include <string>

// The local time now, formatted by strftime with `format` ("%Y%m%d").
inline std::string LocalDateNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

#endif
