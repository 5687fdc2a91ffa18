// A certificate's fingerprint as a person copies it: from openssl's output,
// an ssh-style base64 line, or a refusal's message.
#include <gtest/gtest.h>

#include <string>

#include "platform/portable/fingerprint.h"

namespace {

// One digest, as `openssl x509 -fingerprint -sha256` and `openssl dgst
// -sha256 -binary | base64` give it.
const char kHex[] = "f995fbf44d9f979fff45c89fa7ee2313550379bd76d6fcaa7b81726fd3104be6";
const char kBase64[] = "+ZX79E2fl5//Rcifp+4jE1UDeb121vyqe4Fyb9MQS+Y";

TEST(Fingerprint, TheFormsAPersonCopiesReadAsOneDigest) {
    const std::string canonical = std::string("SHA256:") + kHex;
    auto digest = platform::ParseFingerprint(canonical);
    ASSERT_TRUE(digest);
    EXPECT_EQ(platform::FingerprintText(*digest), canonical);
    const std::string same[] = {
        "sha256:" + std::string(kHex),
        "SHA256:F9:95:FB:F4:4D:9F:97:9F:FF:45:C8:9F:A7:EE:23:13:55:03:79:BD:76:D6:FC:AA:7B:81:72:"
        "6F:D3:10:4B:E6",
        "SHA256:+ZX79E2fl5//Rcifp+4jE1UDeb121vyqe4Fyb9MQS+Y",
        "SHA256:+ZX79E2fl5//Rcifp+4jE1UDeb121vyqe4Fyb9MQS+Y=",
    };
    for (const std::string& text : same) EXPECT_EQ(platform::ParseFingerprint(text), digest) << text;
    const std::string refused[] = {
        kHex,                                    // no prefix
        "SHA1:" + std::string(kHex),             // another digest
        "SHA256:" + std::string(kHex).substr(2),  // short
        "SHA256:" + std::string(kHex) + "00",    // long
        "SHA256:f9:95fb" + std::string(kHex).substr(6) + ":",
        "SHA256:" + std::string(kHex).replace(10, 1, "g"),
        std::string("SHA256:") + kBase64 + "==",  // 44 characters and another "="
        "SHA256:" + std::string(kBase64).replace(5, 1, "*"),
        "SHA256:",
    };
    for (const std::string& text : refused) EXPECT_FALSE(platform::ParseFingerprint(text)) << text;
}

}  // namespace
