// A server's listing, parsed line by line as its bytes arrive, kept
// compactly and handed out as find records.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_LISTING_H
#define FTPMAN_PLATFORM_FTPCLIENT_LISTING_H

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/portable/ftp_parse.h"
#include "platform/types.h"

namespace ftp {

// The most entries kept of one listing: one more than a walk accepts, so
// that the walk sees the listing was too large. The rest is not read.
constexpr std::size_t kMaxListingEntries = std::size_t(MaxEntriesPerListing) + 1;

// The entries of one listing (MLSD when `machineReadable`, else LIST), in
// the order listed. Per entry it keeps the name as listed and the fields a
// find record needs; a line longer than kMaxLineBytes, and a name that does
// not fit a record, are skipped, never cut. May throw std::bad_alloc.
class ListingRecords {
public:
    ListingRecords() : ListingRecords(false) {}
    explicit ListingRecords(bool machineReadable);

    // Takes the next bytes of the listing. False once kMaxListingEntries are
    // kept: nothing more is taken.
    bool Take(std::string_view data);
    // Takes the last line, which may have no line end: the listing has ended.
    void Finish();
    bool Full() const { return kept_ >= kMaxListingEntries; }
    // Whether no more entries can come: finished, or cut at the bound.
    bool Ended() const { return ended_ || Full(); }
    bool HasEntries() const { return !entries_.empty(); }
    // Whether any entry was kept, taken since or not.
    bool KeptAny() const { return kept_ > 0; }

    // The next entry as a record, and forgets it; false when none is left.
    // Times are local file times: a LIST time as it stands, an MLSD time
    // (UTC) shifted by the offset in force now; the record tells how much
    // of it the listing showed (ListedTimePrecision).
    bool Next(WIN32_FIND_DATAW* record);

private:
    struct Entry {
        std::uint64_t size;
        std::uint64_t localTime;  // FILETIME ticks; 0 when none was listed
        std::uint16_t nameBytes;  // the name's length in names_
        bool folder;
        TimePrecision precision;
    };

    void TakeLine(std::string_view line);
    void Keep(const ListEntry& listed);

    bool machineReadable_;
    CivilTime now_;  // local time, for `ls` dates without a year
    std::string partial_;  // the start of a line whose end has not arrived
    bool overLong_ = false;  // the current line is past kMaxLineBytes: dropped up to its end
    std::size_t kept_ = 0;
    bool ended_ = false;
    std::deque<Entry> entries_;
    std::deque<char> names_;  // the names end to end, as listed
};

}  // namespace ftp

#endif
