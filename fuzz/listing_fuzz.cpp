// A whole listing, read both as LIST and as MLSD output, into the records
// the caller receives. The clock is the real one: only the year of a recent
// `ls` date depends on it, and no check here does.
#include <string>

#include "fuzz/harness.h"
#include "platform/ftpclient/listing.h"
#include "platform/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view listing = fuzz::Text(data, size);
    for (bool machineReadable : {false, true}) {
        for (const WIN32_FIND_DATAW& record : ftp::RecordsFromListing(listing, machineReadable)) {
            // The name fits the record with its terminator, and is a listed one.
            WString name;
            for (size_t i = 0; i < MAX_PATH && record.cFileName[i] != 0; ++i)
                name += record.cFileName[i];
            FUZZ_CHECK(!name.empty() && name.size() < MAX_PATH);
            std::string bytes = platform::Utf8FromWide(name);
            FUZZ_CHECK(listing.find(bytes) != std::string_view::npos);
            FUZZ_CHECK(bytes.find('/') == std::string::npos);
            bool folder = record.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY;
            FUZZ_CHECK(folder || record.dwFileAttributes == FILE_ATTRIBUTE_NORMAL);
            FUZZ_CHECK(!folder || (record.nFileSizeHigh == 0 && record.nFileSizeLow == 0));
        }
    }
    return 0;
}
