// The control connection: commands out, complete replies in.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_CONTROL_H
#define FTPMAN_PLATFORM_FTPCLIENT_CONTROL_H

#include <atomic>
#include <string>
#include <string_view>

#include "platform/ftpclient/socket.h"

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

// The error a negative or unexpected reply stands for.
DWORD ErrorFromReply(int code);

class ControlChannel {
public:
    ControlChannel(Socket socket, const Timeouts& timeouts, const Interrupt& interrupt)
        : socket_(std::move(socket)), timeouts_(timeouts), interrupt_(interrupt) {}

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

    // Sends one command line; CR LF is added here. The line is wiped once
    // sent: it may hold a password.
    DWORD Send(std::string_view command);
    // Reads one complete reply, single- or multi-line.
    DWORD ReadReply(Reply* reply);
    // Reads replies until one that is not preliminary (1xx).
    DWORD ReadFinalReply(Reply* reply);
    // Send, then ReadFinalReply.
    DWORD Command(std::string_view command, Reply* reply);
    // One line, for a reply read line by line (a listing over the control
    // connection, never held whole); a line past kMaxLineBytes is dropped as
    // it comes and given as an empty one. Valid until the next read.
    // `*bytes`: what the line took, its line end included.
    DWORD ReadReplyLine(std::string_view* line, size_t* bytes);

private:
    DWORD ReadLine(std::string_view* line, bool skipOverLong = false, size_t* bytes = nullptr);

    Socket socket_;
    const Timeouts& timeouts_;
    Interrupt interrupt_;
    std::string buffer_;
    size_t start_ = 0;  // where the unread part of buffer_ begins
};

}  // namespace ftp

#endif
