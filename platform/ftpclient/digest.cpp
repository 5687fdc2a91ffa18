/*
 * Hashes bytes piece by piece, through an OpenSSL digest context or a table-driven CRC-32, and
 * gives the result as hex. Start picks the path and builds a State, Add feeds it, and Hex reads
 * the result without disturbing it. A failed update is remembered in the State, so Hex gives an
 * empty string until a new Start. HashOfFile runs the same sequence over a file read in pieces.
 */
#include "platform/ftpclient/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/sysutil/sysutil.h"

namespace ftp {
namespace {

const EVP_MD* MessageDigestOf(std::string_view algorithm) {
    if (algorithm == "SHA-512") return EVP_sha512();
    if (algorithm == "SHA-256") return EVP_sha256();
    if (algorithm == "SHA-1") return EVP_sha1();
    if (algorithm == "MD5") return EVP_md5();
    return nullptr;
}

// CRC-32 as zip and the servers' XCRC compute it (reflected, 0xEDB88320).
const std::array<std::uint32_t, 256>& CrcTable() {
    // Built once, on the first call. Entry n is what eight shift steps make of byte n: 128 shifts
    // down to 1 in seven steps, and the eighth turns it into 0xEDB88320.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::string HexOf(const unsigned char* bytes, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 15]);
    }
    return hex;
}

}  // namespace

struct Digest::State {
    EVP_MD_CTX* context = nullptr;
    bool crc = false;
    std::uint32_t crcValue = 0xFFFFFFFFu;
    bool failed = false;
    ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest() = default;
// Defined here because unique_ptr needs the full State to delete it, and the header only declares
// it.
Digest::~Digest() = default;

// The old state goes first, so a failed Start leaves the digest unstarted, not on its former
// algorithm. The new state is stored only once its context is ready.
bool Digest::Start(std::string_view algorithm) {
    state_.reset();
    algorithm_.clear();
    auto state = std::make_unique<State>();
    if (algorithm == "CRC32") {
        state->crc = true;
    } else {
        const EVP_MD* md = MessageDigestOf(algorithm);
        if (md == nullptr) return false;
        state->context = EVP_MD_CTX_new();
        if (state->context == nullptr || EVP_DigestInit_ex(state->context, md, nullptr) != 1)
            return false;
    }
    state_ = std::move(state);
    algorithm_.assign(algorithm);
    return true;
}

bool Digest::Restart() {
    // Copied because Start clears algorithm_ before it reads its argument, which would otherwise
    // be a view into that same string.
    const std::string algorithm = algorithm_;
    return !algorithm.empty() && Start(algorithm);
}

void Digest::Add(std::string_view data) {
    if (!state_ || state_->failed) return;
    if (state_->crc) {
        const auto& table = CrcTable();
        std::uint32_t c = state_->crcValue;
        for (unsigned char byte : data) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
        state_->crcValue = c;
    } else if (EVP_DigestUpdate(state_->context, data.data(), data.size()) != 1) {
        state_->failed = true;
    }
}

std::string Digest::Hex() const {
    if (!state_ || state_->failed) return {};
    if (state_->crc) {
        // CRC-32 starts from all ones and is inverted at the end, so with no bytes added the
        // result is 00000000.
        const std::uint32_t value = state_->crcValue ^ 0xFFFFFFFFu;
        const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24),
                                        static_cast<unsigned char>(value >> 16),
                                        static_cast<unsigned char>(value >> 8),
                                        static_cast<unsigned char>(value)};
        return HexOf(bytes, 4);
    }
    // Finished on a copy, so that more bytes can still be added.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, state_->context) == 1 &&
                      EVP_DigestFinal_ex(copy, bytes, &length) == 1;
    EVP_MD_CTX_free(copy);
    return done ? HexOf(bytes, length) : std::string();
}

std::string HashOfFile(int fd, std::uint64_t size, std::string_view algorithm) {
    Digest digest;
    if (!digest.Start(algorithm)) return {};
    constexpr std::uint64_t kStep = 1u << 20;
    std::vector<char> buffer(kStep);
    for (std::uint64_t done = 0; done < size;) {
        // The last piece is whatever remains: 2.5 MiB is read as 1, 1 and 0.5 MiB. A size of 0
        // reads nothing and gives the hash of empty input.
        const size_t step = size_t(std::min(kStep, size - done));
        if (!sysutil::ReadAllAt(fd, buffer.data(), step, done)) return {};
        digest.Add(std::string_view(buffer.data(), step));
        done += step;
    }
    return digest.Hex();
}

}  // namespace ftp
