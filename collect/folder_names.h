// The names one folder's listing has taken: the files handed over and the
// subfolders to visit. A server may list a name more than once; taken again,
// it would be fetched again, and asked about as a file the job itself placed.
// What a name was taken as, and a file's size, tell a repeat of one entry
// from another entry under the same name.
#ifndef FTPMAN_COLLECT_FOLDER_NAMES_H
#define FTPMAN_COLLECT_FOLDER_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collect/name_list.h"

// Names of files that a receiver of the walk keeps itself, by number: the
// index of a listing's names then holds no copy of them.
class KeptFileNames {
public:
    using Name = std::basic_string_view<WCHAR>;
    virtual bool KeptFileIs(std::size_t index, Name name) const = 0;
    virtual std::uint64_t KeptFileSize(std::size_t index) const = 0;

protected:
    ~KeptFileNames() = default;
};

class FolderNames {
public:
    using Name = KeptFileNames::Name;

    // `kept`, when given, tells the names of the files it keeps.
    explicit FolderNames(const KeptFileNames* kept = nullptr) : kept_(kept) {}

    enum class TakenAs { Nothing, File, Subfolder };
    // What the listing took `name` as before, if anything; for a file, its
    // size goes to `size`.
    TakenAs Taken(Name name, std::uint64_t* size) const;
    // Takes a file of `size` bytes and gives true, unless the listing has
    // named it before: its name and size are kept here, or, when the
    // receiver keeps the file as its `keptAs`-th, only that number.
    bool TakeFile(Name name, std::uint64_t size);
    bool TakeKeptFile(Name name, std::size_t keptAs);
    // Takes `name` and gives true, unless the listing has named it before.
    bool TakeSubfolder(Name name);

    // The subfolders taken, in listing order.
    const NameList& Subfolders() const { return subfolders_; }

    // The listing is over and no name can come again: only the subfolders
    // stay, for the walk to visit.
    void ListingEnded();

private:
    enum Kind : std::uint32_t { File, KeptFile, Subfolder };
    // A taken name: its hash, and where it is kept (see Where); 0 when free.
    struct Slot {
        std::uint32_t hash;
        std::uint32_t where;
    };

    // Where a hash's search starts in a table of `size` slots.
    static std::size_t Home(std::uint32_t hash, std::size_t size);
    // The slot that holds `name`, or the free one where it would go.
    std::size_t Find(Name name, std::uint32_t hash, bool* found) const;
    void Insert(Name name, Kind kind, std::size_t index);
    // Whether the name kept at `slot` is `name`: equal hashes do not prove it.
    bool Holds(const Slot& slot, Name name) const;
    void Grow();

    const KeptFileNames* kept_;
    NameList files_;
    std::vector<std::uint64_t> fileSizes_;  // by the index of files_
    NameList subfolders_;
    std::vector<Slot> slots_;  // open addressing, at most seven eighths full
    std::size_t taken_ = 0;
};

#endif
