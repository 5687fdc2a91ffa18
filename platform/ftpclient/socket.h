// Non-blocking TCP sockets whose every wait has a time limit and ends early
// when the handles the call runs under are closed. Results are the internet
// client's error numbers, 0 for success.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_SOCKET_H
#define FTPMAN_PLATFORM_FTPCLIENT_SOCKET_H

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/types.h"

namespace ftp {

// Descriptors that become readable when a call must give up
// (ERROR_INTERNET_OPERATION_CANCELLED).
struct Interrupt {
    std::array<int, 2> fds = {-1, -1};
};

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Fd() const { return fd_; }
    bool Open() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// Connects to `address`; ERROR_INTERNET_CANNOT_CONNECT when refused or
// unreachable.
DWORD ConnectTcp(const sockaddr* address, socklen_t length, const Interrupt& interrupt,
                 DWORD timeoutMs, Socket* connected);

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

}  // namespace ftp

#endif
