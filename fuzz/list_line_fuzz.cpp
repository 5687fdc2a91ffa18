// One LIST line, Unix or DOS form, read against two fixed clocks: an
// ordinary day, and the first day a file time can show, where the year
// before it is out of range.
#include "fuzz/harness.h"

namespace {

constexpr ftp::CivilTime kNows[] = {{2026, 3, 15, 10, 30, 0}, {1601, 1, 1, 0, 0, 0}};

// Whether `name` stands in `line` up to the line's end, or for a link up to
// a " -> " that leads to the target.
bool EndsLine(std::string_view line, bool link, std::string_view name) {
    for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        std::string_view rest = line.substr(at + name.size());
        if (rest.empty() || (link && rest.starts_with(" -> "))) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line = fuzz::Text(data, size);
    for (const ftp::CivilTime& now : kNows) {
        ftp::ListEntry entry;
        if (!ftp::ParseListLine(line, now, &entry)) continue;
        fuzz::CheckEntry(line, entry);
        FUZZ_CHECK(entry.hasTime);
        // The first character of the permissions, or of a DOS date.
        char type = line[line.find_first_not_of(" \t")];
        FUZZ_CHECK(EndsLine(line, type == 'l', entry.name));
        if (entry.kind == ftp::EntryKind::Folder)
            FUZZ_CHECK(type == 'd' || line.find("<DIR>") != std::string_view::npos);
    }
    return 0;
}
