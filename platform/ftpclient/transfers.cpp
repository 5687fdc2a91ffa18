// The transfers of a connection: the data connection, a file whole, resumed
// or in a range, and what the server says of a file.
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <new>

#include "platform/ftpclient/connection.h"
#include "platform/internet.h"
#include "platform/portable/ftp_parse.h"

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
// After a data connection reset, how long the control connection may take
// to show that the server had sent everything (226) first.
constexpr DWORD kEndAfterResetMilliseconds = 2000;

bool IsTransferComplete(int code) { return code == 226 || code == 250; }

void SetPort(sockaddr_storage* address, std::uint16_t port) {
    if (address->ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
}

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

}  // namespace

DWORD Connection::AskPassive(std::string_view command, Expect expect, std::string_view changeInto,
                             Reply* reply) {
    if (changeInto.empty()) return Exchange(command, reply, expect);
    folder_.clear();
    conversation_->AskWithNext(std::string("CWD ").append(changeInto), kFolderChanged);
    if (DWORD error = conversation_->Ask(command, expect)) return error;
    // The passive reply is read whatever CWD got, so that the conversation
    // stays in step; after a refusal its listener goes unused.
    Reply changed;
    DWORD error = conversation_->Answer(&changed);
    if (error == 0) error = conversation_->Answer(reply);
    if (error == ERROR_INTERNET_CONNECTION_RESET && (changed.code == 421 || reply->code == 421))
        return Refused(changed.code == 421 ? changed : *reply);
    if (error != 0) return error;
    // A folder that is missing, or a file: named by the server's words.
    if (changed.code >= 300) return Refused(changed);
    folder_ = changeInto;
    return 0;
}

