#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <memory>

namespace platform {

// The thread's handle is our own (the runtime closes only the handles of
// _beginthread), so every copy of a Thread can wait on it and read its exit
// code after the thread has ended; the last copy closes it.
struct Thread::State {
    HANDLE handle = nullptr;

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

std::uintptr_t CurrentThreadId() noexcept { return std::uintptr_t(GetCurrentThreadId()); }

bool Thread::Start(Proc proc, void* argument) {
    auto state = std::make_shared<State>();
    auto box = std::make_unique<StartBox>(StartBox{proc, argument});
    // Suspended, so that the handle is in place before the thread runs.
    uintptr_t handle = _beginthreadex(nullptr, 0, Run, box.get(), CREATE_SUSPENDED, nullptr);
    if (handle == 0) return false;
    box.release();  // the thread's now
    state->handle = reinterpret_cast<HANDLE>(handle);
    state_ = state;
    ResumeThread(state->handle);
    return true;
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

// The Windows libraries keep nothing of a thread that this build must free.
void EndThreadResources() noexcept {}

}  // namespace platform
