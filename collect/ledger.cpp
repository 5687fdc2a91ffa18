#include "collect/ledger.h"

#include "platform/clock.h"
#include "platform/files.h"

namespace {

// Two independent 64-bit hashes of the same bytes.
struct TwoHashes {
    std::uint64_t a = 0xcbf29ce484222325ull;  // FNV-1a
    std::uint64_t b = 0x9e3779b97f4a7c15ull;
    void Add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t byte = std::uint8_t(value >> (8 * i));
            a = (a ^ byte) * 0x100000001b3ull;
            b = (b ^ byte) * 0xff51afd7ed558ccdull;
            b ^= b >> 29;
        }
    }
    void Add(const WString& text) {
        for (WCHAR unit : text) {
            a = (a ^ (unit & 0xff)) * 0x100000001b3ull;
            a = (a ^ (unit >> 8)) * 0x100000001b3ull;
            b = (b ^ unit) * 0xc4ceb9fe1a85ec53ull;
            b ^= b >> 31;
        }
        Add(std::uint64_t(text.size()));  // "ab"+"c" is not "a"+"bc"
    }
    static std::uint64_t Mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        return x ^ (x >> 33);
    }
};

constexpr std::size_t kFirstSlots = 1024;
// A record's line takes some 200 bytes (more with long paths): the table is
// made for the records a ledger of its size holds, so that reading it
// seldom grows the table.
constexpr std::uint64_t kBytesPerRecord = 200;

}  // namespace

FingerprintSet::Print FingerprintSet::Of(const WString& remote, std::uint64_t size,
                                         std::uint64_t time) {
    TwoHashes hashes;
    hashes.Add(remote);
    hashes.Add(size);
    hashes.Add(time);
    Print print{TwoHashes::Mix(hashes.a), TwoHashes::Mix(hashes.b)};
    if (print.high == 0 && print.low == 0) print.low = 1;
    return print;
}

void FingerprintSet::clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
}

void FingerprintSet::Reserve(std::size_t count) {
    std::size_t slots = slots_.empty() ? kFirstSlots : slots_.size();
    while (count * 4 > slots * 3) slots *= 2;
    if (slots != slots_.size()) Grow(slots);
}

void FingerprintSet::Grow(std::size_t slots) {
    std::vector<Print> old;
    old.swap(slots_);
    slots_.assign(slots, Print{});
    count_ = 0;
    for (const Print& print : old)
        if (print.high != 0 || print.low != 0) Insert(print);
}

void FingerprintSet::Insert(const Print& print) {
    if ((count_ + 1) * 4 > slots_.size() * 3)
        Grow(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::size_t(print.high) & mask;; at = (at + 1) & mask) {
        Print& slot = slots_[at];
        if (slot == print) return;
        if (slot.high == 0 && slot.low == 0) {
            slot = print;
            ++count_;
            return;
        }
    }
}

bool FingerprintSet::Contains(const Print& print) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::size_t(print.high) & mask;; at = (at + 1) & mask) {
        const Print& slot = slots_[at];
        if (slot == print) return true;
        if (slot.high == 0 && slot.low == 0) return false;
    }
}

std::uint32_t Ledger::Open(const WString& path, const WString& host, bool forAppending) {
    host_ = host;
    known_.clear();
    std::uint64_t bytes = 0;
    if (platform::GetFileSize(path, &bytes)) known_.Reserve(std::size_t(bytes / kBytesPerRecord));
    LedgerRecord record;
    const std::uint32_t error = platform::ReadRecordLines(path, [&](std::string_view line) {
        if (ParseLedgerLine(line, &record) && record.event == LedgerRecord::Event::Placed)
            known_.Insert(FingerprintSet::Of(record.remote, record.size, record.time));
    });
    if (error != 0 || !forAppending) return error;
    return appender_.Open(path);
}

bool Ledger::Knows(const WString& remotePath, std::uint64_t size, std::uint64_t time) const {
    return known_.Contains(FingerprintSet::Of(remotePath, size, time));
}

std::uint32_t Ledger::Append(LedgerRecord::Event event, const WString& remotePath,
                             std::uint64_t size, std::uint64_t time, const WString& localPath,
                             const WString& algorithm, const WString& hash) {
    LedgerRecord record;
    record.event = event;
    record.host = host_;
    record.remote = remotePath;
    record.size = size;
    record.time = time;
    record.local = localPath;
    record.algorithm = algorithm;
    record.hash = hash;
    record.at = FileTimeToU64(platform::UtcNow());
    const std::uint32_t error = appender_.Append(FormatLedgerLine(record));
    if (error == 0 && event == LedgerRecord::Event::Placed)
        known_.Insert(FingerprintSet::Of(remotePath, size, time));
    return error;
}

std::uint32_t Ledger::Placed(const WString& remotePath, std::uint64_t size, std::uint64_t time,
                             const WString& localPath, const WString& algorithm,
                             const WString& hash) {
    return Append(LedgerRecord::Event::Placed, remotePath, size, time, localPath, algorithm, hash);
}

std::uint32_t Ledger::Removed(const WString& remotePath, std::uint64_t size, std::uint64_t time,
                              const WString& localPath) {
    return Append(LedgerRecord::Event::Removed, remotePath, size, time, localPath, WString(),
                  WString());
}
