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
    // Where the control conversation is told, under the connection's number; null: nowhere.
    std::shared_ptr<platform::ConversationTrace> trace;
    std::uint32_t connection = 1;
};

struct RemoteFacts {
    std::optional<std::uint64_t> size;
    std::optional<CivilTime> time;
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
    // Begins the listing of `folder` ("" for the current one), MLSD when
    // offered, and reads it until `records` holds its first entry or it has
    // ended. The rest comes as ListMore asks for it, parsed as it arrives, so
    // that what is kept is what the caller has not taken yet. `*serial`
    // names the listing. A server that offered MLSD and answers it with 5xx
    // is listed with LIST from then on.
    // Without MLSD a folder is listed with STAT over the control connection
    // (no data connection: one round trip), read line by line as LIST is,
    // under the same bounds, once the server has shown that its STAT lists
    // a folder's contents as `ls -la` does: the first STAT listing is held
    // (at most kStatProofLines lines) until its "." and ".." entries show
    // up. A reply that does not show them, or a 5xx, puts the connection on
    // LIST for good, and that folder is listed with LIST; so is a STAT reply
    // with neither an entry nor "." (a folder that is missing, for all it
    // says), which proves nothing either way. Names that begin with "." are
    // left out of a STAT listing: STAT names them where LIST may hide them,
    // and the walk takes none of them.
    DWORD List(std::string_view folder, ListingRecords* records, std::uint64_t* serial);
    // Reads the listing `serial` on until `records` holds an entry or the
    // listing has ended (records->Ended()). At most kMaxListingEntries are
    // read: a listing cut there ends there, unfinished.
    DWORD ListMore(std::uint64_t serial, ListingRecords* records);
    // Leaves the listing `serial`, unless it ended: its transfer is left
    // unfinished, so the connection takes no more commands
    // (ERROR_INTERNET_CONNECTION_ABORTED).
    void EndListing(std::uint64_t serial);
    // How many lines of the first STAT listing are read for its "." and "..".
    static constexpr int kStatProofLines = 64;
    bool ListsMachineReadable() const { return mlsd_; }
    // Fetches `path` in binary into `sink`, from byte `offset` on where the
    // server can restart there (REST STREAM offered, REST answered 350),
    // else whole; the sink's Begin learns which. With `time`, also the
    // file's last-write time (MDTM, UTC, where offered), asked in the same
    // write as the transfer's first command and answered before it, so that
    // it costs no round trip; empty after a refusal or a reply that does not
    // parse.
    DWORD Fetch(std::string_view path, DataSink& sink, std::uint64_t offset = 0,
                std::optional<CivilTime>* time = nullptr);
    // Fetches the `length` bytes of `path` from byte `offset` on into `sink`
    // (whose Begin learns `offset`): REST, RETR, the range's bytes. With
    // `last` the data must end right after them, else the transfer fails
    // with ERROR_FTPMAN_RANGE_TOO_LONG; otherwise the data connection is
    // closed once they are in, and the server's reply to that (426, or 226
    // when it had sent everything) read, so that the connection stays in
    // step. A server that offers no restart, or refuses this one, fails it
    // with ERROR_FTPMAN_RESTART_REFUSED before RETR goes out. `*received`:
    // the range's bytes handed on, also when it fails. `time` as Fetch's.
    DWORD FetchRange(std::string_view path, DataSink& sink, std::uint64_t offset,
                     std::uint64_t length, bool last, std::uint64_t* received,
                     std::optional<CivilTime>* time = nullptr);
    // Whether the server restarts a transfer at any byte (REST STREAM).
    bool RestartsAnywhere() const { return features_.restStream; }
    // What the server says of the file at `path` now: its size (SIZE) and,
    // `withTime`, last-write time (MDTM, UTC), each where offered and answered.
    DWORD QueryFile(std::string_view path, RemoteFacts* facts, bool withTime = true);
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

