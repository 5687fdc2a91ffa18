/*
 * Hands one connection handle from a connect thread to the side waiting for it, with a lock
 * deciding who owns it. Deliver stores the handle or, once Abandon has run, closes it; Adopt
 * empties the slot, so a later Abandon finds nothing to close. Each side holds one reference, and
 * the last to let go deletes the object.
 */
#include "filesystem/connect_attempt.h"

#include <new>

ConnectAttempt* ConnectAttempt::Create(HINTERNET internet, const WString& host,
                                       const platform::ConnectSettings& settings) noexcept {
    try {
        return new ConnectAttempt(internet, host, settings);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HINTERNET ConnectAttempt::Adopt() {
    platform::LockHolder hold(lock_);
    HINTERNET adopted = connection_;
    connection_ = nullptr;
    return adopted;
}

ClientFailure ConnectAttempt::Failure() {
    platform::LockHolder hold(lock_);
    return failure_;
}

void ConnectAttempt::Abandon(bool threadStarted) {
    HINTERNET unwanted;
    {
        platform::LockHolder hold(lock_);
        abandoned_ = true;
        unwanted = connection_;
        connection_ = nullptr;
    }
    // Closed outside the lock, so a thread in Deliver need not wait for it.
    if (unwanted != nullptr) platform::InternetCloseHandle(unwanted);
    // With no thread to drop its reference, both go here, 2 to 0, and the object is gone on
    // return.
    if (!threadStarted) Release();
    Release();
}

void ConnectAttempt::Deliver(HINTERNET connection, ClientFailure failure) {
    {
        platform::LockHolder hold(lock_);
        if (!abandoned_) {
            connection_ = connection;
            failure_ = std::move(failure);
            return;
        }
    }
    if (connection != nullptr) platform::InternetCloseHandle(connection);
}

void ConnectAttempt::Release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (references_.fetch_sub(1) == 1) delete this;
}

std::int32_t ConnectThreadProc(void* argument) {
    if (argument == nullptr) return ResultConnectNoObject;
    ConnectAttempt* attempt = static_cast<ConnectAttempt*>(argument);
    HINTERNET connection = platform::InternetConnectW(attempt->internet_, attempt->host_,
                                                       attempt->settings_);
    ResultCode result = ResultOk;
    ClientFailure failure;
    if (connection == nullptr) {
        const DWORD error = platform::GetLastError();
        // A client out of memory did not fail to connect: the job reports the memory.
        result = error == ERROR_NOT_ENOUGH_MEMORY ? ResultOutOfMemory : ResultConnectFailed;
        try {
            failure = LastClientFailure();
        } catch (const std::bad_alloc&) {
            failure.error = error;  // the number still tells
        }
    }
    attempt->Deliver(connection, std::move(failure));
    // Comes last: this may delete the attempt, so the result is kept in a local.
    attempt->Release();
    return result;
}
