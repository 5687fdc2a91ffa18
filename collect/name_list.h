// Names kept end to end in blocks: no allocation per name, and nothing
// already kept is copied when the list grows. They are kept in UTF-8, which
// the platform's conversion takes back unchanged: most names cost a byte a
// character, not two.
#ifndef FTPMAN_COLLECT_NAME_LIST_H
#define FTPMAN_COLLECT_NAME_LIST_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "collect/block_array.h"
#include "platform/types.h"

class NameList {
public:
    void clear();
    void push_back(std::basic_string_view<WCHAR> name);
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    WString operator[](std::size_t index) const;
    // Whether the name at `index` is `name`.
    bool Is(std::size_t index, std::basic_string_view<WCHAR> name) const;
    // Copies at most `room` units of the name into `out`; returns how many.
    std::size_t CopyTo(std::size_t index, WCHAR* out, std::size_t room) const;
    void pop_back();

private:
    std::uint64_t Start(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }
    std::string Bytes(std::size_t index) const;

    BlockArray<char> bytes_;
    // Where each name ends in bytes_: a list holds less than 4 GiB, as the
    // bounds of a walk keep it.
    BlockArray<std::uint32_t> ends_;
};

#endif
