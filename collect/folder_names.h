// The names one folder's listing has taken: the files handed over and the
// subfolders to visit. A server may list a name more than once; taken again,
// it would be fetched again, and asked about as a file the job itself placed.
#ifndef FTPMAN_COLLECT_FOLDER_NAMES_H
#define FTPMAN_COLLECT_FOLDER_NAMES_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collect/name_list.h"

class FolderNames {
public:
    using Name = std::basic_string_view<WCHAR>;

    // Take `name` and give true, unless the listing has named it before,
    // as a file or as a subfolder.
    bool TakeFile(Name name) { return Take(name, files_, false); }
    bool TakeSubfolder(Name name) { return Take(name, subfolders_, true); }

    // The subfolders taken, in listing order.
    const NameList& Subfolders() const { return subfolders_; }

    // The listing is over and no name can come again: only the subfolders
    // stay, for the walk to visit.
    void ListingEnded();

private:
    // A taken name: its hash, and where it is kept (see Where); 0 when free.
    struct Slot {
        std::uint32_t hash;
        std::uint32_t where;
    };

    bool Take(Name name, NameList& list, bool subfolder);
    // Whether the name kept at `slot` is `name`: equal hashes do not prove it.
    bool Holds(const Slot& slot, Name name) const;
    void Grow();

    NameList files_;
    NameList subfolders_;
    std::vector<Slot> slots_;  // open addressing, a power of two in size, at most three quarters full
    std::size_t taken_ = 0;
};

#endif
