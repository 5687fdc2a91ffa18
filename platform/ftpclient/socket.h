// Non-blocking TCP sockets whose every wait has a time limit and ends early
// when the handles the call runs under are closed. Results are the internet
// client's error numbers, 0 for success.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_SOCKET_H
#define FTPMAN_PLATFORM_FTPCLIENT_SOCKET_H

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ftpclient/tls.h"
#include "platform/types.h"

namespace ftp {

// Descriptors that become readable when a call must give up
// (ERROR_INTERNET_OPERATION_CANCELLED).
struct Interrupt {
    std::array<int, 2> fds = {-1, -1};
};

// A TCP socket, and the TLS over it once StartTls has put it there: every
// send and receive below goes through the TLS then.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : fd_(other.fd_), tls_(std::move(other.tls_)) {
        other.fd_ = -1;
    }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Fd() const { return fd_; }
    bool Open() const { return fd_ >= 0; }
    // Ends the TLS with a close_notify where the socket takes one at once,
    // then closes the socket.
    void Close();
    // Closes with a reset: the peer stops sending at once, whatever the
    // socket holds unread (an orderly end would let it send on).
    void Reset();

    // Puts a TLS client over the socket, resuming `session` where given;
    // the handshake is left to Handshake or to the first send or receive.
    DWORD StartTls(const TlsContext& context, SSL_SESSION* session, std::string* detail);
    TlsLink* Tls() const { return tls_.get(); }
    // Whether received bytes wait inside the TLS, where no poll sees them.
    bool Pending() const { return tls_ && tls_->Pending(); }
    // One send that does not wait, for a goodbye; what it could not send is lost.
    void SendNow(std::string_view data) const;

private:
    int fd_ = -1;
    std::unique_ptr<TlsLink> tls_;
};

// Runs the TLS handshake of `socket` to its end.
DWORD Handshake(const Socket& socket, const Interrupt& interrupt, DWORD timeoutMs,
                std::string* detail);

// Connects to `address`; ERROR_INTERNET_CANNOT_CONNECT when refused or
// unreachable, with the system's reason in `*systemError` when given.
DWORD ConnectTcp(const sockaddr* address, socklen_t length, const Interrupt& interrupt,
                 DWORD timeoutMs, Socket* connected, int* systemError = nullptr);

// Sends all of `data`.
DWORD SendAll(const Socket& socket, std::string_view data, const Interrupt& interrupt,
              DWORD timeoutMs);

// Receives what has arrived, at most `size` bytes; `*received` is 0 at the
// end of the stream.
DWORD ReceiveSome(const Socket& socket, char* buffer, size_t size, const Interrupt& interrupt,
                  DWORD timeoutMs, size_t* received);

// Waits until one of `sockets` (-1 entries ignored) is readable; `ready[i]`
// tells which.
DWORD WaitReadable(const std::array<int, 2>& sockets, const Interrupt& interrupt, DWORD timeoutMs,
                   std::array<bool, 2>* ready);

// Waits `milliseconds`; ERROR_INTERNET_OPERATION_CANCELLED when interrupted first.
DWORD Pause(const Interrupt& interrupt, DWORD milliseconds);

// Waits until the TLS of `socket` can go on (`wait`) or `other` (-1 for
// none) is readable; `otherReady` tells which.
DWORD WaitTlsOrReadable(const Socket& socket, TlsWait wait, int other, const Interrupt& interrupt,
                        DWORD timeoutMs, bool* otherReady);

}  // namespace ftp

#endif
