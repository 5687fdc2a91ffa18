/*
 * Turns the raw bytes of a directory listing into find records, however the bytes are split
 * between calls. Take cuts them into lines and carries an unfinished one over in partial_; each
 * line that parses goes through Keep to the back of entries_ and names_, and Next removes it from
 * the front. Finish must follow the last Take, or a final line without a line feed is lost. The
 * two queues must change together, since only the stored length separates one name from the next.
 */
#include "platform/ftpclient/listing.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/ftpclient/control.h"
#include "platform/strings.h"

namespace ftp {
namespace {

CivilTime LocalNow() {
    SYSTEMTIME now{};
    platform::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// 0 stands for no usable time: none was listed, or a conversion failed.
std::uint64_t LocalTicks(const ListEntry& entry, bool utc) {
    std::uint64_t ticks = 0;
    if (!entry.hasTime || !TicksFromCivil(entry.time, &ticks)) return 0;
    FILETIME local = U64ToFileTime(ticks);
    if (utc && !platform::FileTimeToLocalFileTime(U64ToFileTime(ticks), &local)) return 0;
    return FileTimeToU64(local);
}

::TimePrecision RecordPrecision(TimePrecision precision) {
    switch (precision) {
    case TimePrecision::Second: return ::TimePrecision::Second;
    case TimePrecision::Minute: return ::TimePrecision::Minute;
    case TimePrecision::Day: return ::TimePrecision::Day;
    }
    return ::TimePrecision::Second;
}

// A line's length without its CR; the LF is never part of it.
std::string_view WithoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

// The clock is read once, so the lines of one listing are all parsed against the same moment.
ListingRecords::ListingRecords(bool machineReadable)
    : machineReadable_(machineReadable), now_(LocalNow()) {}

bool ListingRecords::Take(std::string_view data) {
    while (!data.empty() && !Full()) {
        size_t end = data.find('\n');
        std::string_view piece = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        // Room for the line and its CR; a longer line is dropped as it comes.
        if (!overLong_ && partial_.size() + piece.size() > kMaxLineBytes + 1) {
            // While this is set, further pieces are dropped up to the next line feed, so partial_
            // stays bounded however long the line is.
            overLong_ = true;
            partial_.clear();
        }
        if (!overLong_) {
            if (end != std::string_view::npos && partial_.empty()) {
                TakeLine(piece);  // the usual case: a whole line in one receive
                continue;
            }
            partial_.append(piece);
        }
        // No line feed yet, so the piece waits in partial_. Given "ab" and then "c\nd", the first
        // call stores ab; the second parses abc and stores d.
        if (end == std::string_view::npos) break;
        if (!overLong_) TakeLine(partial_);
        partial_.clear();
        overLong_ = false;
    }
    return !Full();
}

void ListingRecords::Finish() {
    if (!overLong_ && !partial_.empty() && !Full()) TakeLine(partial_);
    partial_.clear();
    overLong_ = false;
    ended_ = true;
}

void ListingRecords::TakeLine(std::string_view line) {
    line = WithoutCarriageReturn(line);
    // Take lets one extra byte through for a CR; a line that used it for anything else is refused
    // here.
    if (line.size() > kMaxLineBytes) return;
    ListEntry entry;
    bool parsed =
        machineReadable_ ? ParseMlsdLine(line, &entry) : ParseListLine(line, now_, &entry);
    if (parsed) Keep(entry);
}

// An entry that ListedOwnEntry recognises is reported to the caller and not kept; any other line
// gives None, whether or not it parses.
OwnEntry ListingRecords::TakeStatLine(std::string_view line) {
    line = WithoutCarriageReturn(line);
    if (line.size() > kMaxLineBytes) return OwnEntry::None;
    if (OwnEntry own = ListedOwnEntry(line, now_); own != OwnEntry::None) return own;
    ListEntry entry;
    if (ParseListLine(line, now_, &entry)) Keep(entry);
    return OwnEntry::None;
}

void ListingRecords::Keep(const ListEntry& listed) {
    // A name that would not fit a record is left out rather than cut.
    if (platform::WideFromUtf8(listed.name).size() >= MAX_PATH) return;
    bool folder = listed.kind == EntryKind::Folder;
    entries_.push_back({folder ? 0 : listed.size, LocalTicks(listed, machineReadable_),
                        std::uint16_t(listed.name.size()), folder, listed.precision});
    names_.insert(names_.end(), listed.name.begin(), listed.name.end());
    // Next never lowers this, so the bound covers the whole listing, not just the entries still
    // queued.
    ++kept_;
}

bool ListingRecords::Next(WIN32_FIND_DATAW* record) {
    if (entries_.empty()) return false;
    const Entry entry = entries_.front();
    auto nameEnd = names_.begin() + entry.nameBytes;
    WString name = platform::WideFromUtf8(std::string(names_.begin(), nameEnd));
    // Erased only after the conversion, because erasing invalidates nameEnd. With ab and cde
    // queued, this removes two bytes and leaves cde in front.
    names_.erase(names_.begin(), nameEnd);
    entries_.pop_front();

    *record = WIN32_FIND_DATAW{};
    record->dwFileAttributes = entry.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    SetFileSize(record, entry.size);
    record->ftLastWriteTime = U64ToFileTime(entry.localTime);
    SetListedTimePrecision(record, RecordPrecision(entry.precision));
    std::copy(name.begin(), name.end(), record->cFileName);
    // Keep refused names of MAX_PATH units or more, so the terminator has room.
    record->cFileName[name.size()] = 0;
    return true;
}

}  // namespace ftp
