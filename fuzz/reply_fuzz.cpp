// The bytes a server sends on the control connection, read by the client's
// own reply reader: a writer thread feeds them into one end of a socket pair
// and closes it, the reader takes complete replies until the stream ends or
// a reply is refused.
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>

#include "fuzz/harness.h"
#include "platform/internet.h"
#include "platform/ftpclient/control.h"

namespace {

void Feed(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;  // the reader gave up and closed its end
        bytes.remove_prefix(size_t(sent));
    }
    close(fd);
}

// The next line of the input as the reader must see it: up to '\n', one
// '\r' before it dropped.
std::string_view NextLine(std::string_view* input) {
    size_t end = input->find('\n');
    FUZZ_CHECK(end != std::string_view::npos);
    std::string_view line = input->substr(0, end);
    input->remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Whether `line` starts with the three digits `code` and then a space or
// nothing: written out here, apart from the reader's own parser.
bool Closes(std::string_view line, int code) {
    return line.substr(0, 3) == std::to_string(code) && (line.size() == 3 || line[3] == ' ');
}

// A reply holds the input's next lines unchanged, starts with its code and
// ends at its first line that can end it.
void CheckReply(const ftp::Reply& reply, std::string_view* input) {
    FUZZ_CHECK(reply.code >= 100 && reply.code <= 599);
    FUZZ_CHECK(!reply.text.empty() && reply.text.back() == '\n');
    std::string_view text = reply.text;
    for (bool first = true; !text.empty(); first = false) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        FUZZ_CHECK(line.size() <= ftp::kMaxLineBytes);
        FUZZ_CHECK(NextLine(input) == line);
        if (first)
            FUZZ_CHECK(line.substr(0, 3) == std::to_string(reply.code) &&
                       (line.size() == 3 || line[3] == ' ' || line[3] == '-'));
        FUZZ_CHECK(Closes(line, reply.code) == text.empty());
    }
}

// What FEAT offers is only what the reply names.
void CheckFeatures(const ftp::Reply& reply) {
    std::string lower(reply.text);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    ftp::Features features = ftp::ParseFeatures(reply.text);
    FUZZ_CHECK(!features.mlsd || lower.find("mlsd") != std::string::npos ||
               lower.find("mlst") != std::string::npos);
    FUZZ_CHECK(!features.utf8 || lower.find("utf8") != std::string::npos);
    FUZZ_CHECK(!features.restStream || (lower.find("rest") != std::string::npos &&
                                        lower.find("stream") != std::string::npos));
    FUZZ_CHECK(!features.size || lower.find("size") != std::string::npos);
    FUZZ_CHECK(!features.mdtm || lower.find("mdtm") != std::string::npos);
}

// A size or a time read from a reply is one that its single "213" line
// spells out in digits.
void CheckFacts(const ftp::Reply& reply) {
    std::string_view text = reply.text;
    std::uint64_t size;
    if (ftp::ParseSizeReply(text, &size)) {
        FUZZ_CHECK(reply.code == 213 && text.find('\n') + 1 == text.size());
        std::string_view value = text.substr(4, text.size() - 5);
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);  // CR CR LF
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (value.size() > 1 && value[0] == '0' &&
               std::isdigit(static_cast<unsigned char>(value[1])))
            value.remove_prefix(1);
        FUZZ_CHECK(value.substr(0, value.find_first_of(" \t")) == std::to_string(size));
    }
    ftp::CivilTime t;
    if (ftp::ParseMdtmReply(text, &t)) {
        FUZZ_CHECK(reply.code == 213);
        std::uint64_t ticks;
        FUZZ_CHECK(ftp::TicksFromCivil(t, &ticks));
        char digits[32];
        std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day,
                      t.hour, t.minute, t.second);
        FUZZ_CHECK(text.find(digits) != std::string_view::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::Text(data, size);
    int fds[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    std::thread writer(Feed, fds[1], input);
    DWORD error;
    {
        ftp::Timeouts timeouts;
        ftp::ControlChannel control(ftp::Socket(fds[0]), timeouts, ftp::Interrupt());
        ftp::Reply reply;
        while ((error = control.ReadReply(&reply)) == 0) {
            CheckReply(reply, &input);
            CheckFeatures(reply);
            CheckFacts(reply);
        }
    }
    writer.join();
    FUZZ_CHECK(error == ERROR_INTERNET_CONNECTION_RESET ||
               error == ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return 0;
}
