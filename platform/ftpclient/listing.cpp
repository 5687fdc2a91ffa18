#include "platform/ftpclient/listing.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/ftpclient/control.h"
#include "platform/portable/ftp_parse.h"
#include "platform/strings.h"

namespace ftp {
namespace {

CivilTime LocalNow() {
    SYSTEMTIME now{};
    platform::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

FILETIME RecordTime(const ListEntry& entry, bool utc) {
    std::uint64_t ticks = 0;
    if (!entry.hasTime || !TicksFromCivil(entry.time, &ticks)) return FILETIME{0, 0};
    FILETIME time = U64ToFileTime(ticks);
    FILETIME local = time;
    if (utc && !platform::FileTimeToLocalFileTime(time, &local)) return FILETIME{0, 0};
    return local;
}

bool MakeRecord(const ListEntry& entry, bool utc, WIN32_FIND_DATAW* record) {
    WString name = platform::WideFromUtf8(entry.name);
    if (name.size() >= MAX_PATH) return false;
    *record = WIN32_FIND_DATAW{};
    bool folder = entry.kind == EntryKind::Folder;
    record->dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    std::uint64_t size = folder ? 0 : entry.size;
    record->nFileSizeHigh = DWORD(size >> 32);
    record->nFileSizeLow = DWORD(size);
    record->ftLastWriteTime = RecordTime(entry, utc);
    std::copy(name.begin(), name.end(), record->cFileName);
    record->cFileName[name.size()] = 0;
    return true;
}

}  // namespace

std::vector<WIN32_FIND_DATAW> RecordsFromListing(std::string_view listing, bool machineReadable) {
    std::vector<WIN32_FIND_DATAW> records;
    CivilTime now = LocalNow();
    while (!listing.empty()) {
        std::string_view line = TakeLine(&listing);
        if (line.size() > kMaxLineBytes) continue;
        ListEntry entry;
        bool parsed = machineReadable ? ParseMlsdLine(line, &entry) : ParseListLine(line, now, &entry);
        WIN32_FIND_DATAW record;
        if (parsed && MakeRecord(entry, machineReadable, &record)) records.push_back(record);
    }
    return records;
}

}  // namespace ftp