DWORD Connection::OpenData(Socket* data, std::string_view changeInto) {
    Reply reply;
    std::uint16_t port = 0;
    if (!pasvOnly_) {
        if (DWORD error = AskPassive("EPSV", Expect::Code(229), changeInto, &reply)) return error;
        changeInto = {};
        if (reply.code == 229) {
            if (!ParseEpsvReply(reply.text, &port)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        } else {
            pasvOnly_ = true;
        }
    }
    if (pasvOnly_) {
        if (DWORD error = AskPassive("PASV", Expect::Code(227), changeInto, &reply)) return error;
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

DWORD Connection::StartDataTls(Socket* data) {
    SSL_SESSION* session = Control().TlsSession();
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
        bool controlReady = Control().HasBufferedInput();
        if (!controlReady)
            if (DWORD error = WaitTlsOrReadable(data, wait, Control().Connection().Fd(),
                                                Interruption(),
                                                session_->timeouts.dataReceive.load(),
                                                &controlReady))
                return error;
        if (controlReady) {
            if (DWORD error = conversation_->Answer(reply)) return error;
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
    // A reset after the server said it sent everything is an end: the data
    // is judged by what came (a file by its size, a listing by that 226).
    auto endedByReset = [&](DWORD error) -> DWORD {
        if (error != ERROR_INTERNET_CONNECTION_RESET || data.Tls() || refused) return error;
        if (!*finalRead) {
            bool arrived = false;
            if (Control().AwaitInput(kEndAfterResetMilliseconds, &arrived) != 0 || !arrived)
                return error;
            if (DWORD replyError = conversation_->Answer(reply)) return replyError;
            *finalRead = reply->code >= 200;
            refused = *finalRead && !IsTransferComplete(reply->code);
            if (!*finalRead || refused) return error;
        }
        data.Close();
        *ended = true;
        return 0;
    };
    for (;;) {
        std::array<bool, 2> ready = {false, false};
        if (!*finalRead && Control().HasBufferedInput()) {
            ready[1] = true;
        } else if (data.Pending()) {
            ready[0] = true;
        } else {
            std::array<int, 2> fds = {data.Fd(), *finalRead ? -1 : Control().Connection().Fd()};
            if (DWORD error = WaitReadable(fds, Interruption(), wait(), &ready))
                return failed(error);
        }
        if (ready[1]) {
            // A reply while the data still flows: a failure, or the end come early.
            if (DWORD error = conversation_->Answer(reply)) return error;
            if (reply->code < 200) continue;
            refused = !IsTransferComplete(reply->code);
            *finalRead = true;
            continue;
        }
        // A listing is never held back: the bound is on the files' bytes.
        platform::RateLimit* rate = oneReceive ? nullptr : login_.rate.get();
        const size_t chunk = oneReceive ? kListingChunk : rate ? rate->Chunk(kDataChunk) : kDataChunk;
        size_t received = 0;
        if (DWORD error =
                ReceiveSome(data, dataBuffer_.get(), chunk, Interruption(), wait(), &received))
            return endedByReset(failed(error));
        if (received == 0) {
            // Our close_notify answers the server's at once: a server may
            // wait for it before its final reply.
            data.Close();
            *ended = true;
            return refused ? Refused(*reply) : 0;
        }
        if (DWORD error = sink.Take(std::string_view(dataBuffer_.get(), received))) return error;
        if (oneReceive) return 0;
        if (rate != nullptr)
            if (DWORD error = Pause(Interruption(), rate->Spend(received))) return error;
    }
}

DWORD Connection::Restart(std::uint64_t* offset, const std::function<DWORD()>& before) {
    if (*offset == 0) return 0;
    if (!features_.restStream) {
        *offset = 0;
        return 0;
    }
    Reply reply;
    if (DWORD error = conversation_->Ask("REST " + std::to_string(*offset), Expect::Code(350)))
        return error;
    if (DWORD error = before()) return error;
    if (DWORD error = conversation_->Answer(&reply)) return error;
    if (reply.code != 350) *offset = 0;  // 502, 504, ...: the whole file instead
    return 0;
}

bool Connection::WantsTime(const std::optional<CivilTime>* time) const {
    return time != nullptr && mdtm_ != TimeQuery::Refused;
}

void Connection::TakeFileTime(const Reply& reply) {
    CivilTime time;
    if (reply.code == 213 && ParseMdtmReply(reply.text, &time)) {
        fileTime_ = time;
        mdtm_ = TimeQuery::Offered;
    } else if (mdtm_ == TimeQuery::Untried) {
        mdtm_ = TimeQuery::Refused;
    }
}

DWORD Connection::Transfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                           std::string_view timeOf, std::string_view hashOf, ServerHash* hash) {
    AbandonListing();
    if (DWORD unusable = Unusable()) return unusable;
    DWORD error;
    try {
        DataTransfer transfer;
        bool ended = false;
        error = hash != nullptr ? SelectHash() : 0;
        if (hashAlgorithm_.empty()) hash = nullptr;  // OPTS HASH refused, nothing to fall back on
        if (error == 0) error = BeginTransfer(command, sink, offset, nullptr, &transfer, timeOf);
        if (error == 0) error = ReceiveData(transfer, sink, /*oneReceive=*/false, &ended);
        // Asked while the server's final reply is on its way: the two come
        // back together, and the hash costs no round trip of its own.
        bool hashOwed = false;
        if (error == 0 && hash != nullptr && conversation_->ReadsTwo()) {
            error = conversation_->Ask(HashCommand(hashOf), Expect{200, 299, 0, false});
            hashOwed = error == 0;
        }
        if (error == 0) error = FinishTransfer(transfer);
        Reply hashReply;
        if (hashOwed && (error == 0 || error == ERROR_INTERNET_EXTENDED_ERROR)) {
            // Read even after a refusal of the transfer: the replies stay in step.
            if (DWORD hashError = conversation_->Answer(&hashReply)) error = hashError;
        } else if (error == 0 && hash != nullptr) {
            error = Exchange(HashCommand(hashOf), &hashReply, Expect{200, 299, 0, false});
        }
        if (error == 0 && hash != nullptr) TakeHash(hashReply, hash);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    return Settle(error);
}

DWORD Connection::SelectHash() {
    if (hashSelected_) return 0;
    hashSelected_ = true;
    Reply reply;
    if (DWORD error = Exchange("OPTS HASH " + hashAlgorithm_, &reply, Expect::Code(200)))
        return error;
    // Refused: the current one, where this client can compute it.
    if (reply.code != 200) {
        hashAlgorithm_ = StrongestHash(hashCurrent_);
        if (hashAlgorithm_.empty()) hashCommand_.clear();
    }
    return 0;
}

std::string Connection::HashCommand(std::string_view path) const {
    return std::string(hashCommand_).append(" ").append(path);
}

void Connection::TakeHash(const Reply& reply, ServerHash* hash) const {
    const bool told = reply.code < 400 && (hashCommand_ == "HASH"
                                               ? ParseHashReply(reply.text, hashAlgorithm_, &hash->told)
                                               : ParseOneHashReply(reply.text, hashAlgorithm_,
                                                                   &hash->told));
    if (told) return;
    const std::string_view last = LastReplyLine(reply.text);
    hash->told = ToldHash{};
    hash->refusal = reply.code >= 400 ? std::string(last)
                                      : "no " + hashAlgorithm_ + " hash in the reply: " +
                                            std::string(last);
}

DWORD Connection::HashFile(std::string_view path, ServerHash* hash) {
    *hash = ServerHash{};
    failedReply_.clear();
    if (!IsSafeArgument(path)) return ERROR_INVALID_PARAMETER;
    AbandonListing();
    if (DWORD unusable = Unusable()) return unusable;
    if (hashAlgorithm_.empty()) return 0;
    DWORD error;
    try {
        Reply reply;
        error = SelectHash();
        if (error == 0 && !hashAlgorithm_.empty())
            error = Exchange(HashCommand(path), &reply, Expect{200, 299, 0, false});
        if (error == 0 && !hashAlgorithm_.empty()) TakeHash(reply, hash);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error != 0) conversation_->LoseStep();
    return error;
}

DWORD Connection::Settle(DWORD error) {
    // After a clean refusal the replies are still in step; after anything
    // else a late reply could be taken for the answer to the next command.
    if (error != 0 && error != ERROR_INTERNET_EXTENDED_ERROR &&
        error != ERROR_INTERNET_CANNOT_CONNECT && error != ERROR_FTPMAN_RESTART_REFUSED &&
        error != ERROR_FTPMAN_RANGE_TOO_LONG)
        conversation_->LoseStep();
    return error;
}

DWORD Connection::BeginTransfer(std::string_view command, DataSink& sink, std::uint64_t offset,
                                int* refusal, DataTransfer* transfer, std::string_view timeOf,
                                std::string_view changeInto) {
    fileTime_.reset();
    Socket& data = transfer->data;
    // The file's time: beside the transfer's command where the server reads
    // two at once, else a round trip of its own before it.
    const bool timeBeside = !timeOf.empty() && conversation_->ReadsTwo();
    if (!timeOf.empty() && !timeBeside) {
        Reply time;
        if (DWORD error = Exchange(std::string("MDTM ").append(timeOf), &time, Expect::Code(213)))
            return error;
        TakeFileTime(time);
    }
    if (DWORD error = OpenData(&data, changeInto)) return error;
    // MDTM goes with the first command after the passive one: a restart
    // marker holds for the next command only, so nothing comes between
    // REST and RETR.
    bool timeAsked = false, timeOwed = false;
    auto askTime = [&] {
        if (!timeBeside || timeAsked) return;
        conversation_->AskWithNext(std::string("MDTM ").append(timeOf), Expect::Code(213));
        timeAsked = timeOwed = true;
    };
    auto takeTime = [&]() -> DWORD {
        if (!timeOwed) return 0;
        timeOwed = false;
        Reply time;
        if (DWORD error = conversation_->Answer(&time)) return error;
        TakeFileTime(time);
        return 0;
    };
    if (offset != 0 && features_.restStream) askTime();
    if (DWORD error = Restart(&offset, takeTime)) return error;
    if (DWORD error = sink.Begin(offset)) return error;
    if (tls_)
        if (DWORD error = StartDataTls(&data)) return error;  // nothing goes out yet
    askTime();
    if (DWORD error = conversation_->Ask(command, Expect::Transfer())) return error;
    if (DWORD error = takeTime()) return error;
    Reply& reply = transfer->reply;
    if (DWORD error = conversation_->Answer(&reply)) return error;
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
    if (transfer.finalRead) return 0;
    Reply reply;
    if (DWORD error = conversation_->Answer(&reply)) return error;
    return IsTransferComplete(reply.code) ? 0 : Refused(reply);
}

DWORD Connection::Fetch(std::string_view path, DataSink& sink, std::uint64_t offset,
                        std::optional<CivilTime>* time, ServerHash* hash) {
    failedReply_.clear();
    if (time != nullptr) time->reset();
    if (hash != nullptr) *hash = ServerHash{};
    if (!IsSafeArgument(path)) return ERROR_INVALID_PARAMETER;
    DWORD error = Transfer(std::string("RETR ").append(path), sink, offset,
                           WantsTime(time) ? path : std::string_view(), path,
                           hashAlgorithm_.empty() ? nullptr : hash);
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
                                received, WantsTime(time) ? path : std::string_view());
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
        // The range is in whether or not the server's word on the cut was;
        // a connection that did not hear it is out of step, and the next
        // call says so before anything goes out.
        (void)CutTransfer(transfer);
        return range.over ? DWORD(ERROR_FTPMAN_RANGE_TOO_LONG) : 0;
    }
    if (error == 0) error = FinishTransfer(transfer);
    return error;
}

DWORD Connection::CutTransfer(DataTransfer& transfer) {
    // Reset, not closed: an empty receive buffer would make a close an
    // orderly end, which a relay passes on as a half-close while the
    // server sends the rest of the file.
    transfer.data.Reset();
    if (transfer.finalRead) return 0;
    Reply reply;
    return conversation_->AnswerCut(&reply);
}

DWORD Connection::QueryFile(std::string_view path, RemoteFacts* facts, bool withTime) {
    *facts = RemoteFacts{};
    AbandonListing();
    if (DWORD unusable = Unusable()) return unusable;
    if (!IsSafeArgument(path)) return ERROR_INVALID_PARAMETER;
    const bool size = features_.size;
    const bool time = withTime && mdtm_ != TimeQuery::Refused;
    DWORD error = 0;
    try {
        Reply sizeReply, timeReply;
        const std::string sizeCommand = std::string("SIZE ").append(path);
        const std::string timeCommand = std::string("MDTM ").append(path);
        if (size && time && conversation_->ReadsTwo()) {
            // In one write: the server has shown it reads both.
            conversation_->AskWithNext(sizeCommand, Expect::Code(213));
            error = conversation_->Ask(timeCommand, Expect::Code(213));
            if (error == 0) error = conversation_->Answer(&sizeReply);
            if (error == 0) error = conversation_->Answer(&timeReply);
        } else {
            if (size) error = Exchange(sizeCommand, &sizeReply, Expect::Code(213));
            if (error == 0 && time) error = Exchange(timeCommand, &timeReply, Expect::Code(213));
        }
        std::uint64_t bytes;
        if (error == 0 && sizeReply.code == 213 && ParseSizeReply(sizeReply.text, &bytes))
            facts->size = bytes;
        if (error == 0 && time) {
            fileTime_.reset();
            TakeFileTime(timeReply);
            facts->time = fileTime_;
        }
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    // Each query reads its whole reply: only a failure leaves the replies out of step.
    if (error != 0) conversation_->LoseStep();
    return error;
}

DWORD Connection::Delete(std::string_view path) {
    AbandonListing();
    if (DWORD unusable = Unusable()) return unusable;
    if (!IsSafeArgument(path)) return ERROR_INVALID_PARAMETER;
    failedReply_.clear();
    try {
        Reply reply;
        if (DWORD error = Exchange(std::string("DELE ").append(path), &reply, Expect::Code(250))) {
            conversation_->LoseStep();
            return error;
        }
        if (reply.code >= 400) return Refused(reply);
    } catch (const std::bad_alloc&) {
        conversation_->LoseStep();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

}  // namespace ftp
