/*
 * Connects, sends, receives and runs TLS handshakes on non-blocking sockets, with poll behind
 * every wait. Sending, receiving and the handshake try their call first; only when it would block
 * do they go to Wait, which watches the socket together with the Interrupt's descriptors, and then
 * they try again. A time limit therefore covers one wait and not a whole transfer. Socket owns the
 * descriptor and the TLS link over it, and lets go of the link before it closes the descriptor.
 */
#include "platform/ftpclient/socket.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "platform/internet.h"
#include "platform/sysutil/sysutil.h"

namespace ftp {
namespace {

typedef std::chrono::steady_clock Clock;

// Waits for `events[i]` on `fds[i]` (-1 entries ignored) or an interrupt, up
// to `timeoutMs`; `revents` receives what each descriptor reported.
DWORD Wait(const int* fds, const short* events, size_t count, const Interrupt& interrupt,
           DWORD timeoutMs, short* revents) {
    // Two descriptors from a caller and two interrupts make 4; a third from a caller would crowd
    // out an interrupt.
    constexpr size_t kMax = 4;
    pollfd polled[kMax];
    size_t n = 0;
    for (size_t i = 0; i < count && n < kMax; ++i) polled[n++] = {fds[i], events[i], 0};
    for (int fd : interrupt.fds)
        if (fd >= 0 && n < kMax) polled[n++] = {fd, POLLIN, 0};
    int ready = sysutil::PollUntil(polled, nfds_t(n),
                                   Clock::now() + std::chrono::milliseconds(timeoutMs));
    if (ready < 0) return ERROR_INTERNET_CONNECTION_RESET;
    // The interrupts follow the caller's entries, so with one socket they start at index 1. They
    // are looked at first: a cancelled call gives up even when its socket is ready.
    for (size_t i = count; i < n; ++i)
        if (polled[i].revents != 0) return ERROR_INTERNET_OPERATION_CANCELLED;
    if (ready == 0) return ERROR_INTERNET_TIMEOUT;
    // On every error above `revents` is left untouched, so callers set it to 0 beforehand.
    for (size_t i = 0; i < count; ++i) revents[i] = polled[i].revents;
    return 0;
}

// TLS may need to read in order to send, so the event follows what the link asked for, not the
// direction of the call.
short EventsFor(TlsWait wait) { return wait == TlsWait::Writable ? POLLOUT : POLLIN; }

DWORD WaitOne(int fd, short events, const Interrupt& interrupt, DWORD timeoutMs) {
    short revents = 0;
    return Wait(&fd, &events, 1, interrupt, timeoutMs, &revents);
}

DWORD WaitFor(int fd, TlsWait wait, const Interrupt& interrupt, DWORD timeoutMs) {
    return WaitOne(fd, EventsFor(wait), interrupt, timeoutMs);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // Closed first, or the descriptor held so far would leak. The moved link goes on working,
        // as the descriptor's number stays the same.
        Close();
        fd_ = other.fd_;
        tls_ = std::move(other.tls_);
        other.fd_ = -1;
    }
    return *this;
}

void Socket::Close() {
    if (tls_) {
        // Goes out through the descriptor, so it has to come before close.
        tls_->Shutdown();
        tls_.reset();
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void Socket::Reset() {
    tls_.reset();  // no close_notify: the transfer is cut, not ended
    if (fd_ >= 0) {
        // Lingering for 0 seconds makes close drop unsent data and send a reset.
        const linger abrupt{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        close(fd_);
    }
    fd_ = -1;
}

DWORD Socket::StartTls(const TlsContext& context, SSL_SESSION* session, std::string* detail) {
    DWORD error = 0;
    tls_ = TlsLink::Create(context, fd_, session, &error, detail);
    return tls_ ? 0 : error;
}

void Socket::SendNow(std::string_view data) const {
    if (!tls_) {
        sysutil::Send(fd_, data, MSG_DONTWAIT);
        return;
    }
    size_t sent;
    TlsWait wait;
    tls_->Write(data, &sent, &wait);  // the socket is non-blocking: this never waits
}

DWORD Handshake(const Socket& socket, const Interrupt& interrupt, DWORD timeoutMs,
                std::string* detail) {
    // Needs a socket that has been through StartTls, as Tls() is used unchecked. Each round is one
    // step of the handshake, and `timeoutMs` starts afresh with each wait.
    for (;;) {
        TlsWait wait;
        if (DWORD error = socket.Tls()->Handshake(&wait, detail)) return error;
        if (wait == TlsWait::None) return 0;
        if (DWORD error = WaitFor(socket.Fd(), wait, interrupt, timeoutMs)) return error;
    }
}

DWORD ConnectTcp(const sockaddr* address, socklen_t length, const Interrupt& interrupt,
                 DWORD timeoutMs, Socket* connected, int* systemError) {
    auto refused = [&](int error) {
        if (systemError != nullptr) *systemError = error;
        return DWORD(ERROR_INTERNET_CANNOT_CONNECT);
    };
    // Every early return below closes this socket through its destructor; `*connected` is assigned
    // only on success.
    Socket s(socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s.Open()) return refused(errno);
    if (connect(s.Fd(), address, length) != 0) {
        if (errno != EINPROGRESS) return refused(errno);
        if (DWORD error = WaitOne(s.Fd(), POLLOUT, interrupt, timeoutMs)) return error;
        // Writable does not yet mean connected: a refused connect also ends the wait, and SO_ERROR
        // then holds the reason, such as ECONNREFUSED.
        int soError = 0;
        socklen_t size = sizeof soError;
        if (getsockopt(s.Fd(), SOL_SOCKET, SO_ERROR, &soError, &size) != 0) return refused(errno);
        if (soError != 0) return refused(soError);
    }
    *connected = std::move(s);
    return 0;
}

DWORD SendAll(const Socket& socket, std::string_view data, const Interrupt& interrupt,
              DWORD timeoutMs) {
    if (TlsLink* tls = socket.Tls()) {
        while (!data.empty()) {
            size_t sent = 0;
            TlsWait wait;
            if (DWORD error = tls->Write(data, &sent, &wait)) return error;
            // Write may take only part, or nothing when it has to wait; the same remainder is then
            // offered again, as OpenSSL requires of a repeated write.
            data.remove_prefix(sent);
            if (wait != TlsWait::None)
                if (DWORD error = WaitFor(socket.Fd(), wait, interrupt, timeoutMs)) return error;
        }
        return 0;
    }
    while (!data.empty()) {
        ssize_t sent = sysutil::Send(socket.Fd(), data);
        if (sent > 0) {
            data.remove_prefix(size_t(sent));
            continue;
        }
        // A full send buffer took nothing, so the same bytes are tried again once there is room.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (DWORD error = WaitOne(socket.Fd(), POLLOUT, interrupt, timeoutMs)) return error;
            continue;
        }
        return ERROR_INTERNET_CONNECTION_RESET;
    }
    return 0;
}

DWORD ReceiveSome(const Socket& socket, char* buffer, size_t size, const Interrupt& interrupt,
                  DWORD timeoutMs, size_t* received) {
    if (TlsLink* tls = socket.Tls()) {
        for (;;) {
            TlsWait wait;
            // Read comes before any wait: bytes already decrypted inside the link do not make the
            // descriptor readable, and a poll could time out over them.
            if (DWORD error = tls->Read(buffer, size, received, &wait)) return error;
            if (wait == TlsWait::None) return 0;
            if (DWORD error = WaitFor(socket.Fd(), wait, interrupt, timeoutMs)) return error;
        }
    }
    for (;;) {
        ssize_t n = sysutil::Receive(socket.Fd(), buffer, size);
        if (n >= 0) {
            *received = size_t(n);
            return 0;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ERROR_INTERNET_CONNECTION_RESET;
        if (DWORD error = WaitOne(socket.Fd(), POLLIN, interrupt, timeoutMs)) return error;
    }
}

DWORD WaitReadable(const std::array<int, 2>& sockets, const Interrupt& interrupt, DWORD timeoutMs,
                   std::array<bool, 2>* ready) {
    short revents[2] = {0, 0};
    const short events[2] = {POLLIN, POLLIN};
    int fds[2] = {sockets[0], sockets[1]};
    DWORD error = Wait(fds, events, 2, interrupt, timeoutMs, revents);
    // After a timeout or an interrupt both flags are false. Any event counts, so a socket the peer
    // has closed shows as ready too.
    for (size_t i = 0; i < 2; ++i) (*ready)[i] = fds[i] >= 0 && revents[i] != 0;
    return error;
}

DWORD Pause(const Interrupt& interrupt, DWORD milliseconds) {
    const int none = -1;
    const short events = POLLIN;
    short revents = 0;
    DWORD error = Wait(&none, &events, 1, interrupt, milliseconds, &revents);
    // Poll skips the -1 entry, so only an interrupt ends the wait early; running out of time is
    // the normal end.
    return error == ERROR_INTERNET_TIMEOUT ? 0 : error;
}

DWORD WaitTlsOrReadable(const Socket& socket, TlsWait wait, int other, const Interrupt& interrupt,
                        DWORD timeoutMs, bool* otherReady) {
    short revents[2] = {0, 0};
    const short events[2] = {EventsFor(wait), POLLIN};
    int fds[2] = {socket.Fd(), other};
    DWORD error = Wait(fds, events, 2, interrupt, timeoutMs, revents);
    *otherReady = other >= 0 && revents[1] != 0;
    return error;
}

}  // namespace ftp
