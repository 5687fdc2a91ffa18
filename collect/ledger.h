// The ledger of a job: which versions of which files were placed before, so
// that each is fetched once. Its file is the host's (JobSettings::ledgerFile);
// in memory only a fingerprint of each record's (remote path, listed size,
// listed time) is kept (not the host: a device that changes its address is
// the same device), 16 bytes in a table at most three quarters
// full, so a million records take some 32 MiB, not their text.
#ifndef FTPMAN_COLLECT_LEDGER_H
#define FTPMAN_COLLECT_LEDGER_H

#include <cstdint>
#include <vector>

#include "collect/ledger_record.h"
#include "platform/record_file.h"
#include "platform/types.h"

// A set of 128-bit fingerprints, open addressing; all zeros marks a free
// slot (a fingerprint that comes out so is moved off it).
class FingerprintSet {
public:
    struct Print {
        std::uint64_t high = 0, low = 0;
        bool operator==(const Print& other) const {
            return high == other.high && low == other.low;
        }
    };
    static Print Of(const WString& remote, std::uint64_t size, std::uint64_t time);

    // Room for `count` prints without growing: a growth holds the old table
    // and the new one at once.
    void Reserve(std::size_t count);
    void Insert(const Print& print);
    bool Contains(const Print& print) const;
    std::size_t size() const { return count_; }
    void clear();

private:
    void Grow(std::size_t slots);
    std::vector<Print> slots_;
    std::size_t count_ = 0;
};

class Ledger {
public:
    // Reads the records of `path` (every line but those that are no record:
    // a torn last one) and, `forAppending`, opens it for appending (made
    // where missing); `host` goes into the records written. 0, or the
    // system's error number.
    std::uint32_t Open(const WString& path, const WString& host, bool forAppending);
    // Whether records are written.
    bool On() const { return appender_.IsOpen(); }
    std::size_t Records() const { return known_.size(); }

    // Whether the file was placed before at this listed size and time.
    bool Knows(const WString& remotePath, std::uint64_t size, std::uint64_t time) const;

    // Records a placement (with the algorithm and the hash it was verified
    // by; empty where by its size alone), or a removal after one, durably.
    // 0, or the system's error number.
    std::uint32_t Placed(const WString& remotePath, std::uint64_t size, std::uint64_t time,
                         const WString& localPath, const WString& algorithm = WString(),
                         const WString& hash = WString());
    std::uint32_t Removed(const WString& remotePath, std::uint64_t size, std::uint64_t time,
                          const WString& localPath);

private:
    std::uint32_t Append(LedgerRecord::Event event, const WString& remotePath,
                         std::uint64_t size, std::uint64_t time, const WString& localPath,
                         const WString& algorithm, const WString& hash);

    WString host_;
    FingerprintSet known_;
    platform::RecordAppender appender_;
};

#endif