    DWORD ConnectControl(std::string_view name, std::uint16_t port);
    DWORD Greet();
    // AUTH TLS and the handshake: the password only ever goes out after it.
    DWORD Secure(std::string_view name);
    DWORD Login(std::string_view user, const SecretText& password);
    // PBSZ 0 and PROT P: the data connections speak TLS as well.
    DWORD ProtectData();
    DWORD Negotiate();
    // The data connection's TLS, resuming the control connection's session;
    // nothing goes out yet.
    DWORD StartDataTls(Socket* data);
    // Its handshake, once the server's preliminary reply (`reply`) shows
    // that it has taken the transfer command: a server may drop a data
    // connection whose handshake ends before it knows what the connection is
    // for, and the command may reach it after a hello sent at once. The
    // control connection is watched meanwhile: a final reply read into
    // `reply` ends the wait.
    DWORD DataHandshake(const Socket& data, Reply* reply);
    // EPSV or PASV, or the reply to the one sent ahead.
    DWORD PassiveCommand(std::string_view command, Reply* reply);
    // Whether `code` answers the passive command this connection sends.
    bool IsPassiveReply(int code) const { return code == (pasvOnly_ ? 227 : 229); }
    DWORD OpenData(Socket* data);
    // Before a passive reply taken ahead is used: drops it when the server
    // has since said something of its own accord (its listener timed out).
    DWORD DropStalePassive();
    DWORD OpenDataOnce(Socket* data);
    // The next transfer's passive command, sent as soon as one transfer ends,
    // so that the server answers it while this side places the file.
    DWORD SendPassiveAhead();
    // The reply to a passive command sent ahead, read so that another
    // command may go out first; PassiveCommand hands it on.
    DWORD TakePassiveAhead();
    // REST `offset` before the transfer command; `*offset` becomes 0 when
    // the server will not restart there. MDTM of `*timeOf` goes out with it.
    DWORD Restart(std::uint64_t* offset, std::string_view* timeOf);
    // MDTM of `*timeOf`, unless empty, queued to go out with the next
    // command (`*timeOf` then empties): a restart marker holds for the
    // command after it only, so it never comes between REST and RETR.
    void QueueFileTime(std::string_view* timeOf);
    // The reply to the MDTM queued, where one went out, read before the
    // reply to the command it went with; its time into fileTime_. A
    // refusal, or a reply that does not parse, leaves none: the listing's
    // time stands.
    DWORD TakeFileTime();
    // One command of a query: its final reply, read at once; a refusal is
    // no error, and leaves `reply` to tell it.
    DWORD Query(std::string_view command, Reply* reply);
    DWORD QueryFileSteps(std::string_view path, RemoteFacts* facts, bool withTime);
    // A transfer under way: its data connection and the control reply read.
    struct DataTransfer {
        Socket data;
        Reply reply;
        bool finalRead = false;  // the transfer's final reply came early
        bool refused = false;    // that reply was negative
    };
    // `refusal` receives the code of a negative first reply to `command`;
    // MDTM of `timeOf` goes out beside it, unless empty.
    DWORD Transfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                   int* refusal, std::string_view timeOf);
    // The steps up to the data: the data connection, (MDTM,) REST, the
    // command, its first reply and the data connection's TLS.
    DWORD BeginTransfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                        int* refusal, DataTransfer* transfer, std::string_view timeOf = {});
    // After the data: the data connection closed, the final reply.
    DWORD FinishTransfer(DataTransfer& transfer);
    // Ends a transfer whose data is still coming: the data connection closed
    // under it, and the server's final reply to that read, whatever it says.
    DWORD CutTransfer(DataTransfer& transfer);
    DWORD FetchRangeSteps(std::string_view command, DataSink& sink, std::uint64_t offset,
                          std::uint64_t length, bool last, std::uint64_t* received,
                          std::string_view timeOf);
    // The path to ask MDTM of beside a transfer of `path`: empty unless the
    // caller wants the time and the server offers MDTM. Clears fileTime_.
    std::string_view TimeToAsk(std::string_view path, const std::optional<CivilTime>* time);
    // What the end of a transfer, or of its steps, leaves of the connection:
    // in step after a success or a clean refusal, else out of step.
    DWORD Settle(DWORD error);
    DWORD ListWith(std::string_view command, std::string_view folder, ListingRecords* records,
                   int* refusal);
    DWORD ListSteps(std::string_view folder, ListingRecords* records);
    // A STAT listing being read on the control connection, between calls.
    struct StatListing {
        int code = 0;               // its reply's, which its last line repeats
        bool listsItself = false;  // its "." entry came
        bool listsParent = false;  // its ".." entry came
    };
    // Both: `ls -la` of the folder, not `ls -ld` of the path "." names.
    static bool Proven(const StatListing& listing) {
        return listing.listsItself && listing.listsParent;
    }
    // Lists with STAT where the server is known, or yet to be shown, to list
    // that way; `*listed` is false where LIST must list the folder instead.
    DWORD ListWithStat(std::string_view folder, ListingRecords* records, bool* listed);
    // Reads a STAT listing's first kStatProofLines lines, or up to its "."
    // and ".." entries; the listing is closed when its reply ended first,
    // `*empty` when it listed nothing at all.
    DWORD ProveStatListing(ListingRecords* records, bool* empty);
    // A line of the STAT listing open into `records`, noting what it was.
    void TakeStatLine(std::string_view line, ListingRecords* records);
    // One line of the STAT listing open; `*ended` at the reply's last line.
    // `*bytes`, when asked for: what the line took.
    DWORD ReadStatLine(std::string_view* line, bool* ended, std::size_t* bytes = nullptr);
    // Reads the rest of a reply that lists nothing; past kMostDrained bytes
    // the connection is out of step.
    DWORD SkipStatReply();
    bool ListingOpen() const { return listing_ || statListing_; }
    // Reads the open listing on as ListMore says; the listing is over when
    // this fails or the records have ended.
    DWORD ReadListing(ListingRecords* records);
    DWORD ReadDataListing(ListingRecords* records);
    // Reads the STAT listing open on as ReadListing does; `*listsItself`,
    // when asked for: whether its "." entry has come.
    DWORD ReadStatListing(ListingRecords* records, bool* listsItself);
    // Whether a STAT reply ended where it seemed to: a name may hold a line
    // end and the line after it read as the end. The passive command sent
    // after it must be answered first; a held passive reply is asked again.
    DWORD ConfirmStatEnd();
    // Leaves an open listing unfinished, before another command.
    void AbandonListing();
    // What a call meets before anything goes out: 0, or that the server
    // dropped the connection, or that it is out of step.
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
    // The transfer's final reply, and the reply to a passive command sent
    // before it where the server answered that one first.
    DWORD ReadTransferEnd();

    std::shared_ptr<Session> session_;
    Waker waker_;
    std::optional<ControlChannel> control_;
    std::unique_ptr<TlsContext> tls_;  // set when the connection speaks TLS
    LoginSettings login_;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
    bool mlsd_ = false;
    Features features_;
    bool pasvOnly_ = false;  // EPSV was refused once: use PASV from then on
    bool broken_ = false;    // the reply stream is out of step: nothing more is sent
    bool dropped_ = false;   // the server dropped it after a range was in: nothing more is sent
    bool passiveAhead_ = false;  // a passive command is out whose reply is not read yet
    // The passive command goes out at the end of the data, before the final
    // reply is read, until the server shows that it misreads that.
    bool passiveAtEndOfData_ = true;
    bool passiveBeforeFinal_ = false;  // the one out, or its reply, came that way
    std::optional<Reply> passiveReply_;  // its reply, read early by a query
    bool timeAhead_ = false;  // an MDTM is out whose reply is not read yet
    std::optional<CivilTime> fileTime_;  // what the last one said
    std::string failedReply_;
    std::unique_ptr<char[]> dataBuffer_;
    std::optional<DataTransfer> listing_;  // the listing being read, between calls
    std::optional<StatListing> statListing_;
    // Whether STAT lists folders here: not yet shown, shown, or never.
    enum class StatLists { Unproven, Proven, Never };
    StatLists statLists_ = StatLists::Unproven;
    std::uint64_t listingSerial_ = 0;      // the number of the last listing begun
};

}  // namespace ftp

#endif
