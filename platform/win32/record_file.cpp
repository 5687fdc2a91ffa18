#include "platform/record_file.h"

#include <windows.h>

#include <string>

#include "platform/portable/record_lines.h"

namespace platform {
namespace {

constexpr DWORD kBlock = 64 * 1024;

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
    }
};

}  // namespace

std::uint32_t ReadRecordLines(const WString& path,
                              const std::function<void(std::string_view line)>& line) {
    Handle file;
    file.value = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.value == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }
    RecordLines lines(line);
    std::string block(kBlock, '\0');
    while (true) {
        DWORD got = 0;
        if (!::ReadFile(file.value, block.data(), kBlock, &got, nullptr)) return ::GetLastError();
        if (got == 0) return 0;  // what is left unended is a torn line
        lines.Take(std::string_view(block.data(), got));
    }
}

struct RecordAppender::Native {
    Handle file;
    bool torn = false;
};

RecordAppender::RecordAppender() = default;
RecordAppender::~RecordAppender() = default;

bool RecordAppender::IsOpen() const { return native_ && native_->file.value != INVALID_HANDLE_VALUE; }

std::uint32_t RecordAppender::Open(const WString& path) {
    auto native = std::make_unique<Native>();
    native->file.value = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                       FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (native->file.value == INVALID_HANDLE_VALUE) return ::GetLastError();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(native->file.value, &size)) return ::GetLastError();
    if (size.QuadPart > 0) {
        OVERLAPPED at{};
        at.Offset = DWORD(size.QuadPart - 1);
        at.OffsetHigh = DWORD((size.QuadPart - 1) >> 32);
        char last = '\n';
        DWORD got = 0;
        if (!::ReadFile(native->file.value, &last, 1, &got, &at) || got != 1)
            return ::GetLastError();
        native->torn = last != '\n';
    }
    native_ = std::move(native);
    return 0;
}

std::uint32_t RecordAppender::Append(std::string_view line) {
    if (!IsOpen()) return ERROR_INVALID_HANDLE;
    std::string whole;
    if (native_->torn) whole += '\n';
    whole.append(line);
    whole += '\n';
    DWORD wrote = 0;
    if (!::WriteFile(native_->file.value, whole.data(), DWORD(whole.size()), &wrote, nullptr) ||
        wrote != whole.size()) {
        native_->torn = true;
        const DWORD error = ::GetLastError();
        return error != 0 ? error : ERROR_DISK_FULL;
    }
    native_->torn = false;
    if (!::FlushFileBuffers(native_->file.value)) return ::GetLastError();
    return 0;
}

}  // namespace platform
