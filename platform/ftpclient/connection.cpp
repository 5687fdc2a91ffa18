#include "platform/ftpclient/connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "platform/ftpclient/account.h"
#include "platform/internet.h"
#include "platform/portable/ftp_parse.h"
#include "platform/sysutil/sysutil.h"

namespace ftp {
namespace {

// Large receives: a big file costs fewer polls, receives and writes; a small
// file touches only the first pages.
constexpr size_t kDataChunk = 1024 * 1024;
// A listing is read as its entries are taken: each receive is parsed before
// the next, so what is kept stays small.
constexpr size_t kListingChunk = 64 * 1024;
// After a negative reply in the middle of a transfer, how long the data
// connection may take to show whether it was reset or ended.
constexpr DWORD kEndAfterRefusalMilliseconds = 10000;
constexpr const char* kAnonymousPassword = "anonymous@";
// Enough of a reply line, or of a certificate's names, to say why; a hostile
// server may send 64 KiB.
constexpr size_t kMaxKeptReply = 512;

bool IsPositiveCompletion(int code) { return code >= 200 && code < 300; }
bool IsTransferComplete(int code) { return code == 226 || code == 250; }
bool IsPermanentNegative(int code) { return code >= 500 && code < 600; }

// The last line of a reply, cut to kMaxKeptReply bytes without splitting a
// UTF-8 sequence.
std::string LastLineOf(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (line.size() > kMaxKeptReply) {
        size_t cut = kMaxKeptReply;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut);
    }
    return std::string(line);
}

// A path goes out as a command argument: a line end in it would start a
// command of its own.
bool IsSafeArgument(std::string_view argument) {
    return argument.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first) freeaddrinfo(first);
    }
};

void SetPort(sockaddr_storage* address, std::uint16_t port) {
    if (address->ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
}

// Parses a listing as it arrives; stops the transfer once the records are full.
class ListingSink final : public DataSink {
public:
    explicit ListingSink(ListingRecords* records) : records_(records) {}
    DWORD Take(std::string_view data) override {
        if (records_->Take(data)) return 0;
        return ERROR_INTERNET_OPERATION_CANCELLED;  // List tells this stop by Full()
    }

private:
    ListingRecords* records_;
};

// What is left of a listing nobody reads any more, counted and dropped.
class DrainSink final : public DataSink {
public:
    DWORD Take(std::string_view data) override {
        drained += data.size();
        return 0;
    }
    std::size_t drained = 0;
};

// Hands on the bytes of one range of a file, and stops the transfer once
// they are in: at the range's end, or at a byte past the end of the last.
class RangeSink final : public DataSink {
public:
    RangeSink(DataSink& into, std::uint64_t offset, std::uint64_t length, bool last)
        : into_(into), offset_(offset), length_(length), last_(last) {}
    // A transfer that would begin elsewhere is never asked for.
    DWORD Begin(std::uint64_t offset) override {
        return offset == offset_ ? into_.Begin(offset) : DWORD(ERROR_FTPMAN_RESTART_REFUSED);
    }
    DWORD Take(std::string_view data) override {
        const std::uint64_t room = length_ - received;
        if (data.size() > room) {
            over = last_;
            data = data.substr(0, size_t(room));
        }
        if (!data.empty())
            if (DWORD error = into_.Take(data)) return error;
        received += data.size();
        // The transfer is cut here; the range needs no more.
        return over || (!last_ && received == length_) ? kRangeIn : 0;
    }
    // Not a failure: the reason the transfer stopped.
    static constexpr DWORD kRangeIn = ~DWORD(0);
    std::uint64_t received = 0;
    bool over = false;  // more came than the last range holds

private:
    DataSink& into_;
    const std::uint64_t offset_, length_;
    const bool last_;
};

// Keeps a password out of the trace of the replies read while it lives: a
// server may echo it.
class HiddenInTrace {
public:
    HiddenInTrace(ControlChannel& control, std::string_view secret) : control_(control) {
        control_.HideInTrace(secret);
    }
    ~HiddenInTrace() { control_.HideInTrace({}); }
    HiddenInTrace(const HiddenInTrace&) = delete;
    HiddenInTrace& operator=(const HiddenInTrace&) = delete;

private:
    ControlChannel& control_;
};

// How much of a listing left before its end is read on to keep the
// connection in step; past it, the connection is given up.
constexpr std::size_t kMostDrained = 256 * 1024;

// The numeric form of an address, for a message.
std::string AddressText(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST];
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return "an address";
    return text;
}

// "127.0.0.1 port 2121"
std::string AddressAndPort(const sockaddr* address, socklen_t length) {
    char port[NI_MAXSERV];
    if (getnameinfo(address, length, nullptr, 0, port, sizeof port, NI_NUMERICSERV) != 0)
        return AddressText(address, length);
    return AddressText(address, length) + " port " + port;
}

