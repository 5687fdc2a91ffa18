/*
 * Converts text between UTF-8 and UTF-16 units so that bytes which are not valid UTF-8 survive the
 * trip to wide text and back. WideFromUtf8 turns each byte it cannot decode into a lone low
 * surrogate, and Utf8FromWide turns that unit into the same byte again. The two mappings must
 * therefore change together.
 */
#include "platform/strings.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// A unit that stands for one byte that was not valid UTF-8.
bool IsEscapedByte(char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at `s[i]`, and its code point; 0 when
// the bytes there do not form one (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* out) {
    unsigned char b0 = static_cast<unsigned char>(s[i]);
    size_t length;
    char32_t c, minimum;
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Needs i below s.size(), which the caller's loop ensures. A sequence cut off by the end of
    // the text is refused here, before the loop could read past the view.
    if (s.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule out every bad form: E0 80 AF decodes to 0x2F, below the
    // minimum 0x800, and F4 90 80 80 to 0x110000.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *out = c;
    return length;
}

}  // namespace

std::string Utf8FromWide(std::basic_string_view<WCHAR> wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t unit = static_cast<std::make_unsigned_t<WCHAR>>(wide[i]);
        // Pairs are tried first and consume both units; otherwise a low half in DC80-DCFF would be
        // taken for an escaped byte on the next turn.
        if (IsHighSurrogate(unit) && i + 1 < wide.size() &&
            IsLowSurrogate(static_cast<std::make_unsigned_t<WCHAR>>(wide[i + 1]))) {
            char32_t low = static_cast<std::make_unsigned_t<WCHAR>>(wide[++i]);
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsEscapedByte(unit)) {
            out += char(unit - 0xDC00);
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            // Other lone surrogates have no byte to return to, so this direction loses them.
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

WString WideFromUtf8(std::string_view utf8) {
    WString out;
    // Enough for any input: no sequence yields more units than it has bytes.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c;
        size_t length = DecodeUtf8(utf8, i, &c);
        if (length == 0) {
            // Only one byte is skipped, so decoding resumes at the very next one: E2 82 41 becomes
            // DCE2, DC82, 'A'. ASCII bytes always decode, so the unit is never below DC80.
            out += WCHAR(0xDC00 + static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += WCHAR(0xD800 + (c >> 10));
            out += WCHAR(0xDC00 + (c & 0x3FF));
        } else {
            out += WCHAR(c);
        }
    }
    return out;
}

}  // namespace platform
