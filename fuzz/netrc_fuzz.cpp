// The netrc parser: any text, and a password written into an entry of its
// own reads back exactly.
#include <string>

#include "fuzz/harness.h"
#include "platform/portable/netrc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::Text(data, size);
    ftp::SecretText password;
    ftp::FindNetrcPassword(text, "host.test", "alice", &password);
    ftp::FindNetrcPassword(text, "", "", &password);

    // The input as a password: written as a token, it comes back unchanged.
    std::string netrc = "machine host.test login alice password ";
    ftp::AppendNetrcToken(text, &netrc);
    netrc += "\n";
    ftp::SecretText back;
    FUZZ_CHECK(ftp::FindNetrcPassword(netrc, "HOST.test", "alice", &back));
    FUZZ_CHECK(back.text == text);
    return 0;
}
