// Names kept end to end in blocks: no allocation per name, and nothing
// already kept is copied when the list grows.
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

    BlockArray<WCHAR> units_;
    BlockArray<std::uint64_t> ends_;  // where each name ends in units_
};

#endif
