#include "platform/sysutil/sysutil.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace sysutil {
namespace {

typedef std::chrono::steady_clock Clock;

// A number that differs between processes and between calls.
unsigned NextUniqueNumber() {
    static std::atomic<unsigned> counter{0};
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return unsigned(now.tv_nsec) ^ (unsigned(getpid()) << 16) ^ (counter += 0x9E37u);
}

// How many seconds earlier than asked a file system's own rounding may keep
// a modification time: it rounds down, FAT to even seconds.
constexpr std::int64_t kMostRoundedOffSeconds = 1;

int SetTimes(int fd, const char* path, const timespec times[2]) {
    return path != nullptr ? utimensat(fd, path, times, AT_SYMLINK_NOFOLLOW) : futimens(fd, times);
}

int Status(int fd, const char* path, struct stat* status) {
    return path != nullptr ? fstatat(fd, path, status, AT_SYMLINK_NOFOLLOW) : fstat(fd, status);
}

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

namespace {

// Writes all of `data`: at `*offset`, moved on, where given, else at the
// file's own position.
bool WriteWhole(int fd, std::string_view data, std::uint64_t* offset) {
    while (!data.empty()) {
        ssize_t written = offset ? pwrite(fd, data.data(), data.size(), off_t(*offset))
                                 : write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data.remove_prefix(size_t(written));
        if (offset) *offset += std::uint64_t(written);
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, std::string_view data) { return WriteWhole(fd, data, nullptr); }

bool WriteAllAt(int fd, std::string_view data, std::uint64_t offset) {
    return WriteWhole(fd, data, &offset);
}

ssize_t Read(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool ReadAllAt(int fd, char* buffer, size_t size, std::uint64_t offset) {
    while (size > 0) {
        ssize_t got = pread(fd, buffer, size, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = 0;
            return false;
        }
        buffer += got;
        size -= size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

ssize_t Send(int fd, std::string_view data, int flags) {
    for (;;) {
        ssize_t sent = send(fd, data.data(), data.size(), flags | MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return sent;
    }
}

ssize_t Receive(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t got = recv(fd, buffer, size, 0);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int PollUntil(pollfd* fds, nfds_t count, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Rounded up, so that a wait never ends before its deadline.
        int wait = left.count() <= 0 ? 0 : int(std::min<long long>(left.count() + 1, INT_MAX));
        int ready = poll(fds, count, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0 || Clock::now() >= deadline) return ready;
    }
}

int PollForever(pollfd* fds, nfds_t count) {
    for (;;) {
        int ready = poll(fds, count, -1);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

bool SetModificationTime(int fd, const char* path, std::int64_t seconds, long nanoseconds) {
    timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), nanoseconds}};
    if (times[1].tv_sec != seconds) {  // a time_t of 32 bits ends in 1901 and 2038
        errno = EOVERFLOW;
        return false;
    }
    struct stat kept;
    if (SetTimes(fd, path, times) != 0 || Status(fd, path, &kept) != 0) return false;
    std::int64_t roundedOff = seconds - std::int64_t(kept.st_mtim.tv_sec);
    if (roundedOff >= 0 && roundedOff <= kMostRoundedOffSeconds) return true;
    // Moved out of the file system's range: a time it cannot keep is no
    // time at all, and the file keeps that of its download.
    times[1] = {0, UTIME_NOW};
    return SetTimes(fd, path, times) == 0;
}

int CreateUnique(const std::string& prefix, const std::string& suffix, mode_t mode,
                 std::string* path) {
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char number[16];
        std::snprintf(number, sizeof number, "%X", NextUniqueNumber());
        std::string name = prefix + number + suffix;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *path = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace sysutil
