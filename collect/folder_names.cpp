#include "collect/folder_names.h"

#include <functional>

#include "ftpman/ftpman.h"

namespace {

// A name's place among the taken: its index in its list, doubled, plus one
// for a subfolder, plus one so that 0 stays free. A listing is stopped long
// before its names could overflow it.
static_assert(MaxEntriesPerListing < (1u << 30));

std::uint32_t Where(std::size_t index, bool subfolder) {
    return std::uint32_t(index * 2 + (subfolder ? 1 : 0) + 1);
}

std::uint32_t HashOf(FolderNames::Name name) {
    const std::uint64_t hash = std::hash<FolderNames::Name>{}(name);
    return std::uint32_t(hash ^ (hash >> 32));
}

}  // namespace

bool FolderNames::Take(Name name, NameList& list, bool subfolder) {
    if ((taken_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::uint32_t hash = HashOf(name);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at].where != 0; at = (at + 1) & mask)
        if (slots_[at].hash == hash && Holds(slots_[at], name)) return false;
    list.push_back(name);
    slots_[at] = {hash, Where(list.size() - 1, subfolder)};
    ++taken_;
    return true;
}

bool FolderNames::Holds(const Slot& slot, Name name) const {
    const std::uint32_t place = slot.where - 1;
    const NameList& list = place % 2 == 1 ? subfolders_ : files_;
    return list.Is(place / 2, name);
}

void FolderNames::Grow() {
    std::vector<Slot> grown(slots_.empty() ? 16 : slots_.size() * 2, Slot{0, 0});
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.where == 0) continue;
        std::size_t at = slot.hash & mask;
        while (grown[at].where != 0) at = (at + 1) & mask;
        grown[at] = slot;
    }
    slots_.swap(grown);
}

void FolderNames::ListingEnded() {
    files_.clear();
    std::vector<Slot>().swap(slots_);
    taken_ = 0;
}
