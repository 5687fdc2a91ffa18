// The text of a 229 or 227 reply, read by both passive-mode parsers.
#include <string>

#include "fuzz/harness.h"

namespace {

bool Contains(std::string_view text, unsigned number) {
    return text.find(std::to_string(number)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::Text(data, size);
    std::uint16_t port = 0;
    if (ftp::ParseEpsvReply(text, &port)) {
        FUZZ_CHECK(port >= 1);
        FUZZ_CHECK(Contains(text, port));
        FUZZ_CHECK(text.find('(') < text.rfind(')'));
    }
    port = 0;
    if (ftp::ParsePasvReply(text, &port)) {
        // The two port numbers of "h1,h2,h3,h4,p1,p2" stand in the text.
        FUZZ_CHECK(port >= 1);
        FUZZ_CHECK(Contains(text, unsigned(port) >> 8) && Contains(text, unsigned(port) & 255));
    }
    return 0;
}