// Why a name was not resolved, in the resolver's words.
std::string ResolverReason(int rc) {
    if (rc == EAI_SYSTEM) return std::error_code(errno, std::generic_category()).message();
    return gai_strerror(rc);
}

}  // namespace

Connection::~Connection() {
    // A polite goodbye if the server can take one at once; nothing waits for
    // it. Not traced: it goes out on whichever thread lets the connection
    // go, perhaps with that thread's locks held.
    if (control_ && Unusable() == 0) control_->Connection().SendNow("QUIT\r\n");
}

Interrupt Connection::Interruption() const {
    Interrupt interrupt;
    interrupt.fds = {session_->waker.Fd(), waker_.Fd()};
    return interrupt;
}

DWORD Connection::Unusable() const {
    if (dropped_) return ERROR_INTERNET_CONNECTION_RESET;
    return broken_ ? DWORD(ERROR_INTERNET_CONNECTION_ABORTED) : 0;
}

DWORD Connection::Refused(const Reply& reply, DWORD error) {
    failedReply_ = LastLineOf(reply.text);
    return error;
}

DWORD Connection::Explain(std::string_view reason, DWORD error) {
    failedReply_ = LastLineOf(reason);
    return error;
}

DWORD Connection::Open(std::string_view host, const LoginSettings& login) {
    failedReply_.clear();
    login_ = login;
    std::string user, name;
    std::uint16_t port;
    if (!ParseAccountHostText(host, &user, &name, &port) || name.find('\0') != std::string::npos)
        return ERROR_INTERNET_INVALID_URL;
    TlsMode mode;
    std::string word;
    if (!ChooseTlsMode(login_.tlsMode, &mode, &word))
        return Explain("FTPMAN_TLS is '" + word + "'; it takes auto, required or off",
                       ERROR_FTPMAN_TLS_SETTING_INVALID);
    const bool account = !user.empty();
    // Refused before anything goes out: a password never travels in clear text.
    if (account && mode == TlsMode::Off)
        return Explain("the password of " + user + "@" + name + " would go out in clear text",
                       ERROR_FTPMAN_CLEAR_TEXT_REFUSED);
    SecretText password;
    if (account) {
        std::string reason;
        if (DWORD error = FindAccountPassword(name, user, login_.netrcFile, &password, &reason))
            return Explain(reason, error);
    }
    if (DWORD error = ConnectControl(name, port)) return error;
    if (DWORD error = Greet()) return Unanswered(error, "sent no greeting");
    const bool secure = account || mode == TlsMode::Required;
    if (secure)
        if (DWORD error = Secure(name))
            return Unanswered(error, "did not finish the TLS handshake");
    if (DWORD error = Login(user, password)) return Unanswered(error, "did not answer the login");
    if (secure)
        if (DWORD error = ProtectData()) return Unanswered(error, "did not answer PBSZ or PROT");
    return Unanswered(Negotiate(), "did not answer FEAT");
}

DWORD Connection::Unanswered(DWORD error, std::string_view what) {
    if (error != ERROR_INTERNET_OPERATION_CANCELLED) return error;
    const sockaddr* peer = reinterpret_cast<const sockaddr*>(&peer_);
    return Explain(AddressAndPort(peer, peerLength_) + " " + std::string(what), error);
}

DWORD Connection::ConnectControl(std::string_view hostName, std::uint16_t port) {
    std::string name(hostName);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    int rc = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &addresses.first);
    if (rc == EAI_MEMORY) return ERROR_NOT_ENOUGH_MEMORY;
    if (rc != 0) return Explain(name + ": " + ResolverReason(rc), ERROR_INTERNET_NAME_NOT_RESOLVED);
    // Name resolution cannot be woken: look again whether we were closed meanwhile.
    if (Closed() || session_->Closed()) return ERROR_INTERNET_OPERATION_CANCELLED;
    DWORD error = ERROR_INTERNET_CANNOT_CONNECT;
    std::string why;  // each address tried, and the system's reason
    for (addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof peer_) continue;
        Socket socket;
        int systemError = 0;
        error = ConnectTcp(a->ai_addr, a->ai_addrlen, Interruption(),
                           session_->timeouts.controlSend.load(), &socket, &systemError);
        if (error == 0) {
            std::memcpy(&peer_, a->ai_addr, a->ai_addrlen);
            peerLength_ = a->ai_addrlen;
            control_.emplace(std::move(socket), session_->timeouts, Interruption(),
                             ChannelTrace{login_.trace.get(), login_.connection});
            return 0;
        }
        // Closed while it waited: the watchdog's time ran out, or the job was cancelled.
        if (error == ERROR_INTERNET_OPERATION_CANCELLED)
            return Explain(AddressAndPort(a->ai_addr, a->ai_addrlen) +
                               " did not accept the connection",
                           error);
        if (error != ERROR_INTERNET_CANNOT_CONNECT) return error;
        if (!why.empty()) why += "; ";
        why += AddressAndPort(a->ai_addr, a->ai_addrlen) + ": " +
               std::error_code(systemError, std::generic_category()).message();
    }
    return why.empty() ? error : Explain(why, error);
}

