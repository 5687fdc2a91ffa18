/*
 * Turns a written SHA-256 fingerprint into its 32 bytes and back. ParseFingerprint cuts off the
 * prefix and tries hex, then base64; the two cannot be confused, as hex needs at least 64
 * characters and base64 takes at most 44. A wrong length or a foreign character gives nullopt, not
 * a partial digest.
 */
#include "platform/portable/fingerprint.h"

namespace platform {
namespace {

constexpr std::string_view kPrefix = "SHA256:";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Fingerprint> FromHex(std::string_view text) {
    Fingerprint digest{};
    size_t at = 0;
    for (size_t i = 0; i < digest.size(); ++i) {
        // A colon is optional before each pair after the first, so mixed text passes, but a
        // leading or trailing one fails.
        if (i > 0 && at < text.size() && text[at] == ':') ++at;
        if (at + 2 > text.size()) return std::nullopt;
        int high = HexValue(text[at]), low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = std::uint8_t(high << 4 | low);
        at += 2;
    }
    if (at != text.size()) return std::nullopt;
    return digest;
}

// 32 bytes are 43 characters of 6 bits, the last one's low 2 bits unused.
std::optional<Fingerprint> FromBase64(std::string_view text) {
    if (text.size() == 44 && text.back() == '=') text.remove_suffix(1);
    if (text.size() != 43) return std::nullopt;
    Fingerprint digest{};
    std::uint32_t bits = 0;
    int held = 0;
    size_t out = 0;
    for (char c : text) {
        size_t value = kBase64.find(c);
        if (value == std::string_view::npos) return std::nullopt;
        bits = bits << 6 | std::uint32_t(value);
        held += 6;
        // At most 7 bits wait here, so 6 more complete at most one byte: 43 characters give 258
        // bits, which are 32 bytes and 2 bits left over.
        if (held >= 8) {
            held -= 8;
            digest[out++] = std::uint8_t(bits >> held);
            bits &= (1u << held) - 1;
        }
    }
    if (out != digest.size()) return std::nullopt;
    return digest;
}

}  // namespace

std::optional<Fingerprint> ParseFingerprint(std::string_view text) {
    // Only these two spellings pass; they are equally long, so one removal fits both.
    const std::string_view head = text.substr(0, kPrefix.size());
    if (head != kPrefix && head != "sha256:") return std::nullopt;
    text.remove_prefix(kPrefix.size());
    if (auto digest = FromHex(text)) return digest;
    return FromBase64(text);
}

std::string FingerprintText(const Fingerprint& digest) {
    std::string text(kPrefix);
    for (std::uint8_t byte : digest) text += {kHexDigits[byte >> 4], kHexDigits[byte & 15]};
    return text;
}

}  // namespace platform
