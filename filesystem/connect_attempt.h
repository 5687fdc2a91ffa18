// One blocking connect, run on a thread of its own. The attempt is shared by
// that thread and Connect: Connect adopts the connection when the thread
// delivers it in time; a thread that outlives Connect closes what it opened
// itself and never touches the file system object.
#ifndef FTPMAN_FILESYSTEM_CONNECT_ATTEMPT_H
#define FTPMAN_FILESYSTEM_CONNECT_ATTEMPT_H

#include <atomic>
#include <cstdint>

#include "filesystem/client_failure.h"
#include "platform/internet.h"
#include "platform/lock.h"

class ConnectAttempt {
public:
    // Null when memory runs out.
    static ConnectAttempt* Create(HINTERNET internet, const WString& host,
                                  const platform::ConnectSettings& settings) noexcept;

    // Takes the delivered connection; null when there is none.
    HINTERNET Adopt();
    // Why the connect failed, once the thread has ended.
    ClientFailure Failure();

    // Connect is done with the attempt: a connection not adopted is closed,
    // now or when it arrives. Without a started thread, the thread's share
    // is dropped too.
    void Abandon(bool threadStarted);

private:
    ConnectAttempt(HINTERNET internet, const WString& host,
                   const platform::ConnectSettings& settings)
        : internet_(internet), host_(host), settings_(settings) {}
    void Deliver(HINTERNET connection, ClientFailure failure);
    void Release();

    friend std::int32_t ConnectThreadProc(void* attempt);

    HINTERNET internet_;
    WString host_;
    platform::ConnectSettings settings_;
    platform::Lock lock_;
    HINTERNET connection_ = nullptr;
    ClientFailure failure_;
    bool abandoned_ = false;
    std::atomic<int> references_{2};  // Connect's and the thread's
};

// The connect thread: ResultOk when it connected, ResultConnectFailed when not
// (ResultOutOfMemory when the client ran out of memory), ResultConnectNoObject
// without an attempt.
std::int32_t ConnectThreadProc(void* attempt);

#endif
