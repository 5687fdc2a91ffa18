// A remote file system held in memory, for the tree walk and the collector.
// It records what was asked of it so that tests can check how it was used.
#ifndef FTPMAN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H
#define FTPMAN_TESTS_SUPPORT_FAKE_FILE_SYSTEM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "filesystem/file_system.h"

class FakeFileSystem final : public IFileSystem {
public:
    // Paths are remote paths below the root ("/a/b"); the parent must exist.
    // A folder is listed in its parent where it was added.
    void AddFolder(const std::string& path);
    void AddFile(const std::string& path, std::uint64_t lastWrite = 0,
                 TimePrecision precision = TimePrecision::Second, std::uint64_t size = 0);

    bool IsInvalidFindHandle(const HINTERNET& handle) override { return handle == nullptr; }
    HINTERNET FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) override;
    bool FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) override;
    bool FindClose(HINTERNET handle) override;
    WString GetRootPath() override { return WS("/"); }

    std::vector<std::string> patternsListed;  // every FindFirst pattern, in order
    int listingsOpen = 0;
    int mostListingsOpen = 0;
    int recordsNotCleared = 0;  // records handed to FindFirst or FindNext not zeroed
    int badHandles = 0;         // FindNext or FindClose on a handle not open

private:
    struct Listing {
        std::string folder;
        std::size_t next;
    };

    void Add(const std::string& path, DWORD attributes, std::uint64_t lastWrite,
             TimePrecision precision = TimePrecision::Second, std::uint64_t size = 0);
    bool Fill(Listing& listing, WIN32_FIND_DATAW* record);
    void CheckCleared(const WIN32_FIND_DATAW* record);

    std::map<std::string, std::vector<WIN32_FIND_DATAW>> folders_{{"", {}}};
    std::map<std::uintptr_t, Listing> open_;
    std::uintptr_t lastHandle_ = 0;
};

#endif
