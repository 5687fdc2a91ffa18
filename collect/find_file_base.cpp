#include "collect/find_file_base.h"

#include <algorithm>
#include <cstring>

#include "collect/folder_names.h"
#include "platform/strings.h"

namespace {

// The buffer an extension is taken into, its dot and terminator included.
constexpr WString::size_type kExtensionBuffer = 256;

// A path made up wholly of `characters` becomes empty. The remote root "/" thus turns into "", and
// joining "/" and a name to it gives "/name" without a doubled slash.
WString TrimTrailing(WString path, const WCHAR* characters) {
    const WString::size_type last = path.find_last_not_of(characters);
    path.erase(last == WString::npos ? 0 : last + 1);
    return path;
}

WString WithoutPrefixes(const WString& path, const WString& prefix) {
    // An empty prefix would match at `from` without moving it on, and the loop would not end.
    if (prefix.empty()) return path;
    WString cleaned;
    WString::size_type from = 0;
    for (WString::size_type at; (at = path.find(prefix, from)) != WString::npos;
         from = at + prefix.size()) {
        cleaned.append(path, from, at - from);
    }
    cleaned.append(path, from);
    return cleaned;
}

bool IsDotOrDotDot(const WString& name) {
    return name == WS(".") || name == WS("..");
}

void ClearRecord(WIN32_FIND_DATAW& record) {
    std::memset(&record, 0, sizeof record);
}

bool Accepted(const WString& name, const ExtensionList& extensionList) {
    if (extensionList.empty()) return true;
    WString key;
    if (!ExtensionKey(name, &key) || key.empty()) return false;
    return std::find(extensionList.begin(), extensionList.end(), key) != extensionList.end();
}

// A remote folder as a person reads it: the root is "/".
WString Shown(const WString& remoteFolder) { return remoteFolder.empty() ? WS("/") : remoteFolder; }

WString Count(std::uint64_t count) { return platform::WideFromUtf8(std::to_string(count)); }

}  // namespace

WString CleanUpLocalPath(const WString& path) {
    return TrimTrailing(WithoutPrefixes(path, LOCAL_LONG_PATH_PREFIX), LOCAL_TRAILING_CHARACTERS);
}

// The key is the last extension without its dot, ASCII letters in upper case: "a.tar.gz" gives
// "GZ". A name without an extension succeeds with an empty key; false means the extension does not
// fit the buffer.
bool ExtensionKey(const WString& name, WString* key) {
    key->clear();
    const WString::size_type start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    const WString::size_type mark = name.find_last_of(WS("./\\"));
    WString extension;
    if (mark != WString::npos && mark >= start && name[mark] == '.') extension = name.substr(mark);
    if (extension.size() >= kExtensionBuffer) return false;

    const WString::size_type first = extension.find_first_not_of('.');
    if (first == WString::npos) return true;
    const WString::size_type last = extension.find_last_not_of('.');
    for (WCHAR c : extension.substr(first, last - first + 1)) {
        key->push_back(c >= 'a' && c <= 'z' ? WCHAR(c - 'a' + 'A') : c);
    }
    return true;
}

