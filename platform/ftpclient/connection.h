// The objects behind the handles of a session and of a logged-in connection,
// and the protocol steps run on a connection.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_CONNECTION_H
#define FTPMAN_PLATFORM_FTPCLIENT_CONNECTION_H

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ftpclient/control.h"
#include "platform/ftpclient/conversation.h"
#include "platform/ftpclient/handles.h"
#include "platform/ftpclient/listing.h"
#include "platform/ftpclient/tls.h"
#include "platform/portable/ftp_parse.h"
#include "platform/portable/netrc.h"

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
    // Before the first bytes: they belong at `offset` of the whole (0 unless
    // the transfer restarts there).
    virtual DWORD Begin(std::uint64_t offset) {
        (void)offset;
        return 0;
    }
    virtual DWORD Take(std::string_view data) = 0;

protected:
    ~DataSink() = default;
};

// A job's TLS and account settings; 0 and empty strings take the
// environment's (FTPMAN_TLS, FTPMAN_CA_FILE, FTPMAN_NETRC).
struct LoginSettings {
    std::uint32_t tlsMode = 0;  // the Tls* values of ftpman.h
    std::string caFile;
    std::string netrcFile;
    std::string tlsFingerprint;  // the one certificate to trust; empty: the CA store decides
    bool clearTextAccount = false;  // an account may log in without TLS under TlsOff
    std::shared_ptr<platform::RateLimit> rate;  // the job's transfers' bound; null: none
    // Where the control conversation is told, under the connection's number; null: nowhere.
    std::shared_ptr<platform::ConversationTrace> trace;
    std::uint32_t connection = 1;
};

struct RemoteFacts {
    std::optional<std::uint64_t> size;
    std::optional<CivilTime> time;
};

// What the server said of a fetched file's hash: the hash it told, or why
// it gave none (its reply line, or what was wrong with it).
struct ServerHash {
    ToldHash told;
    std::string refusal;
};

class Connection final : public HandleObject {
public:
    explicit Connection(std::shared_ptr<Session> session)
        : HandleObject(HandleKind::Connection), session_(std::move(session)) {}
    ~Connection() override;

    bool Valid() const { return waker_.Valid() && session_->waker.Valid(); }

