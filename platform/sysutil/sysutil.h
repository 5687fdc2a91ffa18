// The system calls the POSIX side would otherwise repeat, each written once:
// a call that a signal cut short is made again, a partial write carries on,
// and a failure leaves its reason in errno.
#ifndef FTPMAN_PLATFORM_SYSUTIL_SYSUTIL_H
#define FTPMAN_PLATFORM_SYSUTIL_SYSUTIL_H

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sysutil {

// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Writes all of `data`, however many writes it takes; false with errno set
// (ENOSPC for a write that took nothing).
bool WriteAll(int fd, std::string_view data);

// Writes all of `data` at `offset` of the file, however many writes it
// takes, without moving the file's position; false with errno set.
bool WriteAllAt(int fd, std::string_view data, std::uint64_t offset);

// Reads at most `size` bytes: how many came, 0 at the end, -1 on failure.
ssize_t Read(int fd, char* buffer, size_t size);

// Reads exactly `size` bytes at `offset` of the file; false with errno set
// (0 when the file ends before).
bool ReadAllAt(int fd, char* buffer, size_t size, std::uint64_t offset);

// Sends at most `data.size()` bytes on a socket, never raising SIGPIPE; with
// `flags` for send(2) beside. How many went, or -1 on failure.
ssize_t Send(int fd, std::string_view data, int flags = 0);

// Receives at most `size` bytes from a socket: how many came, 0 at the end of
// the stream, -1 on failure.
ssize_t Receive(int fd, char* buffer, size_t size);

// Waits as poll(2) does, until `deadline`: how many descriptors are ready, 0
// once the deadline has passed, -1 on failure.
int PollUntil(pollfd* fds, nfds_t count, std::chrono::steady_clock::time_point deadline);

// Waits as poll(2) does, for as long as it takes.
int PollForever(pollfd* fds, nfds_t count);

// Sets only the modification time of the file open as `fd` or, with a
// `path`, of what `path` names from the folder `fd` (AT_FDCWD: the current
// one), a link itself rather than its target; the access time is left
// alone. A file system may keep a time rounded down (FAT to even seconds),
// but it brings one beyond its range to the nearest end of it without a
// word (ext4 keeps 1901 to 2446): the time is read back, and one moved
// further is not kept: the file then has the time of the call, as if it
// had come without one. False with errno set when the call itself failed.
bool SetModificationTime(int fd, const char* path, std::int64_t seconds, long nanoseconds);

// Creates a new file named `prefix`, a number, then `suffix`, never through
// a link, with `mode` less the umask; numbers already in use are skipped.
// Its descriptor, with its name in `*path`; -1 on failure (EEXIST when every
// name tried was taken).
int CreateUnique(const std::string& prefix, const std::string& suffix, mode_t mode,
                 std::string* path);

}  // namespace sysutil

#endif
