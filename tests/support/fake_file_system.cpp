#include "support/fake_file_system.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/strings.h"

void FakeFileSystem::AddFolder(const std::string& path) {
    Add(path, FILE_ATTRIBUTE_DIRECTORY, 0);
    // Indexing creates an empty entry list, which lets later entries name this folder as their
    // parent.
    folders_[path];
}

void FakeFileSystem::AddFile(const std::string& path, std::uint64_t lastWrite,
                             TimePrecision precision, std::uint64_t size) {
    Add(path, FILE_ATTRIBUTE_NORMAL, lastWrite, precision, size);
}

void FakeFileSystem::Add(const std::string& path, DWORD attributes, std::uint64_t lastWrite,
                         TimePrecision precision, std::uint64_t size) {
    const std::size_t slash = path.rfind('/');
    ASSERT_NE(slash, std::string::npos) << path;
    auto parent = folders_.find(path.substr(0, slash));
    ASSERT_NE(parent, folders_.end()) << "no folder for " << path;
    const WString name = platform::WideFromUtf8(path.substr(slash + 1));
    ASSERT_LT(name.size(), MAX_PATH) << path;

    WIN32_FIND_DATAW record{};
    record.dwFileAttributes = attributes;
    record.ftLastWriteTime = U64ToFileTime(lastWrite);
    SetListedTimePrecision(&record, precision);
    SetFileSize(&record, size);
    name.copy(record.cFileName, name.size());
    parent->second.push_back(record);
}

void FakeFileSystem::CheckCleared(const WIN32_FIND_DATAW* record) {
    // The comparison covers the whole record, so text left behind a name's terminator counts as
    // not cleared.
    static const WIN32_FIND_DATAW kZero{};
    if (std::memcmp(record, &kZero, sizeof kZero) != 0) ++recordsNotCleared;
}

bool FakeFileSystem::Fill(Listing& listing, WIN32_FIND_DATAW* record) {
    // FindFirst has checked that the folder exists, so the indexing adds nothing here. At the end
    // of the list the record is left untouched.
    const std::vector<WIN32_FIND_DATAW>& entries = folders_[listing.folder];
    if (listing.next == entries.size()) return false;
    *record = entries[listing.next++];
    return true;
}

HINTERNET FakeFileSystem::FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) {
    CheckCleared(record);
    const std::string text = platform::Utf8FromWide(pattern);
    patternsListed.push_back(text);
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "/*") != 0) return nullptr;
    const std::string folder = text.substr(0, text.size() - 2);
    if (folders_.count(folder) == 0) return nullptr;

    Listing listing{folder, 0};
    // An empty listing opens nothing, as with the FTP client.
    if (!Fill(listing, record)) return nullptr;
    // Numbers start at 1, so a handle is never the null that IsInvalidFindHandle reports, and a
    // closed handle's number is not given out again.
    open_[++lastHandle_] = listing;
    mostListingsOpen = std::max(mostListingsOpen, ++listingsOpen);
    return reinterpret_cast<HINTERNET>(lastHandle_);
}

bool FakeFileSystem::FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) {
    CheckCleared(record);
    auto listing = open_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (listing == open_.end()) {
        ++badHandles;
        return false;
    }
    // Running out of entries does not close the listing; it counts as open until FindClose.
    return Fill(listing->second, record);
}

bool FakeFileSystem::FindClose(HINTERNET handle) {
    // Nothing erased means the handle was unknown or already closed, so a second close is counted.
    if (open_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        ++badHandles;
        return false;
    }
    --listingsOpen;
    return true;
}
