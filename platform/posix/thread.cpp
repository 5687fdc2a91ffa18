#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <memory>

#include "platform/ftpclient/tls.h"
#include "platform/posix/monotonic.h"

namespace platform {

struct Thread::State {
    Proc proc;
    void* argument;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t ended;
    bool hasEnded = false;
    std::int32_t exitCode = 0;

    State(Proc p, void* a) : proc(p), argument(a) {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        // Wait's deadline is measured on this clock; with the default one, a change of the system
        // time could stretch or shorten a wait.
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&ended, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~State() {
        pthread_cond_destroy(&ended);
        pthread_mutex_destroy(&mutex);
    }
};

namespace {

// The thread's own reference keeps the state alive until it has ended.
struct StartBox {
    std::shared_ptr<Thread::State> state;
};

void* Run(void* raw) {
    StartBox* box = static_cast<StartBox*>(raw);
    std::shared_ptr<Thread::State> state = std::move(box->state);
    delete box;
    std::int32_t code = state->proc(state->argument);
    EndThreadResources();
    pthread_mutex_lock(&state->mutex);
    state->exitCode = code;
    state->hasEnded = true;
    pthread_cond_broadcast(&state->ended);
    pthread_mutex_unlock(&state->mutex);
    return nullptr;
}

}  // namespace

void EndThreadResources() noexcept { ftp::EndTlsThreadState(); }

std::uintptr_t CurrentThreadId() noexcept { return std::uintptr_t(pthread_self()); }

bool Thread::Start(Proc proc, void* argument) {
    auto state = std::make_shared<State>(proc, argument);
    auto box = std::make_unique<StartBox>(StartBox{state});
    state_ = state;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int rc = pthread_create(&id, &attributes, Run, box.get());
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        state_.reset();
        return false;
    }
    // Run deletes the box, so it must not be freed here as well; when creation fails, the
    // unique_ptr still frees it.
    box.release();  // the thread's now
    return true;
}

WaitResult Thread::Wait(std::uint32_t milliseconds) const noexcept {
    // A handle without a thread counts as ended here, though GetExitCode returns false for it.
    if (!state_) return WaitResult::Ended;
    const struct timespec deadline = MonotonicDeadline(milliseconds);
    pthread_mutex_lock(&state_->mutex);
    int rc = 0;
    // A wake-up may come without cause, so the flag decides. It is read once more after a timeout,
    // so a thread that ended at the last moment still counts as ended.
    while (!state_->hasEnded && rc == 0)
        rc = pthread_cond_timedwait(&state_->ended, &state_->mutex, &deadline);
    bool ended = state_->hasEnded;
    pthread_mutex_unlock(&state_->mutex);
    return ended ? WaitResult::Ended : WaitResult::TimedOut;
}

bool Thread::GetExitCode(std::int32_t* code) const noexcept {
    if (!state_) return false;
    pthread_mutex_lock(&state_->mutex);
    bool ended = state_->hasEnded;
    if (ended) *code = state_->exitCode;
    pthread_mutex_unlock(&state_->mutex);
    return ended;
}

}  // namespace platform
