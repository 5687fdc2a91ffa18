#include "collect/correct_file.h"

#include <algorithm>

#include "collect/date_folders.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/portable/local_names.h"

namespace {

constexpr std::uint64_t kTicksPerMinute = 60ull * 10000000;

std::uint64_t UnitTicks(TimePrecision precision) {
    return precision == TimePrecision::Day ? 24 * 60 * kTicksPerMinute : kTicksPerMinute;
}

// `local` on the listing's clock: the latest of its two readings, with the
// offset in force now (as the listing's time was read, and as a copy
// stamped with it reads back) and with the offset of its own date (as a
// copy stamped with the server's exact time reads, when the listing's date
// lies across a change of daylight saving time from now).
std::uint64_t OnTheListingsClock(const FILETIME& local) {
    FILETIME now{}, then{};
    const bool shifted = platform::FileTimeToLocalFileTime(local, &now);
    const bool dated = platform::FileTimeToLocalFileTimeOnItsDate(local, &then);
    if (!shifted && !dated) return FileTimeToU64(local);
    return std::max(shifted ? FileTimeToU64(now) : 0, dated ? FileTimeToU64(then) : 0);
}

// Whether a local entry already stands at `localPath` with a last-write time
// at least as late as the listed file's, at the precision of the listing: a
// time listed to the minute or the day cannot tell which of two times in
// the same minute or day came first, so the local copy stands, unless it is
// a file whose size is not the listed one (a size of 0 may be no size at
// all): that copy is not the server's version, whatever its time.
bool LocalCopyIsCurrent(const WString& localPath, const WIN32_FIND_DATAW& remote) {
    FILETIME localTime;
    if (!platform::GetLastWriteTime(localPath, &localTime)) return false;
    std::uint64_t localSize;
    const std::uint64_t listedSize = FileSizeOf(remote);
    if (listedSize > 0 && platform::GetFileSize(localPath, &localSize) && localSize != listedSize)
        return false;
    const TimePrecision precision = ListedTimePrecision(remote);
    if (precision == TimePrecision::Second)
        return FileTimeToU64(remote.ftLastWriteTime) <= FileTimeToU64(localTime);
    // The listing's minute or day is its own clock's: the record's time
    // shifted back by the offset the listing was read with.
    FILETIME listed;
    if (!platform::FileTimeToLocalFileTime(remote.ftLastWriteTime, &listed))
        return FileTimeToU64(remote.ftLastWriteTime) <= FileTimeToU64(localTime);
    const std::uint64_t unit = UnitTicks(precision);
    return FileTimeToU64(listed) / unit <= OnTheListingsClock(localTime) / unit;
}

}  // namespace

void CCorrectFile::OnFolderListed(const WString& localDir, bool holdsNothing) {
    if (holdsNothing && options.folderMode == FolderTree) emptyFolders.push_back(localDir);
    if (foundFiles != nullptr) foundFiles->FolderListed();
}

const WString& CCorrectFile::FolderProblem(const WString& localDir) {
    if (localDir == checkedFolder_) return folderProblem_;
    checkedFolder_ = localDir;
    folderProblem_.clear();
    const WString separator = LOCAL_SEPARATOR;
    WString::size_type from = std::min(localBaseFolder.size(), localDir.size());
    while (folderProblem_.empty() && from < localDir.size()) {
        if (localDir.compare(from, separator.size(), separator) == 0) from += separator.size();
        WString::size_type end = localDir.find(separator, from);
        if (end == WString::npos) end = localDir.size();
        const WString folder = localDir.substr(from, end - from);
        folderProblem_ = platform::LocalNameProblem(folder);
        if (!folderProblem_.empty())
            folderProblem_ = WS("the folder \"") + folder + WS("\" on its way: ") + folderProblem_;
        from = end;
    }
    return folderProblem_;
}

ResultCode CCorrectFile::CollectFiles(const WString& remoteRoot,
                                      const WString& destinationFolder,
                                      const DownloadOptions& jobOptions,
                                      IFileSystem& fileSystem, const CancelFlag* cancelFlag) {
    localBaseFolder.clear();
    checkedFolder_.clear();
    folderProblem_.clear();
    emptyFolders.clear();
    options = jobOptions;
    downloadList.clear();
    if (FilterByType(options) && options.fileTypeMask == 0) return ResultOk;

    ExtensionList extensionList;
    if (FilterByType(options)) {
        BuildExtensionList(options.fileTypeMask, extensionList);
    } else {
        options.fileTypeMask = 0;
    }

    if (!GetDateFolderPattern(dateFolderPattern, options.folderMode != FolderByMonth)) {
        return ResultNoDateFolder;
    }
    // Computed once, so a run that passes midnight keeps the day it started on.
    const WString today = FormatTodayFolder(dateFolderPattern);
    if (today.empty()) return ResultNoDateFolder;

    WString localPath = CleanUpLocalPath(destinationFolder);
    if (options.folderMode == FolderTree && UseTodayFolder(options)) {
        localPath += LOCAL_SEPARATOR + today;
    }
    localBaseFolder = localPath;

    return WalkDirectory(remoteRoot, localPath, nullptr, extensionList, cancelFlag, fileSystem,
                         0);
}

