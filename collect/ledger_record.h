// One line of a ledger: a file placed, or a file removed from the server
// after it was placed. One JSON object a line, for people to read, written
// and read here alone (the command-line host lists and rewrites ledgers with
// the same code).
#ifndef FTPMAN_COLLECT_LEDGER_RECORD_H
#define FTPMAN_COLLECT_LEDGER_RECORD_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

struct LedgerRecord {
    enum class Event { Placed, Removed };
    Event event = Event::Placed;
    WString host;         // the job's host text
    WString remote;       // the remote path
    std::uint64_t size = 0;   // the listed size
    std::uint64_t time = 0;   // the listed last-write time, FILETIME ticks (UTC)
    WString local;        // where it was placed
    // The hash of the copy and its algorithm, where it was verified; empty
    // where it was not.
    WString hash, algorithm;
    std::uint64_t at = 0;  // when it was placed or removed, FILETIME ticks (UTC)
};

// {"event":"placed","host":..,"remote":..,"size":N,"time":"2026-02-14T12:00:00Z",
//  "local":..,"hash":null,"algorithm":null,"at":"..."}: names as UTF-8, a byte
// of a name that is not UTF-8 as \udc80 to \udcff, as the file report writes it.
std::string FormatLedgerLine(const LedgerRecord& record);

// The record a line holds; false for a line that is not one (a torn one).
bool ParseLedgerLine(std::string_view line, LedgerRecord* record);

// "2026-02-14T12:00:00Z", with the fraction of a second where there is one
// ("2026-02-14T12:00:00.5Z"); and back, false for text of another form.
std::string FormatLedgerTime(std::uint64_t ticks);
bool ParseLedgerTime(std::string_view text, std::uint64_t* ticks);

#endif
