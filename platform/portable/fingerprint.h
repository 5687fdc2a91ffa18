// A certificate's SHA-256 fingerprint as a person copies it: "SHA256:" (or
// "sha256:") and
// 64 hex digits (colons between pairs allowed, either case) or 43 base64
// characters (one trailing "=" allowed).
#ifndef FTPMAN_PLATFORM_PORTABLE_FINGERPRINT_H
#define FTPMAN_PLATFORM_PORTABLE_FINGERPRINT_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Fingerprint = std::array<std::uint8_t, 32>;

// The digest `text` names; nullopt when it is not one of the forms above.
std::optional<Fingerprint> ParseFingerprint(std::string_view text);

// "SHA256:" and the digest in lower-case hex, a form ParseFingerprint takes.
std::string FingerprintText(const Fingerprint& digest);

}  // namespace platform

#endif
