// The lossless UTF-8 / UTF-16 conversion, both ways: the input as bytes, and
// as little-endian UTF-16 units.
#include <string>

#include "fuzz/harness.h"
#include "platform/strings.h"

namespace {

bool IsHigh(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Well-formed UTF-16: every surrogate in a high-low pair.
bool IsWellFormed(const WString& wide) {
    for (size_t i = 0; i < wide.size(); ++i) {
        unsigned unit = static_cast<std::uint16_t>(wide[i]);
        if (IsHigh(unit) && i + 1 < wide.size() && IsLow(static_cast<std::uint16_t>(wide[i + 1])))
            ++i;
        else if (IsHigh(unit) || IsLow(unit))
            return false;
    }
    return true;
}

// Any bytes come back exactly, and no byte makes more than one unit.
void CheckBytes(std::string_view bytes) {
    WString wide = platform::WideFromUtf8(bytes);
    FUZZ_CHECK(wide.size() <= bytes.size());
    FUZZ_CHECK(platform::Utf8FromWide(wide) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckBytes(fuzz::Text(data, size));

    WString wide;
    for (size_t i = 0; i + 1 < size; i += 2) wide += WCHAR(data[i] | (data[i + 1] << 8));
    std::string utf8 = platform::Utf8FromWide(wide);
    FUZZ_CHECK(utf8.size() <= 3 * wide.size());
    CheckBytes(utf8);
    // Text without lone surrogates is plain UTF-16 and survives the round trip.
    if (IsWellFormed(wide)) FUZZ_CHECK(platform::WideFromUtf8(utf8) == wide);
    return 0;
}
