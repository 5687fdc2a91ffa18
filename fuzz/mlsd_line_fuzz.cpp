// One MLSD line: facts, one space, the name.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line = fuzz::Text(data, size);
    ftp::ListEntry entry;
    if (!ftp::ParseMlsdLine(line, &entry)) return 0;
    fuzz::CheckEntry(line, entry);
    // Everything after the first space is the name, spaces and semicolons too.
    FUZZ_CHECK(line.substr(line.find(' ') + 1) == entry.name);
    return 0;
}
