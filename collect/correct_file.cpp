#include "collect/correct_file.h"

#include "collect/date_folders.h"
#include "platform/files.h"

namespace {

// Whether a local entry already stands at `localPath` with a last-write time
// at least as late as `remoteTime`.
bool LocalCopyIsCurrent(const WString& localPath, const FILETIME& remoteTime) {
    FILETIME localTime;
    if (!platform::GetLastWriteTime(localPath, &localTime)) return false;
    return FileTimeToU64(remoteTime) <= FileTimeToU64(localTime);
}

}  // namespace

ResultCode CCorrectFile::CollectFiles(const WString& remoteRoot,
                                      const WString& destinationFolder,
                                      const DownloadOptions& jobOptions,
                                      IFileSystem& fileSystem, const CancelFlag* cancelFlag) {
    localBaseFolder.clear();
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

    const WString remotePath = CleanUpPath(remoteRoot);
    WString localPath = CleanUpLocalPath(destinationFolder);
    if (options.folderMode == FolderTree && UseTodayFolder(options)) {
        localPath += LOCAL_SEPARATOR + today;
    }
    localBaseFolder = localPath;

    return WalkDirectory(remotePath, localPath, nullptr, extensionList, cancelFlag, fileSystem,
                         0);
}

ResultCode CCorrectFile::OnFileFound(const WString& remoteDir, const WString& localDir,
                                     const WIN32_FIND_DATAW& findData, const CancelFlag*) {
    const WString name = FileNameOf(findData);
    const WString remotePath = remoteDir + WS("/") + name;

    WString localPath;
    if (options.folderMode == FolderByMonth || options.folderMode == FolderByDay) {
        // Date folders drop the remote tree: files of every directory meet there.
        const WString dateFolder =
            FormatFileDateFolder(dateFolderPattern, findData.ftLastWriteTime);
        if (dateFolder.empty()) return ResultNoFileDateFolder;
        localPath = localBaseFolder + LOCAL_SEPARATOR + dateFolder + LOCAL_SEPARATOR + name;
    } else {
        localPath = localDir + LOCAL_SEPARATOR + name;
    }

    if (options.overwriteMode == OverwriteIfNewer &&
        LocalCopyIsCurrent(localPath, findData.ftLastWriteTime)) {
        return ResultOk;
    }
    downloadList.push_back(DownloadEntry{remotePath, localPath, findData});
    if (foundFiles != nullptr) foundFiles->FileFound();
    return ResultOk;
}
