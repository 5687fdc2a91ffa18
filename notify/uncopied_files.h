// The files of a job that were not copied: counted by what became of them,
// and, while the host has asked for the job's tally, named with their paths,
// code and reason. A job may lose very many files: the count stays exact,
// but only the first MaxNamedUncopiedFiles are named.
#ifndef FTPMAN_NOTIFY_UNCOPIED_FILES_H
#define FTPMAN_NOTIFY_UNCOPIED_FILES_H

#include <cstdint>
#include <vector>

#include "platform/types.h"

// Why a file was not reached: the job ended before its turn, or it was a
// dry run, which fetches nothing.
inline constexpr WCHAR kNotReachedReason[] = WS("the job ended before this file's turn");
inline constexpr WCHAR kDryRunReason[] = WS("a dry run fetches nothing");

struct UncopiedRecord {
    std::uint32_t kind;  // Uncopied*
    ResultCode code;
    WString remotePath;
    WString localPath;
    WString reason;
};

class UncopiedFiles {
public:
    // Names the files added from now on, up to the bound; off, they are only
    // counted, and nothing is allocated.
    void SetNaming(bool naming) { naming_ = naming; }

    // One file of `kind`; may throw std::bad_alloc while naming.
    void Add(std::uint32_t kind, ResultCode code, const WString& remotePath,
             const WString& localPath, const WString& reason);
    // `count` files of `kind`, counted only.
    void AddUnnamed(std::uint32_t kind, std::uint32_t count);
    // Whether the next Add would name its file.
    bool NamesNext() const { return naming_ && named_.size() < MaxNamedUncopiedFiles; }

    std::uint32_t Count(std::uint32_t kind) const;
    std::uint32_t Total() const;
    const std::vector<UncopiedRecord>& Named() const { return named_; }
    std::uint32_t Unnamed() const { return Total() - std::uint32_t(named_.size()); }

private:
    static constexpr std::uint32_t kKinds = UncopiedNotReached + 1;
    bool naming_ = false;
    std::uint32_t counts_[kKinds] = {};
    std::vector<UncopiedRecord> named_;
};

#endif