ResultCode CCorrectFile::LocalPathOf(const WString& localDir, const WIN32_FIND_DATAW& findData,
                                     WString* localPath) const {
    const WString name = FileNameOf(findData);
    if (options.folderMode == FolderByMonth || options.folderMode == FolderByDay) {
        // Date folders drop the remote tree: files of every directory meet there.
        const WString dateFolder =
            FormatFileDateFolder(dateFolderPattern, findData.ftLastWriteTime);
        if (dateFolder.empty()) return ResultNoFileDateFolder;
        *localPath = localBaseFolder + LOCAL_SEPARATOR + dateFolder + LOCAL_SEPARATOR + name;
    } else {
        *localPath = localDir + LOCAL_SEPARATOR + name;
    }
    return ResultOk;
}

bool CCorrectFile::PassesOver(const WString& remotePath, const WIN32_FIND_DATAW& findData) const {
    const std::uint64_t size = FileSizeOf(findData);
    const std::uint64_t time = FileTimeToU64(findData.ftLastWriteTime);
    const bool probing = settling != nullptr && settling->probing;
    if (ledger != nullptr && ledger->Knows(remotePath, size, time)) {
        if (passedOver != nullptr && !probing) passedOver->Tell(FileEventInLedger, remotePath, size);
        return true;
    }
    if (settling == nullptr || settling->ticks == 0) return false;
    // Only a time to the second tells the age; a coarser one waits for the
    // second listing.
    const bool old = ListedTimePrecision(findData) == TimePrecision::Second &&
                     time + settling->ticks <= FileTimeToU64(platform::UtcNow());
    if (probing) {
        if (!old) settling->unsettled.Insert(FingerprintSet::Of(remotePath, size, time));
        return true;  // the first listing takes nothing
    }
    if (old || settling->unsettled.Contains(FingerprintSet::Of(remotePath, size, time)))
        return false;
    if (passedOver != nullptr) passedOver->Tell(FileEventWaiting, remotePath, size);
    return true;
}

ResultCode CCorrectFile::OnFileFound(const WString& remoteDir, const WString& localDir,
                                     const WIN32_FIND_DATAW& findData, const CancelFlag*) {
    const WString name = FileNameOf(findData);
    if (PassesOver(remoteDir + WS("/") + name, findData)) return ResultOk;
    WString localPath;
    if (ResultCode r = LocalPathOf(localDir, findData, &localPath); r != ResultOk) return r;
    // A name the local system cannot hold is a file not placed, named with
    // the reason; in the tree, a folder's name on the way counts too.
    WString problem = platform::LocalNameProblem(name);
    if (problem.empty() && options.folderMode == FolderTree) problem = FolderProblem(localDir);
    if (problem.empty() && options.overwriteMode == OverwriteIfNewer &&
        LocalCopyIsCurrent(localPath, findData)) {
        return ResultOk;
    }
    Refusal refusal;
    if (!problem.empty()) refusal = Refusal{Refusal::Kind::NotPlaced, std::move(problem)};
    downloadList.push_back(DownloadEntry{remoteDir + WS("/") + name, localPath, findData, refusal});
    if (foundFiles != nullptr) foundFiles->FileFound();
    return ResultOk;
}

ResultCode CCorrectFile::OnFileRefused(const WString& remoteDir, const WString& localDir,
                                       const WIN32_FIND_DATAW& findData, const WCHAR* reason) {
    if (settling != nullptr && settling->probing) return ResultOk;
    WString localPath;
    if (ResultCode r = LocalPathOf(localDir, findData, &localPath); r != ResultOk) return r;
    downloadList.push_back(DownloadEntry{remoteDir + WS("/") + FileNameOf(findData), localPath,
                                         findData, Refusal{Refusal::Kind::NotFetched, reason}});
    if (foundFiles != nullptr) foundFiles->FileFound();
    return ResultOk;
}
