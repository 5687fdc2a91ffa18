/*
 * Packs find records into two buffers and rebuilds them on request; a name starts where the
 * previous record's name ends, so both buffers must stay in step.
 */
#include "filesystem/kept_records.h"

#include <algorithm>

void KeptRecords::Add(const WIN32_FIND_DATAW& record) {
    const std::size_t length = std::find(record.cFileName, record.cFileName + MAX_PATH, WCHAR(0)) -
                               record.cFileName;
    names_.append(record.cFileName, length);
    try {
        const std::uint64_t size = FileSizeOf(record);
        // Names "ab" and "cde" give nameEnd 2 and 5: the second starts at 2 and is 3 long.
        fixed_.push_back({std::uint32_t(names_.size()), record.dwFileAttributes,
                          std::uint32_t(size), std::uint32_t(size >> 32), record.ftLastWriteTime,
                          ListedTimePrecision(record)});
    } catch (...) {
        // Takes the appended name off again; otherwise the next record's name would begin with it.
        names_.resize(names_.size() - length);
        throw;
    }
}

void KeptRecords::Fill(std::size_t index, WIN32_FIND_DATAW* record) const {
    const Fixed& kept = fixed_[index];
    const std::size_t start = NameStart(index);
    // A name that filled the whole array without a null loses its last character to the
    // terminator.
    const std::size_t length = std::min<std::size_t>(kept.nameEnd - start, MAX_PATH - 1);
    std::copy_n(names_.data() + start, length, record->cFileName);
    record->cFileName[length] = 0;
    record->dwFileAttributes = kept.attributes;
    SetFileSize(record, std::uint64_t(kept.sizeHigh) << 32 | kept.sizeLow);
    record->ftLastWriteTime = kept.lastWrite;
    SetListedTimePrecision(record, kept.precision);
}

WString KeptRecords::Name(std::size_t index) const {
    const std::size_t start = NameStart(index);
    return names_.substr(start, fixed_[index].nameEnd - start);
}

bool KeptRecords::IsFolder(std::size_t index) const {
    return (fixed_[index].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::size_t KeptRecords::Bytes() const {
    // Capacity, not size: room reserved but unused is held too.
    return fixed_.capacity() * sizeof(Fixed) + names_.capacity() * sizeof(WCHAR);
}
