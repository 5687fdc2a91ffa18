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
#include "platform/ftpclient/listing.h"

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
    // The listing of `folder` ("" for the current one), MLSD when offered,
    // parsed as it arrives. At most kMaxListingEntries are read: a listing
    // cut there succeeds, and the connection then fails every further
    // transfer with ERROR_INTERNET_CONNECTION_RESET.
    DWORD List(std::string_view folder, ListingRecords* records);
    // Fetches `path` in binary into `sink`.
    DWORD Fetch(std::string_view path, DataSink& sink);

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
    DWORD Transfer(std::string_view command, DataSink& sink);
    DWORD TransferSteps(std::string_view command, DataSink& sink);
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
    std::unique_ptr<char[]> dataBuffer_;
};

}  // namespace ftp

#endif
