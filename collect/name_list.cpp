/*
 * Appends each name's UTF-8 bytes to one array and its end offset to another, from which start and
 * length are worked out. Adding and removing keep the two arrays in step. Reads convert the bytes
 * back, so every access by index builds a new string.
 */
#include "collect/name_list.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "platform/strings.h"

void NameList::clear() {
    bytes_.clear();
    ends_.clear();
}

void NameList::push_back(std::basic_string_view<WCHAR> name) {
    const std::string utf8 = platform::Utf8FromWide(name);
    const std::size_t before = bytes_.size();
    try {
        // Ends are stored in 32 bits: a larger total would wrap and point into earlier names.
        if (bytes_.size() + utf8.size() > UINT32_MAX) throw std::bad_alloc();
        for (char byte : utf8) bytes_.push_back(byte);
        ends_.push_back(std::uint32_t(bytes_.size()));
    } catch (...) {
        // The next name must not take these bytes for its own.
        while (bytes_.size() > before) bytes_.pop_back();
        throw;
    }
}

// The list must hold a name, since the index of the last is taken from the size.
void NameList::pop_back() {
    const std::uint64_t start = Start(ends_.size() - 1);
    while (bytes_.size() > start) bytes_.pop_back();
    ends_.pop_back();
}

std::string NameList::Bytes(std::size_t index) const {
    // With ends 3 and 8, name 1 starts at 3 and is 5 bytes long.
    const std::size_t start = std::size_t(Start(index));
    std::string utf8(std::size_t(ends_[index]) - start, '\0');
    for (std::size_t i = 0; i < utf8.size(); ++i) utf8[i] = bytes_[start + i];
    return utf8;
}

WString NameList::operator[](std::size_t index) const {
    return platform::WideFromUtf8(Bytes(index));
}

bool NameList::Is(std::size_t index, std::basic_string_view<WCHAR> name) const {
    return Bytes(index) == platform::Utf8FromWide(name);
}

std::size_t NameList::CopyTo(std::size_t index, WCHAR* out, std::size_t room) const {
    const WString name = (*this)[index];
    const std::size_t length = std::min(name.size(), room);
    std::copy_n(name.data(), length, out);
    // No terminator is written, so the caller needs this count.
    return length;
}
