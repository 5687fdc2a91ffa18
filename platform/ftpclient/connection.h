// The objects behind the handles of a session and of a logged-in connection,
// and the protocol steps run on a connection.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_CONNECTION_H
#define FTPMAN_PLATFORM_FTPCLIENT_CONNECTION_H

#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ftpclient/control.h"
#include "platform/ftpclient/handles.h"

namespace ftp {

class Session final : public HandleObject {
public:
    Session() : HandleObject(HandleKind::Session) {}
    Timeouts timeouts;
    Waker waker;

private:
    void OnClosed() override { waker.Signal(); }
};

// Where the bytes of a transfer go; a nonzero result stops the transfer.
class DataSink {
public:
    virtual DWORD Take(std::string_view data) = 0;

protected:
    ~DataSink() = default;
};

class Connection final : public HandleObject {
public:
    explicit Connection(std::shared_ptr<Session> session)
        : HandleObject(HandleKind::Connection), session_(std::move(session)) {}
    ~Connection() override;

    bool Valid() const { return waker_.Valid() && session_->waker.Valid(); }

    // Connects to `host` ("name[:port]", "[v6]:port") and logs in anonymously.
    DWORD Open(std::string_view host);
    // The raw listing of `folder` ("" for the current one); MLSD when offered.
    // A server that offered MLSD and answers it with 5xx is listed with LIST
    // from then on.
    DWORD List(std::string_view folder, std::string* listing);
    bool ListsMachineReadable() const { return mlsd_; }
    // Fetches `path` in binary into `sink`.
    DWORD Fetch(std::string_view path, DataSink& sink);
    // The last line of the server's reply that made the last Open, List or
    // Fetch fail; empty when it failed without one (a time-out, a reset).
    const std::string& FailedReply() const { return failedReply_; }

    // One protocol exchange at a time on a connection.
    std::mutex busy;

private:
    void OnClosed() override { waker_.Signal(); }
    Interrupt Interruption() const;

    DWORD ConnectControl(std::string_view host);
    DWORD Greet();
    DWORD Login();
    DWORD Negotiate();
    // EPSV or PASV, or the reply to the one sent ahead.
    DWORD PassiveCommand(std::string_view command, Reply* reply);
    DWORD OpenData(Socket* data);
    DWORD OpenDataOnce(Socket* data);
    // The next transfer's passive command, sent as soon as one transfer ends,
    // so that the server answers it while this side places the file.
    void SendPassiveAhead();
    // `refusal` receives the code of a negative first reply to `command`.
    DWORD Transfer(std::string_view command, DataSink& sink, int* refusal = nullptr);
    DWORD TransferSteps(std::string_view command, DataSink& sink, int* refusal);
    DWORD ListWith(std::string_view command, std::string_view folder, std::string* listing,
                   int* refusal);
    // Keeps the reply's last line for FailedReply; the error it stands for.
    DWORD Refused(const Reply& reply, DWORD error);
    DWORD Refused(const Reply& reply) { return Refused(reply, ErrorFromReply(reply.code)); }
    DWORD ReceiveData(const Socket& data, DataSink& sink, bool* finalRead, Reply* reply);

    std::shared_ptr<Session> session_;
    Waker waker_;
    std::optional<ControlChannel> control_;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    bool mlsd_ = false;
    bool pasvOnly_ = false;  // EPSV was refused once: use PASV from then on
    bool broken_ = false;    // the reply stream is out of step: nothing more is sent
    bool passiveAhead_ = false;  // a passive command is out whose reply is not read yet
    std::string failedReply_;
    std::unique_ptr<char[]> dataBuffer_;
};

}  // namespace ftp

#endif
