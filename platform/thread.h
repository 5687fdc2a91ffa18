// Threads with a timed wait and an exit code.
#ifndef FTPMAN_PLATFORM_THREAD_H
#define FTPMAN_PLATFORM_THREAD_H

#include <cstdint>
#include <memory>

namespace platform {

enum class WaitResult { Ended, TimedOut };

// The calling thread's identity, never 0; another thread may take it up once
// this one has ended.
std::uintptr_t CurrentThreadId() noexcept;

// A handle on a started thread. The thread runs detached; its state is shared
// by the thread and every copy of the handle, so waiting on a thread that has
// ended and gone is safe.
class Thread {
public:
    typedef std::int32_t (*Proc)(void* argument);

    Thread() = default;

    // Starts `proc(argument)` on a new thread and makes this the handle on
    // it. The handle is in place before the thread runs, and nothing of this
    // object is touched once it does: the thread may destroy what holds the
    // handle. False (and a null handle) when the system could not start a
    // thread; std::bad_alloc when memory ran out.
    bool Start(Proc proc, void* argument);

    explicit operator bool() const noexcept { return state_ != nullptr; }

    // Waits at most `milliseconds` for the thread to end.
    WaitResult Wait(std::uint32_t milliseconds) const noexcept;

    // The value `proc` returned; false while the thread still runs.
    bool GetExitCode(std::int32_t* code) const noexcept;

    void Reset() noexcept { state_.reset(); }

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Frees what the system's libraries keep for the calling thread (on POSIX,
// OpenSSL's error queue), so that none of it outlives the thread's work even
// where the process ends before the thread does. Threads started with
// Thread::Start call it as they end.
void EndThreadResources() noexcept;

}  // namespace platform

#endif
