// What the fuzz targets share: the input as text, a check that stops the run
// with the broken condition named (libFuzzer then keeps the input), and the
// properties every parsed listing entry must have.
#ifndef FTPMAN_FUZZ_HARNESS_H
#define FTPMAN_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/portable/ftp_parse.h"

namespace fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : fuzz::Fail(#condition, __FILE__, __LINE__))

namespace fuzz {

// `entry` came from `line`: its name is a part of the line that can be
// requested and stored as one path component, and its time is a real one.
inline void CheckEntry(std::string_view line, const ftp::ListEntry& entry) {
    std::string_view name = entry.name;
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.size() < line.size());
    FUZZ_CHECK(line.find(name) != std::string_view::npos);
    FUZZ_CHECK(name.find_first_of(std::string_view("/\r\n\0", 4)) == std::string_view::npos);
    std::uint64_t ticks;
    FUZZ_CHECK(!entry.hasTime || ftp::TicksFromCivil(entry.time, &ticks));
}

}  // namespace fuzz

#endif
