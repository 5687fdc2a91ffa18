// A running hash of bytes as they are written, in one of the algorithms a
// server may hash a file with (SHA-512, SHA-256, SHA-1 and MD5 by OpenSSL,
// CRC32 by a table of its own).
#ifndef FTPMAN_PLATFORM_FTPCLIENT_DIGEST_H
#define FTPMAN_PLATFORM_FTPCLIENT_DIGEST_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ftp {

class Digest {
public:
    Digest();
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    // Begins afresh in `algorithm` (as ftp::kHashAlgorithms names it);
    // false for one it does not know, or when OpenSSL cannot.
    bool Start(std::string_view algorithm);
    // Begins afresh in the algorithm it has.
    bool Restart();
    const std::string& Algorithm() const { return algorithm_; }
    bool Started() const { return !algorithm_.empty(); }
    void Add(std::string_view data);
    // The hash of what was added, in lower-case hex; it can go on after.
    // Empty when it was never started or OpenSSL failed.
    std::string Hex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string algorithm_;
};

// The hash in `algorithm` of the `size` bytes at the start of the open file
// `fd`, read back; empty when they cannot be read.
std::string HashOfFile(int fd, std::uint64_t size, std::string_view algorithm);

}  // namespace ftp

#endif
