// The file collector: turns the walk's files into the download list.
#ifndef FTPMAN_COLLECT_CORRECT_FILE_H
#define FTPMAN_COLLECT_CORRECT_FILE_H

#include "collect/download_list.h"
#include "collect/find_file_base.h"
#include "collect/found_files.h"
#include "collect/ledger.h"
#include "collect/passed_over.h"

#include <vector>

class CCorrectFile final : public CFindFileBase {
public:
    CCorrectFile() = default;

    ResultCode OnFileFound(const WString& remoteDir, const WString& localDir,
                           const WIN32_FIND_DATAW& findData,
                           const CancelFlag* cancelFlag) override;
    ResultCode OnFileRefused(const WString& remoteDir, const WString& localDir,
                             const WIN32_FIND_DATAW& findData, const WCHAR* reason) override;

    // Resets the collector and walks `remoteRoot` (the start folder, taken
    // as written) into downloadList.
    ResultCode CollectFiles(const WString& remoteRoot, const WString& destinationFolder,
                            const DownloadOptions& jobOptions, IFileSystem& fileSystem,
                            const CancelFlag* cancelFlag);

    DownloadList downloadList;
    // In the tree mode, the local folders of the listed folders that bring
    // no file and no subfolder: made beside the files, so that the tree
    // stands whole. The date folders keep no empty folder.
    std::vector<WString> emptyFolders;
    // Told of each file as it joins the list, when set.
    FoundFiles* foundFiles = nullptr;
    // When set: a file the ledger knows at its listed version is left out,
    // and so is one not settled; `passedOver` hears of each.
    const Ledger* ledger = nullptr;
    Settling* settling = nullptr;
    PassedOver* passedOver = nullptr;
    WString localBaseFolder;

protected:
    void OnFolderListed(const WString& localDir, bool holdsNothing) override;
    void OnFolderRefused(const WString& remoteDir, const WString& localDir,
                         const WString& reason) override {
        if (foundFiles != nullptr) foundFiles->FolderRefused(remoteDir, localDir, reason);
    }
    std::size_t FilesKept() const override { return downloadList.size(); }
    bool KeptFileIs(std::size_t index, Name name) const override {
        return downloadList.NameIs(index, name);
    }
    std::uint64_t KeptFileSize(std::size_t index) const override {
        return downloadList.ListedSize(index);
    }

private:
    // Whether the file is left out for the ledger or the settling.
    bool PassesOver(const WString& remotePath, const WIN32_FIND_DATAW& findData) const;
    // Where the file `findData` of `localDir` goes, by the folder mode.
    ResultCode LocalPathOf(const WString& localDir, const WIN32_FIND_DATAW& findData,
                           WString* localPath) const;

public:
    DownloadOptions options{};
    WString dateFolderPattern;

private:
    // Why a folder of `localDir` below the base cannot stand locally; empty
    // when each can. The last folder asked about is remembered.
    const WString& FolderProblem(const WString& localDir);
    WString checkedFolder_, folderProblem_;
};

#endif
