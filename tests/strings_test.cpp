// UTF-8 and UTF-16 conversion: exact for valid text, lossless for bytes
// that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/strings.h"

namespace {

TEST(Strings, ValidTextConvertsBothWays) {
    // ASCII, two-, three- and four-byte sequences (a surrogate pair in UTF-16).
    const std::string utf8 = "a \xc3\xa4 \xe6\x97\xa5 \xf0\x9f\x93\xb7";
    const WString wide = WS("a ") + WString(1, WCHAR(0xE4)) + WS(" ") + WString(1, WCHAR(0x65E5)) +
                         WS(" ") + WString{WCHAR(0xD83D), WCHAR(0xDCF7)};
    EXPECT_EQ(platform::WideFromUtf8(utf8), wide);
    EXPECT_EQ(platform::Utf8FromWide(wide), utf8);
}

TEST(Strings, InvalidBytesRoundTripExactly) {
    const std::string cases[] = {
        "caf\xe9.txt",             // Latin-1
        "\xc3",                    // cut sequence at the end
        "\xe6\x97",                // cut three-byte sequence
        "\xc0\xaf",                // overlong "/"
        "\xed\xa0\x80",            // encoded surrogate
        "\xf4\x90\x80\x80",        // above U+10FFFF
        "\xff\xfe mixed \xc3\xa4", // stray bytes beside valid text
        std::string("nul\0inside", 10),
    };
    for (const std::string& bytes : cases) {
        WString wide = platform::WideFromUtf8(bytes);
        EXPECT_EQ(platform::Utf8FromWide(wide), bytes) << bytes;
    }
    EXPECT_EQ(platform::WideFromUtf8("\xe9"), WString(1, WCHAR(0xDCE9)));
}

TEST(Strings, OtherLoneSurrogatesBecomeReplacement) {
    const std::string replacement = "\xef\xbf\xbd";
    EXPECT_EQ(platform::Utf8FromWide(WString(1, WCHAR(0xD800))), replacement);
    EXPECT_EQ(platform::Utf8FromWide(WString(1, WCHAR(0xDC41))), replacement);  // below the byte range
    EXPECT_EQ(platform::Utf8FromWide(WString{WCHAR(0xDBFF), WCHAR('x')}), replacement + "x");
}

}  // namespace
