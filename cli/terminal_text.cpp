#include "cli/terminal_text.h"

#include <cstdio>

#include "platform/strings.h"

namespace cli {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A byte that was not UTF-8 travels as a lone surrogate U+DC80..U+DCFF.
bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// Characters that reorder what follows them on the screen.
bool IsBidiControl(char16_t unit) {
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) ||
           unit == 0x200E || unit == 0x200F || unit == 0x061C;
}

std::string Escape(const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    return escaped;
}

}  // namespace

std::string EscapedUtf8(std::u16string_view text, std::string (*escape)(char16_t unit)) {
    std::string escaped;
    std::u16string plain;  // a run of units that go out as they are
    auto flush = [&] {
        escaped += platform::Utf8FromWide(plain);
        plain.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            plain += unit;  // a character beyond the first plane, whole
            plain += text[++i];
        } else if (std::string instead = escape(unit); !instead.empty()) {
            flush();
            escaped += instead;
        } else {
            plain += unit;
        }
    }
    flush();
    return escaped;
}

std::string TerminalSafe(std::u16string_view text) {
    return EscapedUtf8(text, [](char16_t unit) -> std::string {
        if (unit < 0x20 || unit == 0x7F) return Escape("\\x%02x", unit);
        if ((unit >= 0x80 && unit <= 0x9F) || IsBidiControl(unit)) return Escape("\\u%04x", unit);
        if (IsEscapedByte(unit)) return Escape("\\x%02x", unit - 0xDC00);
        if (unit == u'\\') return "\\\\";
        return "";
    });
}

std::string TerminalSafe(std::string_view utf8) {
    return TerminalSafe(platform::WideFromUtf8(std::string(utf8)));
}

}  // namespace cli
