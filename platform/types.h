// The Windows data types the core is written in. On Windows they are the
// system's own; elsewhere this file defines them with the same layout.
#ifndef FTPMAN_PLATFORM_TYPES_H
#define FTPMAN_PLATFORM_TYPES_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "ftpman/ftpman.h"

#ifndef _WIN32
typedef std::uint32_t DWORD;
typedef std::uint16_t WORD;

// 100 ns intervals since 1 January 1601 UTC, split into two words.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

enum : DWORD {
    MAX_PATH = 260,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
};

// One entry of a listing.
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
#endif

// The core's string type, and its literals: WS("text").
typedef std::basic_string<WCHAR> WString;
#ifdef _WIN32
#define WS(text) L"" text
#else
#define WS(text) u"" text
#endif

// The local path separator: "\" on Windows, "/" elsewhere.
#ifdef _WIN32
#define LOCAL_SEPARATOR WS("\\")
#else
#define LOCAL_SEPARATOR WS("/")
#endif

// What the clean-up of a local folder removes: the long-path prefix, wherever
// it stands, then the trailing characters of the set. Windows paths take
// neither "?" nor "*" in a name, and "\" is their separator; elsewhere all
// three are ordinary characters of a name, so only trailing "/" go (and no
// prefix is known), and the walk writes into the very folder that was checked.
#ifdef _WIN32
#define LOCAL_LONG_PATH_PREFIX WS("\\\\?\\")
#define LOCAL_TRAILING_CHARACTERS WS("/\\*?")
#else
#define LOCAL_LONG_PATH_PREFIX WS("")
#define LOCAL_TRAILING_CHARACTERS WS("/")
#endif

// A job's cancel flag, shared between the host's thread and the job: nonzero
// means stop.
typedef std::atomic<std::int32_t> CancelFlag;
// Whether `flag`, when there is one, asks to stop.
inline bool IsCancelled(const CancelFlag* flag) { return flag != nullptr && flag->load() != 0; }

// FILETIME as one unsigned 64-bit count, and back.
inline std::uint64_t FileTimeToU64(const FILETIME& time) {
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
inline FILETIME U64ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = DWORD(value);
    time.dwHighDateTime = DWORD(value >> 32);
    return time;
}

// A find record's file size as one unsigned 64-bit count, and back.
inline std::uint64_t FileSizeOf(const WIN32_FIND_DATAW& record) {
    return (std::uint64_t(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
}
inline void SetFileSize(WIN32_FIND_DATAW* record, std::uint64_t size) {
    record->nFileSizeHigh = DWORD(size >> 32);
    record->nFileSizeLow = DWORD(size);
}

// How much of a find record's last-write time its listing showed: all of
// it, or only its minute or its day (the rest reads zero). The POSIX client
// keeps it in dwReserved0; zero, all of it, is what a record says without.
enum class TimePrecision : std::uint8_t { Second = 0, Minute = 1, Day = 2 };
inline TimePrecision ListedTimePrecision(const WIN32_FIND_DATAW& record) {
    return record.dwReserved0 <= DWORD(TimePrecision::Day) ? TimePrecision(record.dwReserved0)
                                                           : TimePrecision::Second;
}
inline void SetListedTimePrecision(WIN32_FIND_DATAW* record, TimePrecision precision) {
    record->dwReserved0 = DWORD(precision);
}

// A find record's name up to its terminator, never past the end of its array.
inline WString FileNameOf(const WIN32_FIND_DATAW& record) {
    const WCHAR* name = record.cFileName;
    return WString(name, std::find(name, name + MAX_PATH, WCHAR(0)));
}

#endif
