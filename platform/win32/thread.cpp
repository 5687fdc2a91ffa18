#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <new>

namespace platform {

// The thread's handle is our own (the runtime closes only the handles of
// _beginthread), so every copy of a Thread can wait on it and read its exit
// code after the thread has ended; the last copy closes it.
struct Thread::State {
    HANDLE handle = nullptr;
    unsigned id = 0;

    ~State() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

namespace {

struct StartBox {
    Thread::Proc proc;
    void* argument;
};

unsigned __stdcall Run(void* raw) {
    StartBox box = *static_cast<StartBox*>(raw);
    delete static_cast<StartBox*>(raw);
    // The exit code carries the procedure's value, negative ones included.
    return static_cast<unsigned>(box.proc(box.argument));
}

}  // namespace

Thread Thread::Start(Proc proc, void* argument) noexcept {
    Thread thread;
    StartBox* box = new (std::nothrow) StartBox{proc, argument};
    if (box == nullptr) return thread;
    std::shared_ptr<State> state;
    try {
        state = std::make_shared<State>();
    } catch (const std::bad_alloc&) {
        delete box;
        return thread;
    }
    uintptr_t handle = _beginthreadex(nullptr, 0, Run, box, 0, &state->id);
    if (handle == 0) {
        delete box;
        return thread;
    }
    state->handle = reinterpret_cast<HANDLE>(handle);
    thread.state_ = std::move(state);
    return thread;
}

WaitResult Thread::Wait(std::uint32_t milliseconds) const noexcept {
    if (!state_) return WaitResult::Ended;
    // Any outcome but the time running out counts as the end.
    return WaitForSingleObject(state_->handle, milliseconds) == WAIT_TIMEOUT ? WaitResult::TimedOut
                                                                              : WaitResult::Ended;
}

bool Thread::GetExitCode(std::int32_t* code) const noexcept {
    if (!state_) return false;
    // Checked first: a running thread's exit code reads as STILL_ACTIVE.
    if (WaitForSingleObject(state_->handle, 0) != WAIT_OBJECT_0) return false;
    DWORD exitCode;
    if (!GetExitCodeThread(state_->handle, &exitCode)) return false;
    *code = static_cast<std::int32_t>(exitCode);
    return true;
}

bool Thread::IsCurrent() const noexcept {
    return state_ && state_->id == GetCurrentThreadId();
}

}  // namespace platform
