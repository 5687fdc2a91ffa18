#include "platform/ftpclient/control.h"
#include "platform/sysutil/sysutil.h"

#include <poll.h>

#include "platform/internet.h"
#include "platform/portable/ftp_parse.h"
#include "platform/portable/netrc.h"

namespace ftp {
namespace {

constexpr size_t kMaxReplyBytes = 256 * 1024;
constexpr size_t kReceiveChunk = 4096;

}  // namespace

DWORD ErrorFromReply(int code) {
    if (code == 421) return ERROR_INTERNET_CONNECTION_RESET;  // the server is closing
    if (code >= 400) return ERROR_INTERNET_EXTENDED_ERROR;
    return ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

DWORD ControlChannel::Send(std::string_view command) {
    std::string line;
    line.reserve(command.size() + 2);
    line.append(command).append("\r\n");
    DWORD error = SendAll(socket_, line, interrupt_, timeouts_.controlSend.load());
    WipeText(line);
    return error;
}

DWORD ControlChannel::StartTls(const TlsContext& context, std::string* detail) {
    // Bytes that came in clear after the 234 would be read as if they had
    // come through the TLS.
    if (HasBufferedInput()) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (DWORD error = socket_.StartTls(context, nullptr, detail)) return error;
    return Handshake(socket_, interrupt_, timeouts_.controlReceive.load(), detail);
}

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
    return ReadLine(line, true, bytes);
}

DWORD ControlChannel::ReadReply(Reply* reply) {
    std::string_view line;
    if (DWORD error = ReadLine(&line)) return error;
    ReplyLine first;
    if (!ParseReplyLine(line, &first)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    reply->code = first.code;
    reply->text.assign(line).append("\n");
    bool done = first.last;
    while (!done) {
        if (DWORD error = ReadLine(&line)) return error;
        if (reply->text.size() + line.size() > kMaxReplyBytes)
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        reply->text.append(line).append("\n");
        done = EndsMultiLineReply(line, first.code);
    }
    return 0;
}

DWORD ControlChannel::ReadFinalReply(Reply* reply) {
    do {
        if (DWORD error = ReadReply(reply)) return error;
    } while (reply->code < 200);
    return 0;
}

DWORD ControlChannel::Command(std::string_view command, Reply* reply) {
    if (DWORD error = Send(command)) return error;
    return ReadFinalReply(reply);
}

bool ControlChannel::HasInput() const {
    if (HasBufferedInput()) return true;
    pollfd waiting = {socket_.Fd(), POLLIN, 0};
    return sysutil::PollUntil(&waiting, 1, std::chrono::steady_clock::now()) > 0;
}

}  // namespace ftp
