// The process-wide table behind HINTERNET values. A handle is an opaque
// token (slot index and generation), so a handle that another thread has
// already closed is refused instead of reaching freed memory. An object
// lives as long as the table or a running call holds it.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_HANDLES_H
#define FTPMAN_PLATFORM_FTPCLIENT_HANDLES_H

#include <atomic>
#include <memory>

#include "platform/internet.h"

namespace ftp {

enum class HandleKind { Session, Connection, Listing };

class HandleObject {
public:
    explicit HandleObject(HandleKind kind) : kind_(kind) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    HandleKind Kind() const { return kind_; }
    bool Closed() const { return closed_.load(); }
    // Marks the object closed and wakes the calls blocked on it.
    void MarkClosed() {
        closed_.store(true);
        OnClosed();
    }

protected:
    virtual void OnClosed() {}

private:
    const HandleKind kind_;
    std::atomic<bool> closed_{false};
};

// Enters `object` under `parent` (null for none); null with the reason in
// `*error` when the parent is gone or the table is full.
HINTERNET RegisterHandle(std::shared_ptr<HandleObject> object, HINTERNET parent, DWORD* error);

// The object behind `handle` when it is open and of `kind`; null otherwise.
std::shared_ptr<HandleObject> LookupHandle(HINTERNET handle, HandleKind kind);

// Removes `handle` and everything opened under it, marking each closed.
// False when `handle` is not open.
bool CloseRegisteredHandle(HINTERNET handle);

// Wakes whoever polls its descriptor, from the moment it is signalled on.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal();

private:
    int fd_;
};

}  // namespace ftp

#endif
