#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/portable/record_lines.h"
#include "platform/strings.h"
#include "platform/sysutil/sysutil.h"

namespace platform {
namespace {

constexpr size_t kBlock = 64 * 1024;

// A new file's name is durable only once its folder is.
void SyncFolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    sysutil::Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) fsync(fd.Get());
}

}  // namespace

std::uint32_t ReadRecordLines(const WString& path,
                              const std::function<void(std::string_view line)>& line) {
    sysutil::Descriptor fd(open(Utf8FromWide(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? 0 : std::uint32_t(errno);
    RecordLines lines(line);
    std::string block(kBlock, '\0');
    while (true) {
        const ssize_t got = sysutil::Read(fd.Get(), block.data(), block.size());
        if (got < 0) return std::uint32_t(errno);
        if (got == 0) return 0;  // what is left unended is a torn line
        lines.Take(std::string_view(block.data(), size_t(got)));
    }
}

struct RecordAppender::Native {
    sysutil::Descriptor fd;
    bool torn = false;  // the file does not end with a line end
};

RecordAppender::RecordAppender() = default;
RecordAppender::~RecordAppender() = default;

bool RecordAppender::IsOpen() const { return native_ && native_->fd; }

std::uint32_t RecordAppender::Open(const WString& path) {
    const std::string name = Utf8FromWide(path);
    auto native = std::make_unique<Native>();
    struct stat status;
    // Shared with other writers; a rewrite (ftpman ledger --forget) takes it
    // alone, and replaces the file by a rename: a file opened before that
    // rename is opened again.
    for (;;) {
        const bool existed = access(name.c_str(), F_OK) == 0;
        native->fd = sysutil::Descriptor(
            open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!native->fd) return std::uint32_t(errno);
        if (!existed) {
            if (fsync(native->fd.Get()) != 0) return std::uint32_t(errno);
            SyncFolderOf(name);
        }
        while (flock(native->fd.Get(), LOCK_SH) != 0)
            if (errno != EINTR) return std::uint32_t(errno);
        struct stat named;
        if (fstat(native->fd.Get(), &status) != 0) return std::uint32_t(errno);
        if (stat(name.c_str(), &named) == 0 && named.st_ino == status.st_ino &&
            named.st_dev == status.st_dev)
            break;
    }
    if (status.st_size > 0) {
        char last = '\n';
        if (!sysutil::ReadAllAt(native->fd.Get(), &last, 1, std::uint64_t(status.st_size - 1)))
            return std::uint32_t(errno ? errno : EIO);
        native->torn = last != '\n';
    }
    native_ = std::move(native);
    return 0;
}

std::uint32_t RecordAppender::Append(std::string_view line) {
    if (!IsOpen()) return EBADF;
    std::string whole;
    whole.reserve(line.size() + 2);
    // A torn line before it stays a line of its own, which reading skips.
    if (native_->torn) whole += '\n';
    whole.append(line);
    whole += '\n';
    const ssize_t wrote = write(native_->fd.Get(), whole.data(), whole.size());
    if (wrote != ssize_t(whole.size())) {
        const std::uint32_t error = wrote < 0 ? std::uint32_t(errno) : std::uint32_t(ENOSPC);
        native_->torn = true;  // part of it may stand
        return error;
    }
    native_->torn = false;
    if (fdatasync(native_->fd.Get()) != 0) return std::uint32_t(errno);
    return 0;
}

}  // namespace platform
