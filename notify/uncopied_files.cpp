/*
 * Tallies a job's uncopied files by kind, with details for some of them.
 */
#include "notify/uncopied_files.h"

#include <numeric>

void UncopiedFiles::Add(std::uint32_t kind, ResultCode code, const WString& remotePath,
                        const WString& localPath, const WString& reason) {
    // Named before it is counted: if this throws, the count stays unchanged, and Total never falls
    // below the number of named files.
    if (NamesNext()) named_.push_back({kind, code, remotePath, localPath, reason});
    ++counts_[kind];
}

void UncopiedFiles::AddUnnamed(std::uint32_t kind, std::uint32_t count) { counts_[kind] += count; }

std::uint32_t UncopiedFiles::Count(std::uint32_t kind) const { return counts_[kind]; }

std::uint32_t UncopiedFiles::Total() const {
    return std::accumulate(std::begin(counts_), std::end(counts_), std::uint32_t(0));
}
