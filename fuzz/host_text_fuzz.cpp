// The host text with its optional port.
#include <string>

#include "fuzz/harness.h"
#include "platform/host_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::Text(data, size);
    std::string name;
    std::uint16_t port = 0;
    if (!ftp::ParseHostText(text, &name, &port)) return 0;
    FUZZ_CHECK(!name.empty() && port >= 1);
    FUZZ_CHECK(text.find(name) != std::string_view::npos);
    if (text.find(':') == std::string_view::npos && text.front() != '[')
        FUZZ_CHECK(name == text && port == platform::kDefaultFtpPort);
    // Written back in its canonical form, the host reads the same again.
    if (name.find_first_of("[]") != std::string::npos) return 0;
    bool v6 = name.find(':') != std::string::npos;
    std::string canonical = (v6 ? "[" + name + "]" : name) + ":" + std::to_string(port);
    std::string again;
    std::uint16_t againPort = 0;
    FUZZ_CHECK(ftp::ParseHostText(canonical, &again, &againPort));
    FUZZ_CHECK(again == name && againPort == port);
    return 0;
}
