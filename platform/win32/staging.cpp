// The staging of the Windows build: the user's temporary folder, a private
// folder in it for one call, and in that "~QVR_" plus a number of its own for
// each file, as the shell's copy takes it from there. Never the remote name:
// files of one name from several folders are staged side by side.
#include "platform/staging.h"

#include <cwchar>

#include "platform/files.h"
#include "platform/win32/staging_native.h"

namespace platform {
namespace {

constexpr WCHAR kStagedPrefix[] = L"~QVR_";

WString GetTempFolder() {
    DWORD length = GetTempPathW(0, nullptr);
    if (length == 0) return WString();
    WString buffer(length, WCHAR(0));
    DWORD written = GetTempPathW(length, buffer.data());
    if (written == 0 || written >= length) return WString();
    buffer.resize(written);
    return buffer;
}

bool CreatePrivateFolder(const WString& parent, WString* folder) {
    // A new folder under the user's own temporary folder inherits its access
    // rules, which keep other users out; the name is new, never reused.
    const DWORD seed = GetCurrentProcessId() ^ (GetTickCount() << 12);
    for (DWORD attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[32];
        std::swprintf(name, 32, L"ftpman-%08lX", static_cast<unsigned long>(seed + attempt * 7919));
        WString path = parent + name;
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            *folder = path + L"\\";
            return true;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

void RemovePrivateFolder(const WString& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + entry.cFileName).c_str());
        } while (FindNextFileW(listing, &entry));
        FindClose(listing);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

StagedFile::Native::~Native() { RemoveFile(path); }

StagedFile::StagedFile() noexcept = default;
StagedFile::~StagedFile() = default;
StagedFile::StagedFile(StagedFile&& other) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&& other) noexcept = default;

bool StagedFile::IsOpen() const { return native_ != nullptr; }

bool StagedFile::Size(std::uint64_t* size) const {
    if (!IsOpen()) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(native_->path.c_str(), GetFileExInfoStandard, &data)) {
        // Not fetched into yet: the internet client creates it.
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        *size = 0;
        return true;
    }
    *size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// The internet client's fetch replaces the file: emptied, it starts afresh.
bool StagedFile::Truncate() {
    if (!IsOpen() || !RemoveFile(native_->path)) return false;
    native_->arrivals.Cut(0);
    return true;
}

bool StagedFile::SetLastWriteTime(const FILETIME& lastWrite) {
    return IsOpen() && platform::SetLastWriteTime(native_->path, lastWrite);
}

// Never fetched in ranges.
bool StagedFile::MatchesStart(std::uint64_t, std::uint64_t, bool*) const { return false; }

// The internet client's error tells a failed write itself.
WString StagedFile::WriteFailure() const { return WString(); }

// The shell's copy and the internet client's fetch report a full disk
// themselves.
bool StagedFile::OutOfSpace() const { return false; }

// Parts never outlive a job here: each file waits in the job's own
// temporary folder, which goes with the job.
void StagedFile::Unresumable() {}

StagingArea::StagingArea(const WString&) : native_(new Native) {
    native_->tempFolder = GetTempFolder();
    if (!native_->tempFolder.empty() &&
        !CreatePrivateFolder(native_->tempFolder, &native_->folder))
        native_->folder.clear();
}

StagingArea::~StagingArea() {
    if (!native_->folder.empty()) RemovePrivateFolder(native_->folder);
}

void StagingArea::CountArrivals(ArrivalListener* listener) { native_->listener = listener; }

void StagingArea::KeepParts() {}

bool StagingArea::Stage(const WString&, StagedFile* file, WString* reason,
                        std::uint64_t expectedBytes, const PartIdentity*) {
    if (native_->folder.empty()) {
        *reason = L"cannot make a private folder in the temporary folder " + native_->tempFolder;
        return false;
    }
    wchar_t number[16];
    std::swprintf(number, 16, L"%08lX.tmp", static_cast<unsigned long>(++native_->staged));
    file->native_.reset(new StagedFile::Native(expectedBytes));
    file->native_->path = native_->folder + kStagedPrefix + number;
    file->native_->listener = native_->listener;
    return true;
}

}  // namespace platform
