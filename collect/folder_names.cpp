#include "collect/folder_names.h"

#include <functional>

#include "ftpman/ftpman.h"

namespace {

// A name's place among the taken: its index, times four, plus its kind, plus
// one so that 0 stays free. A listing is stopped, and a job's list bounded,
// long before its numbers could overflow it.
static_assert(MaxEntriesPerJob < (1u << 29));

std::uint32_t HashOf(FolderNames::Name name) {
    const std::uint64_t hash = std::hash<FolderNames::Name>{}(name);
    return std::uint32_t(hash ^ (hash >> 32));
}

}  // namespace

FolderNames::TakenAs FolderNames::Taken(Name name, std::uint64_t* size) const {
    bool found = false;
    if (slots_.empty()) return TakenAs::Nothing;
    const std::size_t at = Find(name, HashOf(name), &found);
    if (!found) return TakenAs::Nothing;
    const std::uint32_t place = slots_[at].where - 1;
    switch (place % 4) {
    case File: *size = fileSizes_[place / 4]; return TakenAs::File;
    case KeptFile: *size = kept_->KeptFileSize(place / 4); return TakenAs::File;
    default: return TakenAs::Subfolder;
    }
}

bool FolderNames::TakeFile(Name name, std::uint64_t size) {
    std::uint64_t ignored;
    if (Taken(name, &ignored) != TakenAs::Nothing) return false;
    files_.push_back(name);
    try {
        fileSizes_.push_back(size);
        Insert(name, File, files_.size() - 1);
    } catch (...) {
        fileSizes_.resize(files_.size() - 1);
        files_.pop_back();
        throw;
    }
    return true;
}

bool FolderNames::TakeKeptFile(Name name, std::size_t keptAs) {
    std::uint64_t ignored;
    if (Taken(name, &ignored) != TakenAs::Nothing) return false;
    Insert(name, KeptFile, keptAs);
    return true;
}

bool FolderNames::TakeSubfolder(Name name) {
    std::uint64_t ignored;
    if (Taken(name, &ignored) != TakenAs::Nothing) return false;
    subfolders_.push_back(name);
    try {
        Insert(name, Subfolder, subfolders_.size() - 1);
    } catch (...) {
        subfolders_.pop_back();
        throw;
    }
    return true;
}

std::size_t FolderNames::Home(std::uint32_t hash, std::size_t size) {
    return std::size_t((std::uint64_t(hash) * size) >> 32);
}

std::size_t FolderNames::Find(Name name, std::uint32_t hash, bool* found) const {
    std::size_t at = Home(hash, slots_.size());
    for (; slots_[at].where != 0; at = at + 1 == slots_.size() ? 0 : at + 1) {
        if (slots_[at].hash == hash && Holds(slots_[at], name)) {
            *found = true;
            return at;
        }
    }
    *found = false;
    return at;
}

void FolderNames::Insert(Name name, Kind kind, std::size_t index) {
    if ((taken_ + 1) * 8 > slots_.size() * 7) Grow();
    const std::uint32_t hash = HashOf(name);
    bool found;
    const std::size_t at = Find(name, hash, &found);
    slots_[at] = {hash, std::uint32_t(index * 4 + kind + 1)};
    ++taken_;
}

bool FolderNames::Holds(const Slot& slot, Name name) const {
    const std::uint32_t place = slot.where - 1;
    const std::size_t index = place / 4;
    switch (place % 4) {
    case File: return files_.Is(index, name);
    case KeptFile: return kept_ != nullptr && kept_->KeptFileIs(index, name);
    default: return subfolders_.Is(index, name);
    }
}

void FolderNames::Grow() {
    // By half again: a folder of a million names costs a table of about a
    // million and a quarter slots, not two million.
    std::vector<Slot> grown(slots_.empty() ? 16 : slots_.size() + slots_.size() / 2, Slot{0, 0});
    for (const Slot& slot : slots_) {
        if (slot.where == 0) continue;
        std::size_t at = Home(slot.hash, grown.size());
        while (grown[at].where != 0) at = at + 1 == grown.size() ? 0 : at + 1;
        grown[at] = slot;
    }
    slots_.swap(grown);
}

void FolderNames::ListingEnded() {
    files_.clear();
    std::vector<std::uint64_t>().swap(fileSizes_);
    std::vector<Slot>().swap(slots_);
    taken_ = 0;
}
