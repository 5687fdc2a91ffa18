#include "platform/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/portable/calendar.h"
#include "platform/posix/staging_native.h"
#include "platform/strings.h"

namespace platform {
namespace {

constexpr char kPrivatePrefix[] = ".ftpman-";
// Not a run's private folder: the parts kept from one job to the next.
constexpr char kPartsFolder[] = ".ftpman-parts";
constexpr char kRecordSuffix[] = ".info";
// Files listed smaller than this keep no part.
constexpr std::uint64_t kSmallestPart = 1u << 20;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// The mount a folder lies on: rename and link work only within one.
std::uint64_t MountOf(int folder) {
    // The mount id is preferred because two bind mounts of one file system share a device number,
    // yet a rename between them fails with EXDEV. The mask tells whether the kernel filled the id
    // in.
    struct statx status;
    if (statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) == 0 &&
        (status.stx_mask & STATX_MNT_ID))
        return status.stx_mnt_id;
    struct stat fallback;
    return fstat(folder, &fallback) == 0 ? std::uint64_t(fallback.st_dev) : 0;
}

// Whether `name` in `parent` is still the folder open as `folder`.
bool StillNamed(int parent, const char* name, int folder) {
    // Device and inode together identify a folder. Not following links means that a symbolic link
    // put at the name counts as a different object, even if it points to the same folder.
    struct stat named, opened;
    return fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(folder, &opened) == 0 && named.st_ino == opened.st_ino &&
           named.st_dev == opened.st_dev;
}

// A listing of the open folder, which stays open itself; null on failure.
DIR* ListingOf(int folder) {
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over. The
    // duplicate shares its read position with `folder`: a second listing of the same descriptor
    // would go on where the first ended.
    int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (listing == nullptr && copy >= 0) close(copy);
    return listing;
}

// Removes what a private folder holds; it holds files only.
void EmptyFolder(int folder) {
    DIR* listing = ListingOf(folder);
    if (listing == nullptr) return;
    while (dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            unlinkat(folder, entry->d_name, 0);
    }
    closedir(listing);
}

// Removes the private folders in `top` that this user's dead runs left: those
// whose lock nobody holds.
void RemoveDeadRuns(int top) {
    DIR* listing = ListingOf(top);
    if (listing == nullptr) return;
    while (dirent* entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, kPrivatePrefix, sizeof kPrivatePrefix - 1) != 0) continue;
        if (std::strcmp(entry->d_name, kPartsFolder) == 0) continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
        sysutil::Descriptor folder(openat(top, entry->d_name, kFolderFlags | O_NOFOLLOW));
        struct stat status;
        if (!folder || fstat(folder.Get(), &status) != 0 || status.st_uid != geteuid()) continue;
        if (flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is alive
        if (!StillNamed(top, entry->d_name, folder.Get())) continue;
        EmptyFolder(folder.Get());
        unlinkat(top, entry->d_name, AT_REMOVEDIR);
    }
    closedir(listing);
}

// Links an unnamed file in at `name`. Linking by descriptor needs a
// capability that a plain user lacks; /proc names the file for anyone.
int LinkUnnamed(int file, int folder, const std::string& name) {
    if (linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    // linkat reports a missing capability as ENOENT; those two errors lead to the /proc route.
    // Others, such as EEXIST for a taken name, are final.
    if (errno != ENOENT && errno != EPERM) return errno;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the file behind
    // it rather than the link itself.
    return linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Whether unnamed files can be linked in by a process like this one.
bool CanLinkUnnamedFiles() { return access("/proc/self/fd", X_OK) == 0; }

std::string HexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex;
}

// What a part's record says of its version; names are kept in hex, so
// that a line end in one cannot make another record.
std::string PartRecord(const PartIdentity& part, const std::string& target) {
    return "ftpman part 1\nhost " + HexOf(Utf8FromWide(part.host)) + "\nremote " +
           HexOf(Utf8FromWide(part.remotePath)) + "\nlocal " + HexOf(target) + "\nsize " +
           std::to_string(part.listedSize) + "\ntime " +
           std::to_string(FileTimeToU64(part.listedTime)) + "\n";
}

// A part's name: the same for the same host, remote and local path.
std::string PartName(const PartIdentity& part, const std::string& target) {
    ftp::Digest digest;
    digest.Start("SHA-256");
    digest.Add(Utf8FromWide(part.host) + '\0' + Utf8FromWide(part.remotePath) + '\0' + target);
    return digest.Hex().substr(0, 32);
}

// The record `name` in `folder`, at most a few KiB; empty when it cannot be read.
std::string ReadRecord(int folder, const std::string& name) {
    sysutil::Descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!file || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size <= 0 || status.st_size > 65536)
        return {};
    std::string text(size_t(status.st_size), '\0');
    return sysutil::ReadAllAt(file.Get(), text.data(), text.size(), 0) ? text : std::string();
}

