#include "collect/name_list.h"

#include <algorithm>

void NameList::clear() {
    units_.clear();
    ends_.clear();
}

void NameList::push_back(std::basic_string_view<WCHAR> name) {
    const std::size_t before = units_.size();
    try {
        for (WCHAR unit : name) units_.push_back(unit);
        ends_.push_back(units_.size());
    } catch (...) {
        // The next name must not take these units for its own.
        while (units_.size() > before) units_.pop_back();
        throw;
    }
}

void NameList::pop_back() {
    const std::uint64_t start = Start(ends_.size() - 1);
    while (units_.size() > start) units_.pop_back();
    ends_.pop_back();
}

WString NameList::operator[](std::size_t index) const {
    WString name(std::size_t(ends_[index] - Start(index)), WCHAR(0));
    CopyTo(index, name.data(), name.size());
    return name;
}

bool NameList::Is(std::size_t index, std::basic_string_view<WCHAR> name) const {
    const std::size_t start = std::size_t(Start(index));
    if (std::size_t(ends_[index]) - start != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (units_[start + i] != name[i]) return false;
    return true;
}

std::size_t NameList::CopyTo(std::size_t index, WCHAR* out, std::size_t room) const {
    const std::size_t start = std::size_t(Start(index));
    const std::size_t length = std::min<std::size_t>(std::size_t(ends_[index]) - start, room);
    for (std::size_t i = 0; i < length; ++i) out[i] = units_[start + i];
    return length;
}