    // Connects to `host` ("name[:port]", "[v6]:port", each with "user@"
    // before it for an account) and logs in: anonymously without a user,
    // else with the netrc file's password, over TLS only. TLS as `login`
    // says (auto: for an account; required; off), the data connections
    // protected too and resuming the control connection's TLS session.
    DWORD Open(std::string_view host, const LoginSettings& login = LoginSettings());
    // Lists `folder` ("" for the current one): changes into it (CWD) and
    // lists it there with MLSD when offered, else LIST, never naming the
    // path in the listing command (servers split or glob that argument).
    // Reads until `records` holds its first entry or it has ended; the rest
    // comes as ListMore asks for it, parsed as it arrives, so that what is
    // kept is what the caller has not taken yet. `*serial` names the
    // listing. A server that offered MLSD and answers it with 5xx is listed
    // with LIST from then on. A folder CWD refuses is a negative reply
    // (ERROR_INTERNET_EXTENDED_ERROR), as a LIST refused is.
    DWORD List(std::string_view folder, ListingRecords* records, std::uint64_t* serial);
    // Reads the listing `serial` on until `records` holds an entry or the
    // listing has ended (records->Ended()). At most kMaxListingEntries are
    // read: a listing cut there ends there, unfinished.
    DWORD ListMore(std::uint64_t serial, ListingRecords* records);
    // Leaves the listing `serial`, unless it ended: its transfer is left
    // unfinished, so the connection takes no more commands
    // (ERROR_INTERNET_CONNECTION_ABORTED).
    void EndListing(std::uint64_t serial);
    bool ListsMachineReadable() const { return mlsd_; }
    // Fetches `path` in binary into `sink`, from byte `offset` on where the
    // server can restart there (REST STREAM offered, REST answered 350),
    // else whole; the sink's Begin learns which. With `time`, also the
    // file's last-write time (MDTM, UTC): in the same write as the
    // transfer's first command where the server has shown that it reads two
    // commands so, else just before it; empty after a refusal or a reply
    // that does not parse. A server whose FEAT does not name MDTM is asked
    // once; a refusal means never again on this connection.
    // With `hash`, where the server offers a hash (HashAlgorithm()), also
    // the file's hash: asked as soon as the data has ended, before the
    // transfer's final reply is read, where the server reads two commands
    // from one write, else after it.
    DWORD Fetch(std::string_view path, DataSink& sink, std::uint64_t offset = 0,
                std::optional<CivilTime>* time = nullptr, ServerHash* hash = nullptr);
    // The algorithm this connection asks the server's hashes in: the
    // strongest of kHashAlgorithms that FEAT offers through HASH, else
    // through a command of one algorithm (XSHA256, XSHA1, XMD5, XCRC, ...);
    // empty when it offers none. Settled by SelectHash.
    const std::string& HashAlgorithm() const { return hashAlgorithm_; }
    // Once per connection, before the first hash: where HASH's current
    // algorithm is not the one chosen, OPTS HASH selects it; a refusal
    // leaves the current one.
    DWORD SelectHash();
    // The server's hash of the whole file at `path` (its own round trip).
    DWORD HashFile(std::string_view path, ServerHash* hash);
    // Fetches the `length` bytes of `path` from byte `offset` on into `sink`
    // (whose Begin learns `offset`): REST, RETR, the range's bytes. With
    // `last` the data must end right after them, else the transfer fails
    // with ERROR_FTPMAN_RANGE_TOO_LONG; otherwise the data connection is
    // closed once they are in, and the server's answer to that read (426,
    // 451, 226, or a second preliminary reply), so that the connection stays
    // in step; where it cannot be read, the range is in all the same and the
    // next call finds the connection out of step
    // (ERROR_INTERNET_CONNECTION_ABORTED: it never reached the server). A
    // server that offers no restart, or refuses this one, fails it with
    // ERROR_FTPMAN_RESTART_REFUSED before RETR goes out. `*received`: the
    // range's bytes handed on, also when it fails. `time` as Fetch's.
    DWORD FetchRange(std::string_view path, DataSink& sink, std::uint64_t offset,
                     std::uint64_t length, bool last, std::uint64_t* received,
                     std::optional<CivilTime>* time = nullptr);
    // Whether the server restarts a transfer at any byte (REST STREAM).
    bool RestartsAnywhere() const { return features_.restStream; }
    // Whether the server has shown that it reads two commands from one write.
    bool ReadsTwoCommands() const { return conversation_ && conversation_->ReadsTwo(); }
    // What the server says of the file at `path` now: its size (SIZE) and,
    // `withTime`, last-write time (MDTM, UTC), each where offered and answered.
    DWORD QueryFile(std::string_view path, RemoteFacts* facts, bool withTime = true);
    // Deletes the file at `path` (DELE, answered 250); a refusal leaves the
    // server's line in FailedReply and the connection in step.
    DWORD Delete(std::string_view path);
    // The last line of the server's reply that made the last Open, List or
    // Fetch fail, or this side's reason where it failed on its own (no
    // password, a certificate refused); empty when it failed without one (a
    // time-out, a reset). Never holds the password.
    const std::string& FailedReply() const { return failedReply_; }

    // One protocol exchange at a time on a connection.
    std::mutex busy;

private:
    void OnClosed() override { waker_.Signal(); }
    Interrupt Interruption() const;
    ControlChannel& Control() { return conversation_->Channel(); }

