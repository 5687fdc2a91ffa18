// Where a job's control connections tell their conversations when the host
// asked for a trace (JobTrace): each command sent and each reply line read,
// as "> USER anonymous" and "< 230 Login successful.", with the number of
// the connection. Shared by every connection of one job.
#ifndef FTPMAN_PLATFORM_CONVERSATION_TRACE_H
#define FTPMAN_PLATFORM_CONVERSATION_TRACE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lock.h"
#include "platform/types.h"

namespace platform {

// A command as the trace shows it: the argument of one that carries a
// secret (PASS, ACCT) as "****".
std::string TracedCommand(std::string_view command);

class ConversationTrace {
public:
    using HostCallback = void (*)(void* context, std::uint32_t connection, const WCHAR* line);
    ConversationTrace(HostCallback callback, void* context) noexcept
        : callback_(callback), context_(context) {}
    ConversationTrace(const ConversationTrace&) = delete;
    ConversationTrace& operator=(const ConversationTrace&) = delete;

    // A command sent on `connection`, in UTF-8, a secret masked.
    void Sent(std::uint32_t connection, std::string_view command) noexcept;
    // A reply line received on `connection`, in UTF-8, as the server sent it.
    void Received(std::uint32_t connection, std::string_view line) noexcept;
    // No line reaches the host from now on; waits for a line being told. The
    // job closes it before its final notification: a connect thread that
    // outlived its watchdog may still be talking.
    void Close() noexcept;

private:
    // Any thread: one call of the host at a time, under lock_, which guards
    // nothing else, so no other lock of the library waits on the host.
    void Tell(std::uint32_t connection, std::string_view marker, std::string_view text) noexcept;

    const HostCallback callback_;
    void* const context_;
    Lock lock_;
    bool closed_ = false;
};

}  // namespace platform

#endif
