// Find records kept compactly: the names end to end in one buffer, the rest
// in a fixed part each, so that a record costs its name and 28 bytes.
#ifndef FTPMAN_FILESYSTEM_KEPT_RECORDS_H
#define FTPMAN_FILESYSTEM_KEPT_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/types.h"

class KeptRecords {
public:
    // Keeps what a walk reads of `record`. May throw std::bad_alloc.
    void Add(const WIN32_FIND_DATAW& record);
    std::size_t size() const { return fixed_.size(); }
    bool empty() const { return fixed_.empty(); }
    // Fills `record` with the one at `index`: name, attributes, size, time
    // and how much of the time was listed.
    void Fill(std::size_t index, WIN32_FIND_DATAW* record) const;
    WString Name(std::size_t index) const;
    bool IsFolder(std::size_t index) const;
    // The memory it holds, in bytes.
    std::size_t Bytes() const;

private:
    struct Fixed {
        std::uint32_t nameEnd;  // where its name ends in names_
        DWORD attributes;
        std::uint32_t sizeLow, sizeHigh;  // halves: no 8-byte alignment to pad for
        FILETIME lastWrite;
        TimePrecision precision;
    };
    std::size_t NameStart(std::size_t index) const {
        return index == 0 ? 0 : fixed_[index - 1].nameEnd;
    }

    std::vector<Fixed> fixed_;
    WString names_;
};

#endif