ResultCode CFindFileBase::WalkDirectory(const WString& remoteDir, const WString& localDir,
                                        const WIN32_FIND_DATAW* dirEntry,
                                        const ExtensionList& extensionList,
                                        const CancelFlag* cancelFlag, IFileSystem& fileSystem,
                                        std::int32_t depth) {
    WString remote, local;
    if (depth == 0) {
        entriesListed_ = 0;
        nameBytesKept_ = 0;
        stopReason_.clear();
        // The start folder as written: a name may end in "*" or "?".
        remote = TrimTrailing(remoteDir, WS("/"));
        local = TrimTrailing(localDir, LOCAL_TRAILING_CHARACTERS);
        rootLength_ = remote.size();
    } else {
        const WString name = FileNameOf(*dirEntry);
        remote = remoteDir + WS("/") + name;
        local = localDir + LOCAL_SEPARATOR + name;
    }

    WIN32_FIND_DATAW record;
    ClearRecord(record);
    const HINTERNET handle = fileSystem.FindFirst(remote + WS("/*"), &record);
    if (fileSystem.IsInvalidFindHandle(handle)) {
        // A folder refused is not an empty one: nothing is made for it.
        if (const WString* refusal = fileSystem.RefusedListing()) {
            OnFolderRefused(remote, local, *refusal);
            return ResultOk;
        }
        OnFolderListed(local, true);
        return ResultOk;
    }

    auto nextEntry = [&] {
        ClearRecord(record);
        return fileSystem.FindNext(handle, &record);
    };
    // Each name is taken once; another entry under a name taken is handed
    // over as refused. Subdirectories wait, by name, until this
    // listing is closed: one listing open at a time.
    FolderNames taken(this);
    std::uint64_t entriesInListing = 0;
    bool handedOver = false;
    ResultCode result = ResultOk;
    do {
        if (cancelFlag->load() != 0) {
            result = ResultCancelled;
            break;
        }
        if (++entriesInListing > bounds.entriesPerListing) {
            stopReason_ = WS("The listing of ") + Shown(remote) + WS(" holds more than ") +
                          Count(bounds.entriesPerListing) +
                          WS(" entries, the most one folder may list.");
            result = ResultListingTooLarge;
            break;
        }
        if (++entriesListed_ > bounds.entriesInTotal) {
            stopReason_ = WS("The site lists more than ") + Count(bounds.entriesInTotal) +
                          WS(" entries, the most one job may list; the walk stopped in ") +
                          Shown(remote) + WS(".");
            result = ResultTooManyEntries;
            break;
        }
        // Every name is taken as listed: one the local system cannot hold is
        // the collector's to name. Only a folder's "." and ".." are no entries.
        const WString name = FileNameOf(record);
        if (IsDotOrDotDot(name)) continue;
        if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (PathTaken(remote, name, true) &&
                taken.TakeSubfolder(name) && !KeepName(name, remote)) {
                result = ResultNamesTooLarge;
                break;
            }
            continue;
        }
        if (!Accepted(name, extensionList) || !PathTaken(remote, name, false)) continue;
        std::uint64_t earlierSize = 0;
        const FolderNames::TakenAs earlier = taken.Taken(name, &earlierSize);
        // The same entry listed again.
        if (earlier == FolderNames::TakenAs::File && earlierSize == FileSizeOf(record)) continue;
        if (!KeepName(name, remote)) {
            result = ResultNamesTooLarge;
            break;
        }
        handedOver = true;
        if (earlier != FolderNames::TakenAs::Nothing) {
            result = OnFileRefused(remote, local, record,
                                   earlier == FolderNames::TakenAs::Subfolder ? kNameTakenByFolder
                                                                              : kNameTakenByFile);
            if (result != ResultOk) break;
            continue;
        }
        const std::size_t kept = FilesKept();
        result = OnFileFound(remote, local, record, cancelFlag);
        if (FilesKept() > kept)
            taken.TakeKeptFile(name, kept);
        else
            taken.TakeFile(name, FileSizeOf(record));
        if (result != ResultOk) break;
    } while (nextEntry());
    fileSystem.FindClose(handle);
    taken.ListingEnded();
    const NameList& pending = taken.Subfolders();
    OnFolderListed(local, !handedOver && pending.size() == 0);

    for (std::size_t i = 0; result == ResultOk && i < pending.size(); ++i) {
        if (depth + 1 >= kMaxWalkDepth) return ResultTreeTooDeep;
        WIN32_FIND_DATAW directory;
        ClearRecord(directory);
        const std::size_t length = pending.CopyTo(i, directory.cFileName, MAX_PATH - 1);
        // A folder's name is no longer kept once the walk is in it.
        nameBytesKept_ -= length * sizeof(WCHAR);
        result = WalkDirectory(remote, local, &directory, extensionList, cancelFlag, fileSystem,
                               depth + 1);
    }
    return result;
}

bool CFindFileBase::PathTaken(const WString& remote, const WString& name, bool folder) const {
    if (pathFilter == nullptr || pathFilter->Empty()) return true;
    // The filter sees paths relative to the root, without a leading slash: for root "/pub", folder
    // "/pub/a/b" and name "c.txt" it is asked about "a/b/c.txt".
    WString path = remote.substr(std::min(rootLength_, remote.size()));
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (!path.empty()) path += WS("/");
    path += name;
    return folder ? pathFilter->WalksFolder(path) : pathFilter->TakesFile(path);
}

bool CFindFileBase::KeepName(const WString& name, const WString& remote) {
    // "a.pdf" costs 10 bytes at two bytes a character. A folder's share is given back when the
    // walk enters it; a file's stays charged to the end.
    nameBytesKept_ += name.size() * sizeof(WCHAR);
    if (nameBytesKept_ <= bounds.nameBytes) return true;
    stopReason_ = WS("The names of the files to fetch and the folders to walk pass ") +
                  Count(bounds.nameBytes) +
                  WS(" bytes, the most one job may keep; the walk stopped in ") + Shown(remote) +
                  WS(".");
    return false;
}
