/*
 * Sends FTP commands over one socket and cuts the bytes coming back into lines and replies.
 * Outgoing commands gather in queued_ until Send writes them together with its own; incoming bytes
 * gather in buffer_, which ReadLine alone consumes. A reply does not name the command it answers,
 * so the caller must read the final replies in the order the commands went out.
 */
#include "platform/ftpclient/control.h"
#include "platform/sysutil/sysutil.h"

#include <poll.h>

#include <new>

#include "platform/internet.h"
#include "platform/portable/ftp_parse.h"
#include "platform/portable/netrc.h"

namespace ftp {
namespace {

// Bounds the text ReadReply collects. ReadReplyLine keeps no earlier lines, so a reply read
// through it has no such limit.
constexpr size_t kMaxReplyBytes = 256 * 1024;
constexpr size_t kReceiveChunk = 4096;

}  // namespace

bool IsSafeArgument(std::string_view argument) {
    // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would end
    // before it.
    return argument.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

DWORD ErrorFromReply(int code) {
    // Tested before the general case, since 421 is also at least 400. So 550 gives the extended
    // error, while an unexpected 331 falls through to the invalid response.
    if (code == 421) return ERROR_INTERNET_CONNECTION_RESET;  // the server is closing
    if (code >= 400) return ERROR_INTERNET_EXTENDED_ERROR;
    return ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

void ControlChannel::Queue(std::string_view command) { queued_.append(command).append("\r\n"); }

DWORD ControlChannel::Send(std::string_view command) {
    std::string line;
    // The swap empties the queue before the write, so commands of a failed Send are not repeated
    // by the next one.
    line.swap(queued_);
    // Reserving the full length first keeps the appends from reallocating, which would leave a
    // copy of a password in freed memory that WipeText cannot reach.
    line.reserve(line.size() + command.size() + 2);
    line.append(command).append("\r\n");
    DWORD error = SendAll(socket_, line, interrupt_, timeouts_.controlSend.load());
    if (error == 0 && trace_.trace) {
        // The commands queued before this one went out first, in the same write.
        std::string_view sent(line);
        for (size_t end; (end = sent.find("\r\n")) != std::string_view::npos;
             sent.remove_prefix(end + 2))
            trace_.trace->Sent(trace_.connection, sent.substr(0, end));
    }
    WipeText(line);
    return error;
}

void ControlChannel::TraceReceived(std::string_view line) const {
    const std::string_view hidden = hidden_.text;
    if (hidden.empty() || line.find(hidden) == std::string_view::npos) {
        trace_.trace->Received(trace_.connection, line);
        return;
    }
    SecretText shown;
    try {
        shown.text.assign(line);
    } catch (const std::bad_alloc&) {
        return;  // never the line as it came
    }
    for (size_t at = shown.text.find(hidden); at != std::string::npos;
         at = shown.text.find(hidden, at))
        shown.text.replace(at, hidden.size(), "****");
    trace_.trace->Received(trace_.connection, shown.text);
}

DWORD ControlChannel::StartTls(const TlsContext& context, std::string* detail) {
    // Bytes that came in clear after the 234 would be read as if they had
    // come through the TLS.
    if (HasBufferedInput()) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (DWORD error = socket_.StartTls(context, nullptr, detail)) return error;
    return Handshake(socket_, interrupt_, timeouts_.controlReceive.load(), detail);
}

// Returns a view into buffer_, which the next read may move or erase. After a time-out the partial
// line stays buffered, and the next call scans it again from start_.
DWORD ControlChannel::ReadLine(std::string_view* line, bool skipOverLong, size_t* bytes) {
    size_t scanned = start_;
    size_t dropped = 0;
    bool dropping = false;  // the line is past kMaxLineBytes: its bytes go as they come
    for (;;) {
        size_t end = buffer_.find('\n', scanned);
        if (end != std::string::npos) {
            if (dropping || end - start_ > kMaxLineBytes) {
                if (!skipOverLong) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
                *line = std::string_view();
            } else {
                *line = std::string_view(buffer_).substr(start_, end - start_);
                if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
            }
            // Counts the dropped bytes too: with 70000 dropped earlier and the line feed at index
            // 99 of a fresh buffer, the line took 70100.
            if (bytes != nullptr) *bytes = dropped + end + 1 - start_;
            start_ = end + 1;
            return 0;
        }
        if (buffer_.size() - start_ > kMaxLineBytes) {
            if (!skipOverLong) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
            dropping = true;
            dropped += buffer_.size() - start_;
            start_ = buffer_.size();
        }
        buffer_.erase(0, start_);
        start_ = 0;
        // Only the new chunk is searched in the next round; what came before holds no line feed.
        scanned = buffer_.size();
        buffer_.resize(scanned + kReceiveChunk);
        size_t received = 0;
        DWORD error = ReceiveSome(socket_, &buffer_[scanned], kReceiveChunk, interrupt_,
                                  timeouts_.controlReceive.load(), &received);
        buffer_.resize(scanned + received);
        if (error) return error;
        if (received == 0) return ERROR_INTERNET_CONNECTION_RESET;  // the server hung up
    }
}

DWORD ControlChannel::ReadReplyLine(std::string_view* line, size_t* bytes) {
    DWORD error = ReadLine(line, true, bytes);
    if (error == 0 && trace_.trace) TraceReceived(*line);
    return error;
}

DWORD ControlChannel::ReadReply(Reply* reply) {
    std::string_view line;
    if (DWORD error = ReadLine(&line)) return error;
    if (trace_.trace) TraceReceived(line);
    ReplyLine first;
    if (!ParseReplyLine(line, &first)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    reply->code = first.code;
    reply->text.assign(line).append("\n");
    bool done = first.last;
    while (!done) {
        if (DWORD error = ReadLine(&line)) return error;
        if (trace_.trace) TraceReceived(line);
        // Checked before the append, so the text stays within the limit plus one line feed.
        if (reply->text.size() + line.size() > kMaxReplyBytes)
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        reply->text.append(line).append("\n");
        // Compared with the first line's code, because inner lines may themselves begin with
        // digits.
        done = EndsMultiLineReply(line, first.code);
    }
    return 0;
}

DWORD ControlChannel::ReadFinalReply(Reply* reply) {
    do {
        // Each round overwrites `reply`: after 150 and then 226, the caller sees only the 226.
        if (DWORD error = ReadReply(reply)) return error;
    } while (reply->code < 200);
    return 0;
}

DWORD ControlChannel::Command(std::string_view command, Reply* reply) {
    if (DWORD error = Send(command)) return error;
    return ReadFinalReply(reply);
}

DWORD ControlChannel::AwaitInput(DWORD milliseconds, bool* arrived) {
    *arrived = HasBufferedInput();
    // Bytes already taken off the socket would not wake a poll, so they are looked for first.
    if (*arrived) return 0;
    std::array<bool, 2> ready = {false, false};
    DWORD error = WaitReadable({socket_.Fd(), -1}, interrupt_, milliseconds, &ready);
    if (error == ERROR_INTERNET_TIMEOUT) return 0;
    *arrived = ready[0];
    return error;
}

bool ControlChannel::HasInput() const {
    if (HasBufferedInput()) return true;
    pollfd waiting = {socket_.Fd(), POLLIN, 0};
    return sysutil::PollUntil(&waiting, 1, std::chrono::steady_clock::now()) > 0;
}

}  // namespace ftp
