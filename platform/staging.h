// Where a fetched file waits until it is whole, out of sight, before it is
// put at its local path. On POSIX each file is written on the file system it
// will be placed on, so that placing it is a rename; on Windows it waits in
// a private folder of the user's temporary folder, for the shell's copy.
#ifndef FTPMAN_PLATFORM_STAGING_H
#define FTPMAN_PLATFORM_STAGING_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/types.h"

namespace platform {

// Told of the bytes that come into the staged files of an area, on the
// thread that wrote them, beside the other writers: it must return at once.
class ArrivalListener {
public:
    // `bytes` more of the area's files arrived, as ArrivalMark counts them.
    virtual void BytesArrived(std::uint64_t bytes) noexcept = 0;

protected:
    ~ArrivalListener() = default;
};

// What one staged file counts of the bytes written into it: what its copy
// holds, up to the size it is expected to have, and never less than it
// counted before. A copy emptied for another attempt keeps its count, and
// the next one adds only once it holds more: so the sum over an area never
// goes back, never passes the expected sizes, and reaches them when every
// file came whole. Writers may count at once; emptying is one writer's.
class ArrivalMark {
public:
    explicit ArrivalMark(std::uint64_t expected = 0) : expected_(expected) {}
    // `bytes` more were written; returns how many of them count newly.
    std::uint64_t Wrote(std::uint64_t bytes);
    // The copy now holds `kept` bytes, after being cut there.
    void Cut(std::uint64_t kept) { held_ = kept; }

private:
    std::atomic<std::uint64_t> held_{0};     // written into the copy
    std::atomic<std::uint64_t> counted_{0};  // the most it ever counted
    const std::uint64_t expected_;
};

// The version of a file whose staged part may outlive the job: a part is
// taken up again only by a later job for the same destination, host,
// remote path and local path whose listing shows the same size and time.
struct PartIdentity {
    WString host;
    WString remotePath;
    std::uint64_t listedSize = 0;
    FILETIME listedTime{};
};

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
    // Empties it, for a fetch from the start. What it counted stays counted
    // (ArrivalMark).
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
    // Its part may no longer outlive the job: it is written elsewhere than
    // at its end (in ranges), so what it holds is not the file's start.
    void Unresumable();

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
    // naming the folder, in `*reason`. Its bytes count up to `expectedBytes`
    // towards the area's listener. May throw std::bad_alloc.
    //
    // With `part` (POSIX, for a file listed at 1 MiB or more, where the
    // destination's mount has one), the file
    // is a part of its own in the private, stable folder `.ftpman-parts` at
    // the top of the destination (or of a mount below it), beside a record
    // of its version: it may then hold what an earlier job for the same
    // version left (a job that was cancelled or killed), which the fetch
    // resumes after once the server confirms the version; a part whose
    // record does not match, or does not read, is dropped.
    bool Stage(const WString& localPath, StagedFile* file, WString* reason,
               std::uint64_t expectedBytes = 0, const PartIdentity* part = nullptr);

    // The job was cancelled: the parts not placed that hold the start of
    // their file (none of a file in ranges, none empty) stay for the next job.
    // Without it, when the area goes, so does every part in its parts
    // folders, also those of earlier jobs that this one did not meet.
    void KeepParts();

    // The files staged from now on tell `listener` of their bytes as they
    // arrive; it must outlive them. Before any fetch into them.
    void CountArrivals(ArrivalListener* listener);

    // The platform's own side of it.
    struct Native;
    Native* native() const { return native_.get(); }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace platform

#endif