    DWORD ConnectControl(std::string_view name, std::uint16_t port);
    DWORD Greet();
    // AUTH TLS and the handshake: the password only ever goes out after it.
    DWORD Secure(std::string_view name);
    DWORD Login(std::string_view user, const SecretText& password);
    // PBSZ 0 and PROT P: the data connections speak TLS as well.
    DWORD ProtectData();
    DWORD Negotiate();
    // The hash command and algorithm that FEAT offers, strongest first.
    void ChooseHashMethod(const Features& features);
    // One command and its answer; a 421 or a refusal keeps the reply's last
    // line for FailedReply.
    DWORD Exchange(std::string_view command, Reply* reply, Expect expect = Expect::Positive());
    // The data connection's TLS, resuming the control connection's session;
    // nothing goes out yet.
    DWORD StartDataTls(Socket* data);
    // Its handshake, once the server's preliminary reply shows that it has
    // taken the transfer command: a server may drop a data connection whose
    // handshake ends before it knows what the connection is for. The control
    // connection is watched meanwhile: a final reply read into `reply` ends
    // the wait.
    DWORD DataHandshake(const Socket& data, Reply* reply);
    // EPSV (PASV once EPSV was refused) and the data connection; CWD
    // `changeInto` first, in the same write, unless empty (only where the
    // server reads two commands so).
    DWORD OpenData(Socket* data, std::string_view changeInto);
    // The passive `command` and its reply, with CWD `changeInto` before it
    // in one write unless empty: a refused CWD fails it once both replies
    // are read.
    DWORD AskPassive(std::string_view command, Expect expect, std::string_view changeInto,
                     Reply* reply);
    // REST `*offset` before the transfer command; `*offset` becomes 0 when
    // the server will not restart there. `before` reads the answers owed
    // ahead of REST's.
    DWORD Restart(std::uint64_t* offset, const std::function<DWORD()>& before);
    // Whether to ask MDTM of a file beside its transfer: the caller wants
    // the time, and the server offers MDTM or has not refused it yet.
    bool WantsTime(const std::optional<CivilTime>* time) const;
    // MDTM's reply; a refusal on a server that did not offer it means never again.
    void TakeFileTime(const Reply& reply);
    // A transfer under way: its data connection and the control reply read.
    struct DataTransfer {
        Socket data;
        Reply reply;
        bool finalRead = false;  // the transfer's final reply came early
        bool refused = false;    // that reply was negative
    };
    // `refusal` receives the code of a negative first reply to `command`.
    DWORD Transfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                   std::string_view timeOf, std::string_view hashOf = {},
                   ServerHash* hash = nullptr);
    // The hash command for `path`, and the reading of its reply.
    std::string HashCommand(std::string_view path) const;
    void TakeHash(const Reply& reply, ServerHash* hash) const;
    // The steps up to the data: the data connection, (MDTM,) REST, the
    // command, its first reply and the data connection's TLS. MDTM of
    // `timeOf` too, unless empty; `changeInto` as OpenData's.
    DWORD BeginTransfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                        int* refusal, DataTransfer* transfer, std::string_view timeOf = {},
                        std::string_view changeInto = {});
    // After the data: the data connection closed, the final reply.
    DWORD FinishTransfer(DataTransfer& transfer);
    // Ends a transfer whose data is still coming: the data connection closed
    // under it, and the server's answer to that read, whatever it says.
    DWORD CutTransfer(DataTransfer& transfer);
    DWORD FetchRangeSteps(std::string_view command, DataSink& sink, std::uint64_t offset,
                          std::uint64_t length, bool last, std::uint64_t* received,
                          std::string_view timeOf);
    // What the end of a transfer, or of its steps, leaves of the connection:
    // in step after a success or a clean refusal, else out of step.
    DWORD Settle(DWORD error);
    // What may answer CWD: a 3xx is no change.
    static constexpr Expect kFolderChanged{200, 299, 0, false};
    // CWD alone, a round trip of its own.
    DWORD ChangeFolder(std::string_view folder);
    DWORD ListWith(std::string_view command, ListingRecords* records, int* refusal,
                   std::string_view changeInto);
    DWORD ListSteps(std::string_view folder, ListingRecords* records);
    // Reads the open listing on as ListMore says; the listing is over when
    // this fails or the records have ended.
    DWORD ReadListing(ListingRecords* records);
    // Leaves an open listing unfinished, before another command.
    void AbandonListing();
    // What a call meets before anything goes out: 0, or that the connection
    // is out of step (ERROR_INTERNET_CONNECTION_ABORTED).
    DWORD Unusable() const;
    // Keeps `reason` for FailedReply; returns `error`.
    DWORD Explain(std::string_view reason, DWORD error);
    // A step of the login stopped by a close from outside (the connect's
    // watchdog) names the server and what it did not do; `error` otherwise as it is.
    DWORD Unanswered(DWORD error, std::string_view what);
    // Keeps the reply's last line for FailedReply; the error it stands for.
    DWORD Refused(const Reply& reply, DWORD error);
    DWORD Refused(const Reply& reply) { return Refused(reply, ErrorFromReply(reply.code)); }
    // Hands the data on to `sink` to its end (`*ended`); with `oneReceive`
    // it returns after the first bytes handed on.
    DWORD ReceiveData(DataTransfer& transfer, DataSink& sink, bool oneReceive, bool* ended);

    std::shared_ptr<Session> session_;
    Waker waker_;
    std::optional<Conversation> conversation_;
    std::unique_ptr<TlsContext> tls_;  // set when the connection speaks TLS
    LoginSettings login_;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    bool mlsd_ = false;
    Features features_;
    // MDTM: offered in FEAT or answered once, not yet tried, or refused.
    enum class TimeQuery { Offered, Untried, Refused };
    TimeQuery mdtm_ = TimeQuery::Untried;
    std::optional<CivilTime> fileTime_;  // what the last MDTM said
    std::string hashAlgorithm_;
    std::string hashCommand_;     // "HASH", or the command of one algorithm ("XSHA256")
    std::string hashCurrent_;     // HASH's current algorithm, as FEAT marked it
    bool hashSelected_ = true;    // OPTS HASH is not (or no longer) owed
    bool pasvOnly_ = false;  // EPSV was refused once: use PASV from then on
    std::string failedReply_;
    std::unique_ptr<char[]> dataBuffer_;
    std::optional<DataTransfer> listing_;  // the listing being read, between calls
    std::string folder_;                   // the server's current folder, where known
    std::uint64_t listingSerial_ = 0;      // the number of the last listing begun
};

}  // namespace ftp

#endif
