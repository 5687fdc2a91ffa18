#include "filesystem/connect_attempt.h"

#include <new>

ConnectAttempt* ConnectAttempt::Create(HINTERNET internet, const WString& host) noexcept {
    try {
        return new ConnectAttempt(internet, host);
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

void ConnectAttempt::Abandon(bool threadStarted) {
    HINTERNET unwanted;
    {
        platform::LockHolder hold(lock_);
        abandoned_ = true;
        unwanted = connection_;
        connection_ = nullptr;
    }
    if (unwanted != nullptr) platform::InternetCloseHandle(unwanted);
    if (!threadStarted) Release();
    Release();
}

void ConnectAttempt::Deliver(HINTERNET connection) {
    {
        platform::LockHolder hold(lock_);
        if (!abandoned_) {
            connection_ = connection;
            return;
        }
    }
    if (connection != nullptr) platform::InternetCloseHandle(connection);
}

void ConnectAttempt::Release() {
    if (references_.fetch_sub(1) == 1) delete this;
}

std::int32_t ConnectThreadProc(void* argument) {
    if (argument == nullptr) return ResultConnectNoObject;
    ConnectAttempt* attempt = static_cast<ConnectAttempt*>(argument);
    HINTERNET connection = platform::InternetConnectW(attempt->internet_, attempt->host_);
    ResultCode result = ResultOk;
    if (connection == nullptr) {
        // A client out of memory did not fail to connect: the job reports the memory.
        result = platform::GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? ResultOutOfMemory
                                                                      : ResultConnectFailed;
    }
    attempt->Deliver(connection);
    attempt->Release();
    return result;
}
