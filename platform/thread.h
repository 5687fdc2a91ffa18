// Threads with a timed wait and an exit code.
#ifndef FTPMAN_PLATFORM_THREAD_H
#define FTPMAN_PLATFORM_THREAD_H

#include <cstdint>
#include <memory>

namespace platform {

enum class WaitResult { Ended, TimedOut };

// A handle on a started thread. The thread runs detached; its state is shared
// by the thread and every copy of the handle, so waiting on a thread that has
// ended and gone is safe.
class Thread {
public:
    typedef std::int32_t (*Proc)(void* argument);

    Thread() = default;

    // Starts `proc(argument)` at once; a null handle when no thread could be
    // started. Never throws.
    static Thread Start(Proc proc, void* argument) noexcept;

    explicit operator bool() const noexcept { return state_ != nullptr; }

    // Waits at most `milliseconds` for the thread to end.
    WaitResult Wait(std::uint32_t milliseconds) const noexcept;

    // The value `proc` returned; false while the thread still runs.
    bool GetExitCode(std::int32_t* code) const noexcept;

    // Whether the calling thread is this thread.
    bool IsCurrent() const noexcept;

    void Reset() noexcept { state_.reset(); }

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform

#endif
