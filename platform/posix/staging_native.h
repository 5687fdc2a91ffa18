// The POSIX side of the staging seam, shared by the staging itself, the FTP
// client's fetch (which writes into a staged file) and the placement (which
// puts one in place).
//
// A staged file is written on the mount of the folder it will be placed in:
// an unnamed O_TMPFILE file in the nearest folder of its chain that stands,
// where the file system offers one, otherwise a numbered file in a private
// folder (".ftpman-XXXXXX", made with mkdtemp and locked with flock while the
// job runs) at the top of the destination, or at the top of a mount below it. A run that finds a private folder of its user
// whose lock nobody holds removes it: the run that made it died.
#ifndef FTPMAN_PLATFORM_POSIX_STAGING_NATIVE_H
#define FTPMAN_PLATFORM_POSIX_STAGING_NATIVE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ftpclient/digest.h"
#include "platform/posix/folder_chain.h"
#include "platform/sysutil/sysutil.h"
#include "platform/staging.h"

namespace platform {

// The staging on one mount below the destination.
class MountStaging {
public:
    // `top`: the highest folder of the destination's chain on this mount,
    // at `topPath`. Removes the private folders of dead runs there.
    MountStaging(sysutil::Descriptor top, std::string topPath, std::uint64_t mount,
                 bool unnamedFiles);
    // Removes the private folder, if one was made, with what it holds.
    ~MountStaging();
    MountStaging(const MountStaging&) = delete;
    MountStaging& operator=(const MountStaging&) = delete;

    std::uint64_t Mount() const { return mount_; }

    // A new, empty file for a fetch: unnamed in the folder `near` (at
    // `nearPath`, on this mount) where the file system allows, else numbered
    // in the private folder, its name in `*name`. `*where` receives the
    // folder it lies in, or was to lie in. -1 with errno set.
    int CreateFile(int near, const std::string& nearPath, std::string* name, std::string* where);
    // The private folder, made on first use; -1 with errno set.
    int PrivateFolder();
    // A name for a file in the private folder, never used before by this run.
    std::string NextName();
    // The parts folder ".ftpman-parts" at the top, 0700, this user's, made
    // on first use and locked while the job runs; -1 where it cannot be
    // had (another job holds it, a link or another owner stands there).
    int PartsFolder();
    // At its end the parts folder is emptied and removed, unless kept.
    void KeepParts() { keepParts_ = true; }
    bool KeepsParts() const { return keepParts_; }
    const std::string& TopPath() const { return topPath_; }

private:
    sysutil::Descriptor top_;
    std::string topPath_;
    std::uint64_t mount_;
    bool unnamedFiles_;
    sysutil::Descriptor private_;  // open, and so locked, while it exists
    std::string privateName_;
    sysutil::Descriptor parts_;
    bool partsTried_ = false;
    bool keepParts_ = false;
    unsigned lastNumber_ = 0;
};

struct StagingArea::Native {
    std::string destination;     // "/" for the root
    bool unnamedFiles = true;    // tests switch O_TMPFILE off to see the private folder
    sysutil::Descriptor folder;  // the destination, opened on first use
    std::vector<std::unique_ptr<MountStaging>> mounts;
    ArrivalListener* listener = nullptr;  // told of the bytes written into its files

    // Opens the folders down to the one that will hold `target`, following
    // only the links OpenFolderBelow follows: `chain` receives the folder the
    // walk starts from (the destination, or the target's own folder when the
    // target lies outside it), at `start`, then each folder reached. With
    // `create` missing folders are made; without, the walk stops at the first
    // one. `name` receives the target's own name.
    FolderChainEnd OpenFolderOf(const std::string& target, bool create,
                                std::vector<OpenedFolder>* chain, std::string* start,
                                std::string* name);
    // The staging for the mount of the last folder of `chain`; null with
    // errno set when it cannot be had.
    MountStaging* StagingFor(const std::vector<OpenedFolder>& chain, const std::string& start);

private:
    // Whether `target` lies below the destination; `rest` receives the part after it.
    bool Below(const std::string& target, std::string* rest) const;
};

// The path of a folder of a chain that starts at `start`, for the reasons.
std::string PathBelow(const std::string& start, const std::string& relative);

struct StagedFile::Native {
    explicit Native(std::uint64_t expectedBytes) : arrivals(expectedBytes) {}

    StagingArea::Native* area = nullptr;
    MountStaging* mount = nullptr;
    sysutil::Descriptor file;
    std::string name;      // in the mount's private folder; empty for an unnamed file
    bool part = false;     // `name` (and `name`.info, its record) is in the parts folder
    bool resumable = true;  // a part written only at its end: the file's start
    std::string location;  // the folder it lies in, for the reasons
    // Ranges fetched at once each write into the file: the first failure is kept.
    std::atomic<int> writeError{0};
    ArrivalMark arrivals;
    bool placed = false;
    // The copy's hash as it is written from byte 0, where every byte came
    // through Append in order: its `digested` bytes. A range written at its
    // own offset, or a cut elsewhere than its end, puts it out of step, and
    // the copy is then hashed by reading it back.
    ftp::Digest digest;
    std::uint64_t digested = 0;
    std::atomic<bool> digestInStep{true};

    ~Native();
    // The folder `name` lies in.
    int Folder() const { return part ? mount->PartsFolder() : mount->PrivateFolder(); }
    // Adds `data` at the end: false, with the reason kept, when it cannot.
    bool Append(std::string_view data);
    // Writes `data` at `offset`, beside other writers: false, with the first
    // failure kept, when it cannot.
    bool WriteAt(std::string_view data, std::uint64_t offset);
    // Cuts the file at `offset` and writes on from there: false with errno.
    bool CutAt(std::uint64_t offset);
    // Before an Append of the bytes from `end` on: the running hash in
    // `algorithm` covers the `end` bytes the file holds (read back once
    // where it did not).
    void PrepareDigest(std::string_view algorithm, std::uint64_t end);
    // The hash in `algorithm` of all the file holds; empty when it cannot be told.
    std::string HashOfCopy(std::string_view algorithm);
    // Puts the file at `target` in the open folder `folder`: where nothing
    // stands, or over what stands there when `replace`. 0 or an errno.
    int PutInPlace(int folder, const std::string& target, bool replace);
};

}  // namespace platform

#endif
