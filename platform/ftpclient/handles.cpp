#include "platform/ftpclient/handles.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "platform/sysutil/sysutil.h"

namespace ftp {
namespace {

// A token holds the slot index plus one in its low half and the slot's
// generation in its high half; zero is never a token.
constexpr unsigned kHalfBits = sizeof(std::uintptr_t) * CHAR_BIT / 2;
constexpr std::uintptr_t kHalfMask = (std::uintptr_t(1) << kHalfBits) - 1;

struct Slot {
    std::uintptr_t generation = 1;
    std::shared_ptr<HandleObject> object;
    std::uintptr_t parent = 0;
    std::vector<std::uintptr_t> children;
};

class Table {
public:
    std::uintptr_t Add(std::shared_ptr<HandleObject> object, std::uintptr_t parent, DWORD* error) {
        std::lock_guard<std::mutex> hold(lock_);
        if (parent != 0 && Find(parent) == nullptr) {
            *error = ERROR_INTERNET_OPERATION_CANCELLED;  // closed while the child was made
            return 0;
        }
        if (free_.empty()) {
            if (slots_.size() >= kHalfMask - 1) {
                *error = ERROR_NOT_ENOUGH_MEMORY;
                return 0;
            }
            // Room for every slot on the free list: Remove never allocates.
            free_.reserve(slots_.size() + 1);
            slots_.emplace_back();
            free_.push_back(slots_.size() - 1);
        }
        size_t index = free_.back();
        Slot& slot = slots_[index];
        std::uintptr_t token = (slot.generation << kHalfBits) | (index + 1);
        if (parent != 0) Find(parent)->children.push_back(token);  // may throw: nothing taken yet
        free_.pop_back();
        slot.object = std::move(object);
        slot.parent = parent;
        return token;
    }

    std::shared_ptr<HandleObject> Get(std::uintptr_t token) {
        std::lock_guard<std::mutex> hold(lock_);
        Slot* slot = Find(token);
        return slot ? slot->object : nullptr;
    }

    // Takes the object out of its slot; `children` receives what was opened under it.
    std::shared_ptr<HandleObject> Remove(std::uintptr_t token, std::vector<std::uintptr_t>* children) {
        std::lock_guard<std::mutex> hold(lock_);
        Slot* slot = Find(token);
        if (slot == nullptr) return nullptr;
        if (Slot* parent = Find(slot->parent)) {
            auto& siblings = parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), token), siblings.end());
        }
        std::shared_ptr<HandleObject> object = std::move(slot->object);
        children->swap(slot->children);
        slot->children.clear();
        slot->parent = 0;
        slot->generation = (slot->generation + 1) & kHalfMask;
        if (slot->generation == 0) slot->generation = 1;
        free_.push_back((token & kHalfMask) - 1);
        return object;
    }

private:
    Slot* Find(std::uintptr_t token) {
        std::uintptr_t index = token & kHalfMask;
        if (index == 0 || index > slots_.size()) return nullptr;
        Slot& slot = slots_[index - 1];
        if (slot.object == nullptr || slot.generation != token >> kHalfBits) return nullptr;
        return &slot;
    }

    std::mutex lock_;
    std::vector<Slot> slots_;
    std::vector<size_t> free_;
};

// Lives for the whole process: detached threads may still close handles at exit.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

std::uintptr_t TokenOf(HINTERNET handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

HINTERNET RegisterHandle(std::shared_ptr<HandleObject> object, HINTERNET parent, DWORD* error) {
    try {
        return reinterpret_cast<HINTERNET>(TheTable().Add(std::move(object), TokenOf(parent), error));
    } catch (const std::bad_alloc&) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
}

std::shared_ptr<HandleObject> LookupHandle(HINTERNET handle, HandleKind kind) {
    std::shared_ptr<HandleObject> object = TheTable().Get(TokenOf(handle));
    if (object == nullptr || object->Kind() != kind) return nullptr;
    return object;
}

bool CloseRegisteredHandle(HINTERNET handle) {
    std::vector<std::uintptr_t> children;
    std::shared_ptr<HandleObject> object = TheTable().Remove(TokenOf(handle), &children);
    if (object == nullptr) return false;
    object->MarkClosed();
    for (std::uintptr_t child : children) CloseRegisteredHandle(reinterpret_cast<HINTERNET>(child));
    return true;
}

Waker::Waker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (fd_ >= 0) close(fd_);
}

void Waker::Signal() {
    const std::uint64_t one = 1;
    // Never read back: the descriptor stays readable from now on.
    sysutil::WriteAll(fd_, std::string_view(reinterpret_cast<const char*>(&one), sizeof one));
}

}  // namespace ftp
