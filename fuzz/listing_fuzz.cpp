// A whole listing, read both as LIST and as MLSD output, parsed as it would
// arrive: once in one piece and once in pieces whose sizes the input's first
// bytes choose. Both give the same records, each a listed name that fits.
// The clock is the real one: only the year of a recent `ls` date depends on
// it, and both readings see the same.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "platform/ftpclient/listing.h"
#include "platform/strings.h"

namespace {

// The records of `listing`, each as text: name, NUL, attributes, size, time.
// `pieces`: each byte the size of one piece less one, in turn; none: one piece.
std::vector<std::string> Parse(std::string_view listing, bool machineReadable,
                               std::string_view pieces) {
    ftp::ListingRecords records(machineReadable);
    for (size_t turn = 0; !listing.empty(); ++turn) {
        size_t size = listing.size();
        if (!pieces.empty())
            size = std::min(size, size_t(std::uint8_t(pieces[turn % pieces.size()])) + 1);
        records.Take(listing.substr(0, size));
        listing.remove_prefix(size);
    }
    records.Finish();
    std::vector<std::string> seen;
    WIN32_FIND_DATAW record;
    while (records.Next(&record)) {
        // The name fits the record with its terminator, and is a listed one.
        WString name;
        for (size_t i = 0; i < MAX_PATH && record.cFileName[i] != 0; ++i)
            name += record.cFileName[i];
        FUZZ_CHECK(!name.empty() && name.size() < MAX_PATH);
        std::string bytes = platform::Utf8FromWide(name);
        FUZZ_CHECK(bytes.find('/') == std::string::npos);
        bool folder = record.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY;
        FUZZ_CHECK(folder || record.dwFileAttributes == FILE_ATTRIBUTE_NORMAL);
        FUZZ_CHECK(!folder || (record.nFileSizeHigh == 0 && record.nFileSizeLow == 0));
        seen.push_back(bytes + '\0' + std::to_string(record.dwFileAttributes) + ' ' +
                       std::to_string(record.nFileSizeLow) + ' ' +
                       std::to_string(FileTimeToU64(record.ftLastWriteTime)));
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Text(data, size);
    std::string_view pieces = input.substr(0, std::min<size_t>(4, input.size()));
    for (bool machineReadable : {false, true}) {
        std::vector<std::string> whole = Parse(input, machineReadable, {});
        for (const std::string& entry : whole)
            FUZZ_CHECK(input.find(entry.substr(0, entry.find('\0'))) != std::string_view::npos);
        if (!pieces.empty()) FUZZ_CHECK(Parse(input, machineReadable, pieces) == whole);
    }
    return 0;
}