// Writes the record. Never synced: a record that a power loss cuts short or
// loses no longer matches, and its part is dropped, never spliced.
bool WriteRecord(int folder, const std::string& name, const std::string& text) {
    sysutil::Descriptor file(openat(folder, name.c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    return file && sysutil::WriteAll(file.Get(), text);
}

// The part of `target` in the parts folder, with its record: the one an
// earlier job left where the record matches, else a new, empty one.
int OpenPart(int folder, const PartIdentity& part, const std::string& target, std::string* name) {
    *name = PartName(part, target);
    const std::string record = *name + kRecordSuffix;
    const std::string wanted = PartRecord(part, target);
    sysutil::Descriptor file(openat(folder, name->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (file && fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
        ReadRecord(folder, record) == wanted)
        return file.Release();
    // Another version's, damaged, or none: never spliced into this one.
    file = sysutil::Descriptor();
    unlinkat(folder, record.c_str(), 0);
    unlinkat(folder, name->c_str(), 0);
    file = sysutil::Descriptor(openat(folder, name->c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return -1;
    if (!WriteRecord(folder, record, wanted)) {
        unlinkat(folder, name->c_str(), 0);
        return -1;
    }
    return file.Release();
}

}  // namespace

// ---------------------------------------------------------------------------

MountStaging::MountStaging(sysutil::Descriptor top, std::string topPath, std::uint64_t mount,
                           bool unnamedFiles)
    : top_(std::move(top)),
      topPath_(std::move(topPath)),
      mount_(mount),
      unnamedFiles_(unnamedFiles && CanLinkUnnamedFiles()) {
    // This runs before the object has a private folder of its own, so only folders of other runs
    // are looked at.
    RemoveDeadRuns(top_.Get());
}

MountStaging::~MountStaging() {
    // Kept parts keep the folder; an empty one goes all the same.
    if (parts_ && !keepParts_) EmptyFolder(parts_.Get());
    if (parts_ && StillNamed(top_.Get(), kPartsFolder, parts_.Get()))
        unlinkat(top_.Get(), kPartsFolder, AT_REMOVEDIR);
    if (!private_) return;
    EmptyFolder(private_.Get());
    if (StillNamed(top_.Get(), privateName_.c_str(), private_.Get()))
        unlinkat(top_.Get(), privateName_.c_str(), AT_REMOVEDIR);
}

int MountStaging::CreateFile(int near, const std::string& nearPath, std::string* name,
                             std::string* where) {
    // `*where` is set before each attempt, so that on failure the caller's message names the
    // folder that was actually tried.
    name->clear();
    *where = nearPath;
    if (unnamedFiles_) {
        int file = openat(near, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // These three errors mean that unnamed files are not supported here, EISDIR coming from
        // kernels that do not know the flag. Any other error, such as ENOSPC or EACCES, is
        // returned without trying the private folder.
        if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return file;
        unnamedFiles_ = false;  // this file system has none
    }
    *where = topPath_;
    int folder = PrivateFolder();
    if (folder < 0) return -1;
    *where = PathBelow(topPath_, privateName_);
    *name = NextName();
    // O_EXCL makes the creation fail if the name exists, so a fetch never writes into an earlier
    // file.
    return openat(folder, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int MountStaging::PrivateFolder() {
    if (private_) return private_.Get();
    // A run that takes a new folder for a dead run's, between mkdtemp and the
    // lock, makes this one try again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // mkdtemp works on a path, while everything after it goes through top_. With topPath_
        // "/data" it may make "/data/.ftpman-a1B2c3", and `name` becomes ".ftpman-a1B2c3".
        std::string pattern = PathBelow(topPath_, std::string(kPrivatePrefix) + "XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) return -1;
        std::string name = pattern.substr(pattern.rfind('/') + 1);
        sysutil::Descriptor folder(openat(top_.Get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
        // Only a folder that is both locked and still at its name is adopted. Otherwise another
        // run's cleanup got to it first, and a fresh name is tried.
        if (folder && flock(folder.Get(), LOCK_EX | LOCK_NB) == 0 &&
            StillNamed(top_.Get(), name.c_str(), folder.Get())) {
            private_ = std::move(folder);
            privateName_ = std::move(name);
            return private_.Get();
        }
    }
    // The last attempt may have failed in the name check, which need not leave a fitting errno, so
    // one is set for the caller.
    errno = EAGAIN;
    return -1;
}

std::string MountStaging::NextName() { return std::to_string(++lastNumber_); }

int MountStaging::PartsFolder() {
    if (parts_ || partsTried_) return parts_ ? parts_.Get() : -1;
    partsTried_ = true;
    if (mkdirat(top_.Get(), kPartsFolder, 0700) != 0 && errno != EEXIST) return -1;
    // Never through a link, never another user's or one others may enter.
    sysutil::Descriptor folder(openat(top_.Get(), kPartsFolder, kFolderFlags | O_NOFOLLOW));
    struct stat status;
    if (!folder || fstat(folder.Get(), &status) != 0 || status.st_uid != geteuid() ||
        (status.st_mode & 077) != 0 || flock(folder.Get(), LOCK_EX | LOCK_NB) != 0)
        return -1;
    parts_ = std::move(folder);
    return parts_.Get();
}

// ---------------------------------------------------------------------------

bool StagingArea::Native::Below(const std::string& target, std::string* rest) const {
    if (destination == "/") {
        if (target.empty() || target[0] != '/') return false;
        *rest = target.substr(1);
        return true;
    }
    // The slash check keeps siblings out: for destination "/data", the target "/database/f" shares
    // the prefix but has 'b' at index 5 and is refused. "/data/" is refused as too short, and
    // "/data/a/f" gives "a/f".
    if (target.size() <= destination.size() + 1 ||
        target.compare(0, destination.size(), destination) != 0 ||
        target[destination.size()] != '/')
        return false;
    *rest = target.substr(destination.size() + 1);
    return true;
}

std::string PathBelow(const std::string& start, const std::string& relative) {
    // The root already ends in a slash, so "/" and "a" give "/a", where other starts get one
    // added.
    if (relative.empty()) return start;
    return (start == "/" ? start : start + "/") + relative;
}

FolderChainEnd StagingArea::Native::OpenFolderOf(const std::string& target, bool create,
                                                 std::vector<OpenedFolder>* chain,
                                                 std::string* start, std::string* name) {
    // An empty chain on return means that not even the starting folder could be opened. With a
    // non-empty chain, an error tells why the walk stopped at its last folder.
    FolderChainEnd end;
    std::string rest;
    std::string relative;
    sysutil::Descriptor base;
    if (Below(target, &rest)) {
        std::string::size_type slash = rest.rfind('/');
        // "a/b/f.txt" splits into the folders "a/b" and the name "f.txt"; a bare "f.txt" leaves
        // `relative` empty.
        relative = slash == std::string::npos ? "" : rest.substr(0, slash);
        *name = rest.substr(slash == std::string::npos ? 0 : slash + 1);
        *start = destination;
        if (!folder) folder = sysutil::Descriptor(open(destination.c_str(), kFolderFlags));
        if (folder) {
            // The chain owns and closes its descriptors, so it gets a duplicate and `folder` stays
            // open for later calls.
            base = sysutil::Descriptor(fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
        } else {
            // A job made the destination before it started; should it be
            // gone, the nearest folder above it that stands is the start.
            std::string above = destination;
            // Collects the names stripped from the path, outermost first. If only "/data" stands
            // of "/data/x/y", `missing` grows from "y" to "x/y" and the walk starts at "/data".
            // Errors other than ENOENT end the search.
            std::string missing;
            for (int error = errno; !base && error == ENOENT && above != "/" && above != ".";
                 error = errno) {
                const std::string part = above.substr(above.rfind('/') + 1);
                missing = missing.empty() ? part : part + "/" + missing;
                above = ParentOf(above);
                base = sysutil::Descriptor(open(above.c_str(), kFolderFlags));
            }
            if (base) {
                // The stripped names go in front of the rest, so the walk covers them as well and,
                // with `create`, makes them again.
                relative = relative.empty() ? missing : missing + "/" + relative;
                *start = above;
            }
        }
    } else {
        *start = ParentOf(target);
        // Outside the destination the walk has just this one folder, which must exist already,
        // even with `create`.
        base = sysutil::Descriptor(open(start->c_str(), kFolderFlags));
        *name = target.substr(target.rfind('/') + 1);
    }
    if (!base) {
        end.error = errno == 0 ? ENOENT : errno;
        return end;
    }
    chain->push_back(OpenedFolder{std::move(base), std::string()});
    return OpenFolderBelow(chain->back().folder.Get(), relative, create, chain);
}

MountStaging* StagingArea::Native::StagingFor(const std::vector<OpenedFolder>& chain,
                                              const std::string& start) {
    // Mounts are compared at the end of the chain because another file system may be mounted below
    // the destination. If "/data" is on mount 1 and both "/data/a" and "/data/a/b" are on mount 7,
    // the loop below stops at "/data/a".
    const std::uint64_t mount = MountOf(chain.back().folder.Get());
    for (const auto& staging : mounts)
        if (staging->Mount() == mount) return staging.get();
    // The highest folder of the chain on that mount holds its staging.
    size_t top = chain.size() - 1;
    while (top > 0 && MountOf(chain[top - 1].folder.Get()) == mount) --top;
    std::string topPath = PathBelow(start, chain[top].relative);
    sysutil::Descriptor topFolder(fcntl(chain[top].folder.Get(), F_DUPFD_CLOEXEC, 0));
    if (!topFolder) return nullptr;
    // Staged files keep the raw pointer returned here; the unique_ptr keeps each object at its
    // address while the vector grows.
    mounts.push_back(std::make_unique<MountStaging>(std::move(topFolder), std::move(topPath),
                                                    mount, unnamedFiles));
    return mounts.back().get();
}

// ---------------------------------------------------------------------------

StagedFile::Native::~Native() {
    if (placed || name.empty()) return;
    // Kept for the next job: a part that is the file's start and holds some of it.
    struct stat status;
    if (part && resumable && mount->KeepsParts() && fstat(file.Get(), &status) == 0 &&
        status.st_size > 0)
        return;
    const int folder = Folder();
    if (part) unlinkat(folder, (name + kRecordSuffix).c_str(), 0);
    unlinkat(folder, name.c_str(), 0);
}

namespace {

// Counts bytes that went into `file`, for whoever listens to its area.
void Counted(StagedFile::Native& file, std::size_t bytes) {
    ArrivalListener* listener = file.area->listener;
    if (listener == nullptr) return;
    // What counts is left to the arrival mark; a result of zero is not passed on to the listener.
    if (const std::uint64_t counted = file.arrivals.Wrote(bytes); counted > 0)
        listener->BytesArrived(counted);
}

}  // namespace

bool StagedFile::Native::Append(std::string_view data) {
    if (sysutil::WriteAll(file.Get(), data)) {
        if (digest.Started() && digestInStep) {
            digest.Add(data);
            digested += data.size();
        }
        Counted(*this, data.size());
        return true;
    }
    writeError = errno;
    return false;
}

bool StagedFile::Native::WriteAt(std::string_view data, std::uint64_t offset) {
    if (sysutil::WriteAllAt(file.Get(), data, offset)) {
        digestInStep = false;
        Counted(*this, data.size());
        return true;
    }
    int none = 0;
    writeError.compare_exchange_strong(none, errno);  // the first failure is the one told
    return false;
}

bool StagedFile::Native::CutAt(std::uint64_t offset) {
    if (ftruncate(file.Get(), off_t(offset)) != 0 || lseek(file.Get(), off_t(offset), SEEK_SET) < 0)
        return false;
    arrivals.Cut(offset);
    if (offset == 0) {
        if (digest.Started()) digest.Restart();
        digested = 0;
        digestInStep = true;
    } else if (offset != digested) {
        digestInStep = false;
    }
    return true;
}

void StagedFile::Native::PrepareDigest(std::string_view algorithm, std::uint64_t end) {
    if (digest.Algorithm() == algorithm && digestInStep && digested == end) return;
    digestInStep = false;
    if (!digest.Start(algorithm)) return;
    // A part written before in another way: read back once, hashed on from there.
    constexpr std::uint64_t kStep = 1u << 20;
    std::vector<char> buffer(size_t(std::min(kStep, end)));
    for (std::uint64_t done = 0; done < end;) {
        const size_t step = size_t(std::min(kStep, end - done));
        if (!sysutil::ReadAllAt(file.Get(), buffer.data(), step, done)) return;
        digest.Add(std::string_view(buffer.data(), step));
        done += step;
    }
    digested = end;
    digestInStep = true;
}

std::string StagedFile::Native::HashOfCopy(std::string_view algorithm) {
    struct stat status;
    if (fstat(file.Get(), &status) != 0) return {};
    const std::uint64_t size = std::uint64_t(status.st_size);
    if (digest.Algorithm() == algorithm && digestInStep && digested == size) return digest.Hex();
    return ftp::HashOfFile(file.Get(), size, algorithm);
}

int StagedFile::Native::PutInPlace(int folder, const std::string& target, bool replace) {
    if (name.empty()) {
        if (!replace) {
            if (int error = LinkUnnamed(file.Get(), folder, target)) return error;
        } else {
            // Linked in under a private name first, then renamed over the old
            // file, so that the old file goes only when the new one is there.
            int privateFolder = mount->PrivateFolder();
            if (privateFolder < 0) return errno;
            const std::string linked = mount->NextName();
            if (int error = LinkUnnamed(file.Get(), privateFolder, linked)) return error;
            if (renameat(privateFolder, linked.c_str(), folder, target.c_str()) != 0) {
                int error = errno;
                unlinkat(privateFolder, linked.c_str(), 0);
                return error;
            }
        }
    } else {
        int privateFolder = Folder();
        bool renamed = false;
        if (!replace) {
            renamed = renameat2(privateFolder, name.c_str(), folder, target.c_str(),
                                RENAME_NOREPLACE) == 0;
            // Some file systems cannot refuse to replace: rename as it is.
            if (!renamed && errno != EINVAL) return errno;
        }
        if (!renamed && renameat(privateFolder, name.c_str(), folder, target.c_str()) != 0)
            return errno;
        if (part) unlinkat(privateFolder, (name + kRecordSuffix).c_str(), 0);
    }
    placed = true;
    return 0;
}

// ---------------------------------------------------------------------------

StagedFile::StagedFile() noexcept = default;
// The destructor and the moves are defined here, where StagedFile::Native is a complete type that
// the owning pointer can destroy.
StagedFile::~StagedFile() = default;
StagedFile::StagedFile(StagedFile&& other) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&& other) noexcept = default;

bool StagedFile::IsOpen() const { return native_ != nullptr && native_->file; }

bool StagedFile::Size(std::uint64_t* size) const {
    struct stat status;
    if (!IsOpen() || fstat(native_->file.Get(), &status) != 0) return false;
    *size = std::uint64_t(status.st_size);
    return true;
}

bool StagedFile::Truncate() { return IsOpen() && native_->CutAt(0); }

bool StagedFile::SetLastWriteTime(const FILETIME& lastWrite) {
    if (!IsOpen()) return false;
    std::int64_t seconds;
    long nanoseconds;
    UnixTimeFromTicks(FileTimeToU64(lastWrite), &seconds, &nanoseconds);
    return sysutil::SetModificationTime(native_->file.Get(), nullptr, seconds, nanoseconds);
}

// Compares the first `length` bytes with the `length` bytes at `offset`. A false return means that
// the file could not be read and `*same` is untouched; a length of 0 counts as the same.
bool StagedFile::MatchesStart(std::uint64_t offset, std::uint64_t length, bool* same) const {
    if (!IsOpen()) return false;
    constexpr std::uint64_t kStep = 64u << 10;
    auto start = std::make_unique_for_overwrite<char[]>(kStep);
    auto there = std::make_unique_for_overwrite<char[]>(kStep);
    const int fd = native_->file.Get();
    // Most files differ in their first bytes already.
    for (std::uint64_t done = 0; done < length;) {
        // The last step takes just what is left: a length of 100000 is read as 65536 and then
        // 34464 bytes.
        const size_t step = size_t(std::min(kStep, length - done));
        if (!sysutil::ReadAllAt(fd, start.get(), step, done) ||
            !sysutil::ReadAllAt(fd, there.get(), step, offset + done))
            return false;
        if (std::memcmp(start.get(), there.get(), step) != 0) {
            *same = false;
            return true;
        }
        done += step;
    }
    *same = true;
    return true;
}

bool StagedFile::OutOfSpace() const {
    const int error = native_ != nullptr ? native_->writeError.load() : 0;
    // A used-up quota counts as a full disk.
    return error == ENOSPC || error == EDQUOT;
}

WString StagedFile::WriteFailure() const {
    const int error = native_ != nullptr ? native_->writeError.load() : 0;
    if (error == 0) return WString();
    return WideFromUtf8("cannot write the file staged in " + native_->location + ": " +
                        ErrorText(error));
}

StagingArea::StagingArea(const WString& destination) : native_(std::make_unique<Native>()) {
    native_->destination = Utf8FromWide(destination);
    if (native_->destination.empty()) native_->destination = "/";
}

StagingArea::~StagingArea() = default;

void StagingArea::CountArrivals(ArrivalListener* listener) { native_->listener = listener; }

void StagingArea::KeepParts() {
    for (const auto& mount : native_->mounts) mount->KeepParts();
}

void StagedFile::Unresumable() {
    if (!IsOpen() || !native_->part) return;
    native_->resumable = false;
    unlinkat(native_->Folder(), (native_->name + kRecordSuffix).c_str(), 0);
}

bool StagingArea::Stage(const WString& localPath, StagedFile* file, WString* reason,
                        std::uint64_t expectedBytes, const PartIdentity* part) {
    const std::string target = Utf8FromWide(localPath);
    std::vector<OpenedFolder> chain;
    std::string start, name;
    // A chain that stops early is staged where it stopped; the placement
    // then tells why it cannot go on.
    FolderChainEnd end = native_->OpenFolderOf(target, /*create=*/false, &chain, &start, &name);
    if (chain.empty()) {
        *reason = WideFromUtf8("cannot open the folder " + start + ": " + ErrorText(end.error));
        return false;
    }
    const OpenedFolder& near = chain.back();
    const std::string nearPath = PathBelow(start, near.relative);
    MountStaging* mount = native_->StagingFor(chain, start);
    if (mount == nullptr) {
        *reason = WideFromUtf8("cannot stage a file in " + nearPath + ": " + ErrorText(errno));
        return false;
    }
    auto staged = std::make_unique<StagedFile::Native>(expectedBytes);
    staged->area = native_.get();
    staged->mount = mount;
    // A small file gains nothing from a part: it waits unnamed where it can.
    const int parts =
        part != nullptr && part->listedSize >= kSmallestPart ? mount->PartsFolder() : -1;
    if (parts >= 0) {
        staged->location = PathBelow(mount->TopPath(), kPartsFolder);
        staged->file = sysutil::Descriptor(OpenPart(parts, *part, target, &staged->name));
        staged->part = bool(staged->file);
        off_t held = staged->file ? lseek(staged->file.Get(), 0, SEEK_END) : -1;
        // What an earlier job fetched counts as come.
        if (held > 0) Counted(*staged, size_t(held));
    }
    if (!staged->file)
        staged->file = sysutil::Descriptor(
            mount->CreateFile(near.folder.Get(), nearPath, &staged->name, &staged->location));
    if (!staged->file) {
        int error = errno;
        staged->name.clear();
        *reason = WideFromUtf8("cannot stage a file in " + staged->location + ": " +
                               ErrorText(error));
        return false;
    }
    file->native_ = std::move(staged);
    return true;
}

}  // namespace platform