DWORD Connection::Greet() {
    Reply reply;
    if (DWORD error = control_->ReadFinalReply(&reply)) return error;  // 120 first is allowed
    return reply.code == 220 ? 0 : Refused(reply);
}

DWORD Connection::Secure(std::string_view name) {
    tls_ = std::make_unique<TlsContext>();
    std::string reason;
    if (DWORD error = tls_->Init(name, login_.caFile, &reason)) return Explain(reason, error);
    Reply reply;
    if (DWORD error = control_->Command("AUTH TLS", &reply)) return error;
    if (reply.code == 421) return Refused(reply);
    if (reply.code != 234 && reply.code != 334) return Refused(reply, ERROR_FTPMAN_TLS_REFUSED);
    if (DWORD error = control_->StartTls(*tls_, &reason))
        return reason.empty() ? error : Explain(reason, error);
    return 0;
}

DWORD Connection::Login(std::string_view user, const SecretText& password) {
    std::string_view secret = user.empty() ? std::string_view(kAnonymousPassword) : password.text;
    if (!IsSafeArgument(user) || !IsSafeArgument(secret))
        return Explain("the account's name or password holds a line end",
                       ERROR_INTERNET_INCORRECT_PASSWORD);
    HiddenInTrace hidden(*control_, secret);
    Reply reply;
    if (DWORD error = control_->Command("USER " + std::string(user.empty() ? "anonymous" : user),
                                        &reply))
        return error;
    if (reply.code == 331 || reply.code == 332) {
        SecretText pass;
        pass.text.reserve(5 + secret.size());
        pass.text.append("PASS ").append(secret);
        if (DWORD error = control_->Command(pass.text, &reply)) return error;
    }
    if (reply.code == 230 || reply.code == 202) return 0;
    DWORD error = Refused(reply, reply.code == 530 ? DWORD(ERROR_INTERNET_INCORRECT_PASSWORD)
                                                   : ErrorFromReply(reply.code));
    // A server that echoes the password does not get it into a failure reason.
    if (!user.empty() && !secret.empty())
        for (size_t at = failedReply_.find(secret); at != std::string::npos;
             at = failedReply_.find(secret, at))
            failedReply_.replace(at, secret.size(), "***");
    return error;
}

DWORD Connection::ProtectData() {
    Reply reply;
    for (const char* command : {"PBSZ 0", "PROT P"}) {
        if (DWORD error = control_->Command(command, &reply)) return error;
        if (reply.code == 421) return Refused(reply);
        if (!IsPositiveCompletion(reply.code)) return Refused(reply, ERROR_FTPMAN_TLS_REFUSED);
    }
    return 0;
}

DWORD Connection::Negotiate() {
    Reply reply;
    if (DWORD error = control_->Command("FEAT", &reply)) return error;
    if (reply.code == 421) return Refused(reply);
    Features features = reply.code == 211 ? ParseFeatures(reply.text) : Features{};
    features_ = features;
    mlsd_ = features.mlsd;
    if (features.utf8) {
        // Servers that speak UTF-8 anyway may refuse it; that is harmless.
        if (DWORD error = control_->Command("OPTS UTF8 ON", &reply)) return error;
        if (reply.code == 421) return Refused(reply);
    }
    if (DWORD error = control_->Command("TYPE I", &reply)) return error;
    return IsPositiveCompletion(reply.code) ? 0 : Refused(reply);
}

DWORD Connection::PassiveCommand(std::string_view command, Reply* reply) {
    bool early = passiveBeforeFinal_;
    passiveBeforeFinal_ = false;
    if (passiveReply_) {
        *reply = std::move(*passiveReply_);
        passiveReply_.reset();
    } else if (passiveAhead_) {
        passiveAhead_ = false;
        if (DWORD error = control_->ReadFinalReply(reply)) return error;
    } else {
        return control_->Command(command, reply);
    }
    if (!early || IsPassiveReply(reply->code) || reply->code == 421) return 0;
    // Refused for coming early, perhaps: asked again in order, where a
    // refusal means what it says.
    passiveAtEndOfData_ = false;
    return control_->Command(command, reply);
}

DWORD Connection::TakePassiveAhead() {
    if (!passiveAhead_) return 0;
    passiveAhead_ = false;
    Reply reply;
    if (DWORD error = control_->ReadFinalReply(&reply)) return error;
    passiveReply_ = std::move(reply);
    return 0;
}

DWORD Connection::OpenData(Socket* data) {
    bool ahead = passiveAhead_ || passiveReply_;
    if (ahead)
        if (DWORD error = DropStalePassive()) return error;
    DWORD error = OpenDataOnce(data);
    // A reply taken ahead may be stale: the server may have dropped that
    // listener while this side placed a file or waited for an answer.
    if (ahead && error == ERROR_INTERNET_CANNOT_CONNECT) error = OpenDataOnce(data);
    return error;
}

