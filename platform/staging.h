// Where a fetched file waits until it is whole, out of sight, before it is
// put at its local path. On POSIX each file is written on the file system it
// will be placed on, so that placing it is a rename; on Windows it waits in
// a private folder of the user's temporary folder, for the shell's copy.
#ifndef FTPMAN_PLATFORM_STAGING_H
#define FTPMAN_PLATFORM_STAGING_H

#include <cstdint>
#include <memory>

#include "platform/types.h"

namespace platform {

// One file being fetched. A fetch adds its bytes at the end, so a second
// fetch may carry on where the first one stopped, or start afresh after
// Truncate. Discarded when it goes, unless it was placed; it must not
// outlive the StagingArea that made it.
class StagedFile {
public:
    StagedFile() noexcept;
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;

    // Whether it is a file made by StagingArea::Stage.
    bool IsOpen() const;
    // How many bytes it holds; false when that cannot be told.
    bool Size(std::uint64_t* size) const;
    // Empties it, for a fetch from the start.
    bool Truncate();
    // Sets only its last-write time.
    bool SetLastWriteTime(const FILETIME& lastWrite);
    // Whether the `length` bytes at `offset` are the same as its first
    // `length` bytes, as a range sent from the start instead would be; false
    // when they cannot be read. May throw std::bad_alloc.
    bool MatchesStart(std::uint64_t offset, std::uint64_t length, bool* same) const;
    // Why the last write into it failed, naming the folder it lies in; empty
    // when every write went in (or the platform's fetch tells that itself).
    WString WriteFailure() const;
    // Whether that write failed for want of room on its file system.
    bool OutOfSpace() const;

    // The platform's own side of it, for its fetch and its placement.
    struct Native;
    Native* native() const { return native_.get(); }

private:
    friend class StagingArea;
    std::unique_ptr<Native> native_;
};

// The staging of one DownloadFiles call. Nothing is made before the first
// file is staged; what was made goes when the area goes.
class StagingArea {
public:
    // `destination`: the folder the job copies into, named as the walk names
    // it (its local paths begin with it).
    explicit StagingArea(const WString& destination);
    ~StagingArea();
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;

    // A new, empty staged file for the file that will be placed at
    // `localPath`, under a name of the area's own: files of one name from
    // several remote folders are staged side by side. False with the reason,
    // naming the folder, in `*reason`. May throw std::bad_alloc.
    bool Stage(const WString& localPath, StagedFile* file, WString* reason);

    // The platform's own side of it.
    struct Native;
    Native* native() const { return native_.get(); }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace platform

#endif
