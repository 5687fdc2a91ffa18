// The control connection: commands out, complete replies in.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_CONTROL_H
#define FTPMAN_PLATFORM_FTPCLIENT_CONTROL_H

#include <atomic>
#include <string>
#include <string_view>

#include "platform/conversation_trace.h"
#include "platform/ftpclient/socket.h"
#include "platform/portable/netrc.h"

namespace ftp {

constexpr DWORD kDefaultTimeoutMs = 180000;
constexpr size_t kMaxLineBytes = 64 * 1024;

// The four time-outs of a session, in milliseconds; changed at any time.
struct Timeouts {
    std::atomic<DWORD> controlSend{kDefaultTimeoutMs};
    std::atomic<DWORD> controlReceive{kDefaultTimeoutMs};
    std::atomic<DWORD> dataSend{kDefaultTimeoutMs};
    std::atomic<DWORD> dataReceive{kDefaultTimeoutMs};
};

// One complete reply: its code and every line, each ended by '\n'.
struct Reply {
    int code = 0;
    std::string text;
};

// Whether `argument` may go out in a command: a line end in it would start
// a command of its own.
bool IsSafeArgument(std::string_view argument);

// The error a negative or unexpected reply stands for.
DWORD ErrorFromReply(int code);

// Where a channel tells the commands it sends and the reply lines it reads.
struct ChannelTrace {
    platform::ConversationTrace* trace = nullptr;  // null: nothing is told
    std::uint32_t connection = 0;                  // the number the lines carry
};

class ControlChannel {
public:
    ControlChannel(Socket socket, const Timeouts& timeouts, const Interrupt& interrupt,
                   ChannelTrace trace = {})
        : socket_(std::move(socket)), timeouts_(timeouts), interrupt_(interrupt), trace_(trace) {}

    const Socket& Connection() const { return socket_; }
    // Whether reply bytes have arrived that no ReadReply has taken yet.
    bool HasBufferedInput() const { return start_ < buffer_.size() || socket_.Pending(); }
    // The same, or bytes waiting on the socket: a reply the server sent of
    // its own accord. Never waits.
    bool HasInput() const;

    // Puts TLS over the channel after the server's 234; `detail` says why it failed.
    DWORD StartTls(const TlsContext& context, std::string* detail);
    bool Secure() const { return socket_.Tls() != nullptr; }
    // The session the data connections resume; the caller frees it.
    SSL_SESSION* TlsSession() const { return socket_.Tls()->Session(); }

    // Sends one command line, after the ones queued; CR LF is added here.
    // The line is wiped once sent: it may hold a password.
    DWORD Send(std::string_view command);
    // A command that goes out with the next Send, in the same write: a small
    // write behind one not yet acknowledged waits a round trip (Nagle).
    // Never a password.
    void Queue(std::string_view command);
    // Reads one complete reply, single- or multi-line.
    DWORD ReadReply(Reply* reply);
    // Reads replies until one that is not preliminary (1xx).
    DWORD ReadFinalReply(Reply* reply);
    // Send, then ReadFinalReply.
    DWORD Command(std::string_view command, Reply* reply);
    // From now on `secret` is shown in the trace of a reply line as "****":
    // a server may echo a password, during the login or long after it.
    void HideInTrace(std::string_view secret) { hidden_.text.assign(secret); }
    // Waits up to `milliseconds` for reply bytes; `*arrived` says whether
    // they came (a time-out is no error here).
    DWORD AwaitInput(DWORD milliseconds, bool* arrived);

    // One line, for a reply read line by line (a listing over the control
    // connection, never held whole); a line past kMaxLineBytes is dropped as
    // it comes and given as an empty one. Valid until the next read.
    // `*bytes`: what the line took, its line end included.
    DWORD ReadReplyLine(std::string_view* line, size_t* bytes);

private:
    DWORD ReadLine(std::string_view* line, bool skipOverLong = false, size_t* bytes = nullptr);
    void TraceReceived(std::string_view line) const;

    Socket socket_;
    const Timeouts& timeouts_;
    Interrupt interrupt_;
    ChannelTrace trace_;
    SecretText hidden_;
    std::string queued_;  // commands for the next Send, each with its CR LF
    std::string buffer_;
    size_t start_ = 0;  // where the unread part of buffer_ begins
};

}  // namespace ftp

#endif