DWORD Connection::DropStalePassive() {
    if (DWORD error = TakePassiveAhead()) return error;
    // A server may give up a listener nobody connected to while this side
    // placed a file or waited for an answer, and say so of its own accord
    // ("421 Passive data channel timed out."): that reply is taken now, not
    // for the answer to the next command, and the passive command asked again.
    if (!passiveReply_ || !control_->HasInput()) return 0;
    Reply unasked;
    if (DWORD error = control_->ReadReply(&unasked)) return error;
    passiveReply_.reset();
    return 0;
}

DWORD Connection::OpenDataOnce(Socket* data) {
    Reply reply;
    std::uint16_t port = 0;
    if (!pasvOnly_) {
        if (DWORD error = PassiveCommand("EPSV", &reply)) return error;
        if (reply.code == 229) {
            if (!ParseEpsvReply(reply.text, &port)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        } else if (reply.code >= 400 && reply.code != 421) {
            pasvOnly_ = true;
        } else {
            return Refused(reply);
        }
    }
    if (pasvOnly_) {
        if (DWORD error = PassiveCommand("PASV", &reply)) return error;
        if (reply.code != 227) return Refused(reply);
        if (!ParsePasvReply(reply.text, &port)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    // Always the control connection's peer: the address a server names may
    // be private or aimed elsewhere.
    sockaddr_storage address = peer_;
    SetPort(&address, port);
    return ConnectTcp(reinterpret_cast<const sockaddr*>(&address), peerLength_, Interruption(),
                      session_->timeouts.dataSend.load(), data);
}

DWORD Connection::SendPassiveAhead() {
    DWORD error = control_->Send(pasvOnly_ ? "PASV" : "EPSV");
    if (error == 0) passiveAhead_ = true;
    return error;
}

DWORD Connection::StartDataTls(Socket* data) {
    SSL_SESSION* session = control_->TlsSession();
    std::string reason;
    DWORD error = data->StartTls(*tls_, session, &reason);
    FreeTlsSession(session);
    // Without close_notify, an attacker on the path could end a listing or a
    // file wherever it liked, and the transfer would look whole.
    if (error == 0) data->Tls()->RequireCloseNotify();
    return error == 0 || reason.empty() ? error : Explain(reason, error);
}

DWORD Connection::DataHandshake(const Socket& data, Reply* reply) {
    for (;;) {
        TlsWait wait;
        std::string reason;
        if (DWORD error = data.Tls()->Handshake(&wait, &reason))
            return reason.empty() ? error : Explain(reason, error);
        if (wait == TlsWait::None) return 0;
        bool controlReady = control_->HasBufferedInput();
        if (!controlReady)
            if (DWORD error = WaitTlsOrReadable(data, wait, control_->Connection().Fd(),
                                                Interruption(),
                                                session_->timeouts.dataReceive.load(),
                                                &controlReady))
                return error;
        if (controlReady) {
            if (DWORD error = control_->ReadReply(reply)) return error;
            if (reply->code >= 200) return 0;
        }
    }
}

DWORD Connection::ReceiveData(DataTransfer& transfer, DataSink& sink, bool oneReceive,
                               bool* ended) {
    *ended = false;
    Socket& data = transfer.data;
    bool* finalRead = &transfer.finalRead;
    Reply* reply = &transfer.reply;
    bool& refused = transfer.refused;
    // One buffer for every transfer of the connection, never cleared: each
    // receive overwrites what it hands on.
    if (!dataBuffer_) dataBuffer_ = std::make_unique_for_overwrite<char[]>(kDataChunk);
    // A negative reply while the data flows says that the transfer failed;
    // the data connection's end tells how, whichever of the two came first:
    // a reset is a reset, an orderly end (or none within a short while)
    // leaves the refusal.
    auto wait = [&] {
        const DWORD full = session_->timeouts.dataReceive.load();
        return refused ? std::min<DWORD>(full, kEndAfterRefusalMilliseconds) : full;
    };
    auto failed = [&](DWORD error) {
        if (refused && error == ERROR_INTERNET_TIMEOUT) return Refused(*reply);
        if (data.Tls() && data.Tls()->CutWithoutClose())
            return Explain("the data connection was cut without a TLS close", error);
        return error;
    };
    for (;;) {
        std::array<bool, 2> ready = {false, false};
        if (!*finalRead && control_->HasBufferedInput()) {
            ready[1] = true;
        } else if (data.Pending()) {
            ready[0] = true;
        } else {
            std::array<int, 2> fds = {data.Fd(), *finalRead ? -1 : control_->Connection().Fd()};
            if (DWORD error = WaitReadable(fds, Interruption(), wait(), &ready))
                return failed(error);
        }
        if (ready[1]) {
            // A reply while the data still flows: a failure, or the end come early.
            if (DWORD error = control_->ReadReply(reply)) return error;
            if (reply->code < 200) continue;
            refused = !IsTransferComplete(reply->code);
            *finalRead = true;
            continue;
        }
        size_t received = 0;
        if (DWORD error = ReceiveSome(data, dataBuffer_.get(),
                                      oneReceive ? kListingChunk : kDataChunk, Interruption(),
                                      wait(), &received))
            return failed(error);
        if (received == 0) {
            // Our close_notify answers the server's at once: a server may
            // wait for it before its final reply.
            data.Close();
            *ended = true;
            if (refused) return Refused(*reply);
            // The server is about to send its final reply: with the next
            // passive command out now, both replies come in one round trip.
            if (!*finalRead && passiveAtEndOfData_) {
                if (DWORD error = SendPassiveAhead()) return error;
                passiveBeforeFinal_ = true;
            }
            return 0;
        }
        if (DWORD error = sink.Take(std::string_view(dataBuffer_.get(), received))) return error;
        if (oneReceive) return 0;
    }
}

DWORD Connection::Restart(std::uint64_t* offset, std::string_view* timeOf) {
    if (*offset == 0) return 0;
    if (!features_.restStream) {
        *offset = 0;
        return 0;
    }
    QueueFileTime(timeOf);
    if (DWORD error = control_->Send("REST " + std::to_string(*offset))) return error;
    if (DWORD error = TakeFileTime()) return error;
    Reply reply;
    if (DWORD error = control_->ReadFinalReply(&reply)) return error;
    if (reply.code == 421) return Refused(reply);
    if (reply.code != 350) *offset = 0;  // 502, 504, ...: the whole file instead
    return 0;
}

void Connection::QueueFileTime(std::string_view* timeOf) {
    if (timeOf->empty()) return;
    control_->Queue(std::string("MDTM ").append(*timeOf));
    timeAhead_ = true;
    *timeOf = {};
}

DWORD Connection::TakeFileTime() {
    if (!timeAhead_) return 0;
    timeAhead_ = false;
    Reply reply;
    if (DWORD error = control_->ReadFinalReply(&reply)) return error;
    if (reply.code == 421) return Refused(reply);
    CivilTime time;
    if (reply.code == 213 && ParseMdtmReply(reply.text, &time)) fileTime_ = time;
    return 0;
}

std::string_view Connection::TimeToAsk(std::string_view path,
                                       const std::optional<CivilTime>* time) {
    fileTime_.reset();
    return time != nullptr && features_.mdtm ? path : std::string_view();
}

DWORD Connection::Transfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                           int* refusal, std::string_view timeOf) {
    AbandonListing();
    if (DWORD unusable = Unusable()) return unusable;
    DWORD error;
    try {
        DataTransfer transfer;
        bool ended = false;
        error = BeginTransfer(command, sink, offset, refusal, &transfer, timeOf);
        if (error == 0) error = ReceiveData(transfer, sink, /*oneReceive=*/false, &ended);
        if (error == 0) error = FinishTransfer(transfer);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return Settle(error);
}

DWORD Connection::Settle(DWORD error) {
    // After a clean refusal the replies are still in step; after anything
    // else a late reply could be taken for the answer to the next command.
    if (error == 0) {
        if (Unusable() == 0 && !passiveAhead_ && !passiveReply_ && SendPassiveAhead() != 0)
            broken_ = true;  // the next call says the connection is out of step
    } else if (error != ERROR_INTERNET_EXTENDED_ERROR && error != ERROR_INTERNET_CANNOT_CONNECT &&
               error != ERROR_FTPMAN_RESTART_REFUSED && error != ERROR_FTPMAN_RANGE_TOO_LONG) {
        broken_ = true;
    }
    return error;
}

DWORD Connection::BeginTransfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                                int* refusal, DataTransfer* transfer, std::string_view timeOf) {
    Socket& data = transfer->data;
    if (DWORD error = OpenData(&data)) return error;
    // Last before the transfer command: a restart marker holds for the next command only.
    if (DWORD error = Restart(&offset, &timeOf)) return error;
    if (DWORD error = sink.Begin(offset)) return error;
    if (tls_)
        if (DWORD error = StartDataTls(&data)) return error;  // nothing goes out yet
    QueueFileTime(&timeOf);
    if (DWORD error = control_->Send(command)) return error;
    if (DWORD error = TakeFileTime()) return error;
    Reply& reply = transfer->reply;
    if (DWORD error = control_->ReadReply(&reply)) return error;
    if (tls_ && reply.code < 200)
        if (DWORD error = DataHandshake(data, &reply)) return error;
    transfer->finalRead = IsTransferComplete(reply.code);
    if (reply.code >= 200 && !transfer->finalRead) {
        if (refusal != nullptr) *refusal = reply.code;
        return Refused(reply);
    }
    return 0;
}

DWORD Connection::FinishTransfer(DataTransfer& transfer) {
    transfer.data.Close();
    return transfer.finalRead ? 0 : ReadTransferEnd();
}

DWORD Connection::ReadTransferEnd() {
    Reply reply;
    if (DWORD error = control_->ReadFinalReply(&reply)) return error;
    if (!passiveBeforeFinal_ || IsTransferComplete(reply.code) || reply.code == 421)
        return IsTransferComplete(reply.code) ? 0 : Refused(reply);
    // Not the transfer's end: the passive reply came first, or one of the
    // two commands was refused. The next reply tells which.
    Reply next;
    if (DWORD error = control_->ReadFinalReply(&next)) return error;
    passiveAhead_ = passiveBeforeFinal_ = false;
    if (IsPassiveReply(next.code) && !IsPassiveReply(reply.code)) {
        passiveReply_ = std::move(next);  // in order: the transfer failed
        return Refused(reply);
    }
    // A server that misreads a command sent before the final reply gets
    // each one after it from now on.
    passiveAtEndOfData_ = false;
    if (IsPassiveReply(reply.code)) {
        passiveReply_ = std::move(reply);
        return IsTransferComplete(next.code) ? 0 : Refused(next);
    }
    // The passive command was refused, or both were: it is asked again.
    return IsTransferComplete(next.code) ? 0 : Refused(reply);
}

DWORD Connection::ListWith(std::string_view command, std::string_view folder,
                           ListingRecords* records, int* refusal) {
    std::string line(command);
    if (!folder.empty()) line.append(" ").append(folder);
    *records = ListingRecords(command == "MLSD");  // parsed in the form of the command sent
    ListingSink sink(records);
    DataTransfer transfer;
    if (DWORD error = BeginTransfer(line, sink, 0, refusal, &transfer)) return error;
    listing_ = std::move(transfer);
    return ReadListing(records);
}

DWORD Connection::List(std::string_view folder, ListingRecords* records, std::uint64_t* serial) {
    failedReply_.clear();
    AbandonListing();
    *serial = ++listingSerial_;
    if (!IsSafeArgument(folder)) return ERROR_INVALID_PARAMETER;
    if (DWORD unusable = Unusable()) return unusable;
    DWORD error;
    try {
        error = ListSteps(folder, records);
    } catch (const std::bad_alloc&) {
        listing_.reset();
        statListing_.reset();
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    // A listing still open settles when it ends.
    return ListingOpen() ? error : Settle(error);
}

DWORD Connection::ListSteps(std::string_view folder, ListingRecords* records) {
    // "STAT" alone is the server's status, not the current folder's listing.
    if (!mlsd_ && !folder.empty() && statLists_ != StatLists::Never) {
        bool listed = false;
        DWORD error = ListWithStat(folder, records, &listed);
        if (error != 0 || listed) return error;
    }
    if (!mlsd_) return ListWith("LIST", folder, records, nullptr);
    int refusal = 0;
    DWORD error = ListWith("MLSD", folder, records, &refusal);
    if (!IsPermanentNegative(refusal)) return error;
    // Offered in FEAT, then refused: this server lists with LIST.
    mlsd_ = false;
    failedReply_.clear();
    return ListWith("LIST", folder, records, nullptr);
}

DWORD Connection::ListWithStat(std::string_view folder, ListingRecords* records, bool* listed) {
    // A passive reply due comes before STAT's; it is kept for the next transfer.
    if (DWORD error = TakePassiveAhead()) return error;
    if (DWORD error = control_->Send(std::string("STAT ").append(folder))) return error;
    std::string_view line;
    if (DWORD error = control_->ReadReplyLine(&line, nullptr)) return error;
    ReplyLine first;
    if (!ParseReplyLine(line, &first)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (first.code == 421) return Explain(line, ERROR_INTERNET_CONNECTION_RESET);
    if (first.last || first.code < 211 || first.code > 213) {
        // No listing: a refusal, or a status in its place.
        if (IsPermanentNegative(first.code) || statLists_ == StatLists::Unproven)
            statLists_ = StatLists::Never;
        if (first.last) return 0;
        statListing_ = StatListing{first.code};
        return SkipStatReply();
    }
    *records = ListingRecords(false);
    statListing_ = StatListing{first.code};
    if (statLists_ == StatLists::Unproven) {
        bool empty = false;
        if (DWORD error = ProveStatListing(records, &empty)) return error;
        // An empty reply (a missing folder, perhaps) proves nothing either way.
        if (empty) return 0;
        if (!statListing_ || !Proven(*statListing_)) {
            statLists_ = StatLists::Never;
            return statListing_ ? SkipStatReply() : 0;
        }
        statLists_ = StatLists::Proven;
    }
    bool listsItself = true;
    if (DWORD error = ReadStatListing(records, &listsItself)) return error;
    // Neither an entry nor the folder's own: perhaps a folder that is
    // missing, of which LIST may say more.
    *listed = records->KeptAny() || listsItself;
    return 0;
}

DWORD Connection::ProveStatListing(ListingRecords* records, bool* empty) {
    *empty = false;
    for (int lines = 0; lines < kStatProofLines && !Proven(*statListing_); ++lines) {
        std::string_view line;
        bool ended = false;
        DWORD error = ReadStatLine(&line, &ended);
        if (error != 0 || ended) {
            *empty = ended && lines == 0;
            statListing_.reset();
            return error;
        }
        TakeStatLine(line, records);
    }
    return 0;
}

void Connection::TakeStatLine(std::string_view line, ListingRecords* records) {
    OwnEntry own = records->TakeStatLine(line);
    if (own == OwnEntry::Current) statListing_->listsItself = true;
    if (own == OwnEntry::Parent) statListing_->listsParent = true;
}

DWORD Connection::ReadStatLine(std::string_view* line, bool* ended, std::size_t* bytes) {
    if (DWORD error = control_->ReadReplyLine(line, bytes)) return error;
    *ended = EndsMultiLineReply(*line, statListing_->code);
    return 0;
}

DWORD Connection::SkipStatReply() {
    std::size_t skipped = 0;
    bool ended = false;
    DWORD error = 0;
    while (error == 0 && !ended && skipped < kMostDrained) {
        std::string_view line;
        std::size_t bytes = 0;
        error = ReadStatLine(&line, &ended, &bytes);
        skipped += bytes;
    }
    statListing_.reset();
    if (error == 0 && !ended) error = ERROR_INTERNET_CONNECTION_ABORTED;
    if (error != 0) broken_ = true;
    return error;
}

DWORD Connection::ListMore(std::uint64_t serial, ListingRecords* records) {
    if (serial != listingSerial_ || !ListingOpen()) return ERROR_INTERNET_CONNECTION_ABORTED;
    DWORD error;
    try {
        error = ReadListing(records);
    } catch (const std::bad_alloc&) {
        listing_.reset();
        statListing_.reset();
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return ListingOpen() ? error : Settle(error);
}

DWORD Connection::ReadListing(ListingRecords* records) {
    return statListing_ ? ReadStatListing(records, nullptr) : ReadDataListing(records);
}

DWORD Connection::ReadStatListing(ListingRecords* records, bool* listsItself) {
    DWORD error = 0;
    bool ended = false;
    while (!records->HasEntries() && !records->Full()) {
        std::string_view line;
        if ((error = ReadStatLine(&line, &ended)) != 0 || ended) break;
        TakeStatLine(line, records);
    }
    if (listsItself != nullptr) *listsItself = statListing_->listsItself;
    if (ended) error = ConfirmStatEnd();
    if (ended && error == 0) records->Finish();
    if (records->Full()) {
        // Cut at its bound, as a LIST listing is: the rest of the reply is
        // never read, so the connection takes no more commands.
        broken_ = true;
        error = 0;
    }
    if (error != 0 || ended || records->Full()) statListing_.reset();
    return error;
}

DWORD Connection::ConfirmStatEnd() {
    passiveReply_.reset();
    if (DWORD error = SendPassiveAhead()) return error;
    if (DWORD error = TakePassiveAhead()) return error;
    const int code = passiveReply_->code;
    // Nothing else was asked: more input means the reply read was not the answer.
    const bool passive = code == 227 || code == 229 || code >= 400;
    if (passive && !control_->HasBufferedInput()) return 0;
    // Lines of the STAT reply came first: the listing went on past its seeming end.
    passiveReply_.reset();
    return ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

DWORD Connection::ReadDataListing(ListingRecords* records) {
    ListingSink sink(records);
    DWORD error = 0;
    bool ended = false;
    while (error == 0 && !ended && !records->HasEntries() && !records->Full())
        error = ReceiveData(*listing_, sink, /*oneReceive=*/true, &ended);
    if (records->Full()) {
        // Cut at its bound: handed out as far as it was read; the transfer
        // is left unfinished, so the connection takes no more commands.
        listing_.reset();
        broken_ = true;
        return 0;
    }
    if (error == 0 && ended) {
        records->Finish();
        error = FinishTransfer(*listing_);
    }
    if (error != 0 || ended) listing_.reset();
    return error;
}

void Connection::EndListing(std::uint64_t serial) {
    if (serial == listingSerial_) AbandonListing();
}

void Connection::AbandonListing() {
    if (statListing_) {
        // The same for a STAT listing: its end read, within the same bytes.
        try {
            if (SkipStatReply() == 0) Settle(0);
        } catch (const std::bad_alloc&) {
            statListing_.reset();
            broken_ = true;
        }
        return;
    }
    if (!listing_) return;
    // Most listings left early have arrived whole already: their end is read
    // and the connection stays in step.
    DrainSink sink;
    DWORD error = 0;
    bool ended = false;
    try {
        while (error == 0 && !ended && sink.drained < kMostDrained)
            error = ReceiveData(*listing_, sink, /*oneReceive=*/true, &ended);
        if (error == 0 && ended) error = FinishTransfer(*listing_);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    listing_.reset();
    if (error == 0 && ended)
        Settle(0);
    else
        broken_ = true;
}

DWORD Connection::Fetch(std::string_view path, DataSink& sink, std::uint64_t offset,
                        std::optional<CivilTime>* time) {
    failedReply_.clear();
    if (time != nullptr) time->reset();
    if (!IsSafeArgument(path)) return ERROR_INVALID_PARAMETER;
    DWORD error = Transfer(std::string("RETR ").append(path), sink, offset, nullptr,
                           TimeToAsk(path, time));
    if (error == 0 && time != nullptr) *time = fileTime_;
    return error;
}

DWORD Connection::FetchRange(std::string_view path, DataSink& sink, std::uint64_t offset,
                             std::uint64_t length, bool last, std::uint64_t* received,
                             std::optional<CivilTime>* time) {
    failedReply_.clear();
    *received = 0;
    if (time != nullptr) time->reset();
    if (!IsSafeArgument(path)) return ERROR_INVALID_PARAMETER;
    AbandonListing();
    if (DWORD unusable = Unusable()) return unusable;
    // Without REST STREAM nothing says where REST would restart.
    if (!features_.restStream) return ERROR_FTPMAN_RESTART_REFUSED;
    DWORD error;
    try {
        error = FetchRangeSteps(std::string("RETR ").append(path), sink, offset, length, last,
                                received, TimeToAsk(path, time));
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    error = Settle(error);
    if (error == 0 && time != nullptr) *time = fileTime_;
    return error;
}

DWORD Connection::FetchRangeSteps(std::string_view command, DataSink& sink, std::uint64_t offset,
                                  std::uint64_t length, bool last, std::uint64_t* received,
                                  std::string_view timeOf) {
    RangeSink range(sink, offset, length, last);
    DataTransfer transfer;
    bool ended = false;
    DWORD error = BeginTransfer(command, range, offset, nullptr, &transfer, timeOf);
    if (error == 0) error = ReceiveData(transfer, range, /*oneReceive=*/false, &ended);
    *received = range.received;
    if (error == RangeSink::kRangeIn) {
        error = CutTransfer(transfer);
        // The range is in whether or not the server's word on the cut was;
        // a connection that did not hear it says so at the next call: as
        // dropped when the server dropped it, else as out of step.
        if (error == ERROR_INTERNET_CONNECTION_RESET)
            dropped_ = true;
        else if (error != 0)
            broken_ = true;
        error = 0;
        return range.over ? DWORD(ERROR_FTPMAN_RANGE_TOO_LONG) : error;
    }
    if (error == 0) error = FinishTransfer(transfer);
    return error;
}

DWORD Connection::CutTransfer(DataTransfer& transfer) {
    // Closed with data unread, the connection is reset: the server stops at once.
    transfer.data.Close();
    if (transfer.finalRead) return 0;
    Reply reply;
    if (DWORD error = control_->ReadFinalReply(&reply)) return error;
    return reply.code == 421 ? DWORD(ERROR_INTERNET_CONNECTION_RESET) : 0;
}

DWORD Connection::Query(std::string_view command, Reply* reply) {
    if (DWORD error = control_->Command(command, reply)) return error;
    return reply->code == 421 ? DWORD(ERROR_INTERNET_CONNECTION_RESET) : 0;
}

DWORD Connection::QueryFile(std::string_view path, RemoteFacts* facts, bool withTime) {
    *facts = RemoteFacts{};
    AbandonListing();
    if (DWORD unusable = Unusable()) return unusable;
    if (!IsSafeArgument(path)) return ERROR_INVALID_PARAMETER;
    DWORD error = 0;
    try {
        error = QueryFileSteps(path, facts, withTime);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    // Each query reads its whole reply: only a failure leaves the replies out of step.
    if (error != 0) broken_ = true;
    return error;
}

DWORD Connection::QueryFileSteps(std::string_view path, RemoteFacts* facts, bool withTime) {
    if (DWORD error = TakePassiveAhead()) return error;
    Reply reply;
    if (features_.size) {
        if (DWORD error = Query(std::string("SIZE ").append(path), &reply)) return error;
        std::uint64_t size;
        if (reply.code == 213 && ParseSizeReply(reply.text, &size)) facts->size = size;
    }
    if (withTime && features_.mdtm) {
        if (DWORD error = Query(std::string("MDTM ").append(path), &reply)) return error;
        CivilTime time;
        if (reply.code == 213 && ParseMdtmReply(reply.text, &time)) facts->time = time;
    }
    return 0;
}

}  // namespace ftp
