/*
 * Takes a control connection from a host text to the point where transfers can start. Open settles
 * the address, the TLS mode and the password before any socket exists, then connects, reads the
 * greeting, secures the channel if wanted, logs in, protects the data connections and asks for the
 * server's features, in that order. Each step returns 0 or an error number, and the first failure
 * ends the login. What explains a failure, the server's last reply line or the client's own words,
 * is left in failedReply_. conversation_ is filled once a TCP connection stands, and the later
 * steps talk through it.
 */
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

constexpr const char* kAnonymousPassword = "anonymous@";
// Enough of a reply line, or of a certificate's names, to say why; a hostile
// server may send 64 KiB.
constexpr size_t kMaxKeptReply = 512;

bool IsPositiveCompletion(int code) { return code >= 200 && code < 300; }

// The last line of a reply, cut to kMaxKeptReply bytes without splitting a
// UTF-8 sequence.
std::string LastLineOf(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // With the trailing line ends gone, the last one left stands before the final line:
    // "220-Hi\n220 Ready\n" gives "220 Ready".
    size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (line.size() > kMaxKeptReply) {
        // If a two-byte character begins at byte 511, line[512] is its continuation byte, so the
        // cut moves back to 511 and drops the whole character.
        size_t cut = kMaxKeptReply;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut);
    }
    return std::string(line);
}

// Owns what getaddrinfo returns, so that every way out of ConnectControl frees it; first stays
// null when the lookup fails.
struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first) freeaddrinfo(first);
    }
};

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
    // EAI_SYSTEM says only that the reason is in errno; the other codes have words of their own.
    if (rc == EAI_SYSTEM) return std::error_code(errno, std::generic_category()).message();
    return gai_strerror(rc);
}

}  // namespace

// conversation_ is empty when no TCP connection was made, and Unusable() reads through it, so it
// is tested first.
Connection::~Connection() {
    // A polite goodbye if the server can take one at once; nothing waits for
    // it. Not traced: it goes out on whichever thread lets the connection
    // go, perhaps with that thread's locks held.
    if (conversation_ && Unusable() == 0 && !conversation_->Owes())
        Control().Connection().SendNow("QUIT\r\n");
}

// A blocked call watches both wakers, so closing either the session or this connection ends its
// wait.
Interrupt Connection::Interruption() const {
    Interrupt interrupt;
    interrupt.fds = {session_->waker.Fd(), waker_.Fd()};
    return interrupt;
}

// Reads conversation_ without a test: call it only once the connection has been made.
DWORD Connection::Unusable() const {
    return conversation_->OutOfStep() || conversation_->Dropped()
               ? DWORD(ERROR_INTERNET_CONNECTION_ABORTED)
               : 0;
}

// A 421 reply, with which a server ends the session, arrives as a reset; its text goes through
// Refused so that the host learns the server's reason instead of a bare reset.
DWORD Connection::Exchange(std::string_view command, Reply* reply, Expect expect) {
    DWORD error = conversation_->Exchange(command, reply, expect);
    if (error == ERROR_INTERNET_CONNECTION_RESET && reply->code == 421) return Refused(*reply);
    return error;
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
    // The resolver takes a C string and would stop at a NUL, looking up a different name from the
    // one given, so such a host text is refused.
    if (!ParseAccountHostText(host, &user, &name, &port) || name.find('\0') != std::string::npos)
        return ERROR_INTERNET_INVALID_URL;
    TlsMode mode;
    std::string word;
    if (!ChooseTlsMode(login_.tlsMode, &mode, &word))
        return Explain("FTPMAN_TLS is '" + word + "'; it takes auto, required or off",
                       ERROR_FTPMAN_TLS_SETTING_INVALID);
    const bool account = !user.empty();
    // Refused before anything goes out: a password travels in clear text
    // only where the job itself said so, never on FTPMAN_TLS alone.
    const bool clearTextAsked = login_.clearTextAccount && login_.tlsMode == TlsOff;
    if (account && mode == TlsMode::Off && !clearTextAsked)
        return Explain("the password of " + user + "@" + name + " would go out in clear text",
                       ERROR_FTPMAN_CLEAR_TEXT_REFUSED);
    SecretText password;
    // Looked up before connecting: an account without a password fails without the server being
    // contacted.
    if (account) {
        std::string reason;
        if (DWORD error = FindAccountPassword(name, user, login_.netrcFile, &password, &reason))
            return Explain(reason, error);
    }
    if (DWORD error = ConnectControl(name, port)) return error;
    if (DWORD error = Greet()) return Unanswered(error, "sent no greeting");
    // Auto secures accounts only: an anonymous login under auto stays plain, while under required
    // it gets TLS too.
    const bool secure = mode == TlsMode::Required || (account && mode == TlsMode::Auto);
    if (secure)
        if (DWORD error = Secure(name))
            return Unanswered(error, "did not finish the TLS handshake");
    if (DWORD error = Login(user, password)) return Unanswered(error, "did not answer the login");
    if (secure)
        if (DWORD error = ProtectData()) return Unanswered(error, "did not answer PBSZ or PROT");
    return Unanswered(Negotiate(), "did not answer FEAT");
}

// A cancelled wait has no reply to quote, so the text names the server and the step it left open;
// other results, 0 included, pass unchanged. It reads peer_, so it is of use only after
// ConnectControl has succeeded.
DWORD Connection::Unanswered(DWORD error, std::string_view what) {
    if (error != ERROR_INTERNET_OPERATION_CANCELLED) return error;
    const sockaddr* peer = reinterpret_cast<const sockaddr*>(&peer_);
    return Explain(AddressAndPort(peer, peerLength_) + " " + std::string(what), error);
}

DWORD Connection::ConnectControl(std::string_view hostName, std::uint16_t port) {
    std::string name(hostName);
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted; they are tried below in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    int rc = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &addresses.first);
    if (rc == EAI_MEMORY) return ERROR_NOT_ENOUGH_MEMORY;
    if (rc != 0) return Explain(name + ": " + ResolverReason(rc), ERROR_INTERNET_NAME_NOT_RESOLVED);
    // Name resolution cannot be woken: look again whether we were closed meanwhile.
    if (Closed() || session_->Closed()) return ERROR_INTERNET_OPERATION_CANCELLED;
    // Stands as the result when no address could be tried at all; why is then empty too.
    DWORD error = ERROR_INTERNET_CANNOT_CONNECT;
    std::string why;  // each address tried, and the system's reason
    for (addrinfo* a = addresses.first; a != nullptr; a = a->ai_next) {
        // A longer address would not fit the copy into peer_ below.
        if (a->ai_addrlen > sizeof peer_) continue;
        Socket socket;
        int systemError = 0;
        // The time-out is passed anew for each address, so a name with several silent addresses
        // can take several times as long.
        error = ConnectTcp(a->ai_addr, a->ai_addrlen, Interruption(),
                           session_->timeouts.controlSend.load(), &socket, &systemError);
        if (error == 0) {
            // Copied because the address list is freed on return, while Unanswered still names the
            // peer later.
            std::memcpy(&peer_, a->ai_addr, a->ai_addrlen);
            peerLength_ = a->ai_addrlen;
            conversation_.emplace(std::move(socket), session_->timeouts, Interruption(),
                                  ChannelTrace{login_.trace.get(), login_.connection});
            return 0;
        }
        // Closed while it waited: the watchdog's time ran out, or the job was cancelled.
        if (error == ERROR_INTERNET_OPERATION_CANCELLED)
            return Explain(AddressAndPort(a->ai_addr, a->ai_addrlen) +
                               " did not accept the connection",
                           error);
        // Only a failed connect moves on to the next address; any other error would not be cured
        // by it.
        if (error != ERROR_INTERNET_CANNOT_CONNECT) return error;
        if (!why.empty()) why += "; ";
        why += AddressAndPort(a->ai_addr, a->ai_addrlen) + ": " +
               std::error_code(systemError, std::generic_category()).message();
    }
    return why.empty() ? error : Explain(why, error);
}

// The greeting answers no command and so bypasses Exchange; the 421 case is therefore handled here
// again.
DWORD Connection::Greet() {
    Reply reply;
    DWORD error = conversation_->Greeting(&reply);  // 120 first is allowed
    if (error == 0 && reply.code != 220) return Refused(reply);
    return error == ERROR_INTERNET_CONNECTION_RESET && reply.code == 421 ? Refused(reply) : error;
}

DWORD Connection::Secure(std::string_view name) {
    // Set up before AUTH TLS is sent, so that unusable certificate settings fail without the
    // server being asked.
    tls_ = std::make_unique<TlsContext>();
    std::string reason;
    if (DWORD error = tls_->Init(name, login_.caFile, login_.tlsFingerprint, &reason))
        return Explain(reason, error);
    Reply reply;
    if (DWORD error = Exchange("AUTH TLS", &reply, Expect{234, 234, 334})) return error;
    // Any other reply ends the login, under auto as well: there is no falling back to a plain
    // connection.
    if (reply.code != 234 && reply.code != 334) return Refused(reply, ERROR_FTPMAN_TLS_REFUSED);
    if (DWORD error = Control().StartTls(*tls_, &reason))
        return reason.empty() ? error : Explain(reason, error);
    return 0;
}

DWORD Connection::Login(std::string_view user, const SecretText& password) {
    std::string_view secret = user.empty() ? std::string_view(kAnonymousPassword) : password.text;
    // A line end inside an argument would end the command early and make the rest a command of its
    // own.
    if (!IsSafeArgument(user) || !IsSafeArgument(secret))
        return Explain("the account's name or password holds a line end",
                       ERROR_INTERNET_INCORRECT_PASSWORD);
    // A server may echo the password, now or in any reply after.
    Control().HideInTrace(secret);
    Reply reply;
    if (DWORD error = Exchange("USER " + std::string(user.empty() ? "anonymous" : user), &reply))
        return error;
    // A server that answers USER with 230 wants no password, and none is sent.
    if (reply.code == 331 || reply.code == 332) {
        SecretText pass;
        // Room for "PASS " (5 bytes) and the secret at once: a buffer that grew would leave a copy
        // of the secret in freed memory.
        pass.text.reserve(5 + secret.size());
        pass.text.append("PASS ").append(secret);
        if (DWORD error = Exchange(pass.text, &reply)) return error;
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
    // PBSZ has to come before PROT. Without PROT P the data connections would stay in clear text
    // although the control connection is encrypted.
    for (const char* command : {"PBSZ 0", "PROT P"}) {
        if (DWORD error = Exchange(command, &reply)) return error;
        if (!IsPositiveCompletion(reply.code)) return Refused(reply, ERROR_FTPMAN_TLS_REFUSED);
    }
    return 0;
}

void Connection::ChooseHashMethod(const Features& features) {
    hashAlgorithm_ = StrongestHash(features.hashes);
    hashCurrent_ = features.hashCurrent;
    hashCommand_ = hashAlgorithm_.empty() ? std::string() : std::string("HASH");
    // False when the server would hash with another algorithm than the chosen one, as with SHA-256
    // chosen and SHA-1 current.
    hashSelected_ = hashAlgorithm_.empty() || hashAlgorithm_ == hashCurrent_;
    if (!hashAlgorithm_.empty()) return;
    // Failing HASH, the strongest of the commands of one algorithm.
    for (const char* algorithm : kHashAlgorithms)
        for (std::string_view rest = features.xHashes; !rest.empty();) {
            // For "XCRC;XMD5" end is 4 and five bytes go, leaving "XMD5"; there no semicolon is
            // found, end is again 4, and the rest becomes empty, which ends the loop.
            const size_t end = std::min(rest.find(';'), rest.size());
            const std::string_view command = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            const char* computes = HashOfCommand(command);
            if (computes != nullptr && std::string_view(computes) == algorithm) {
                // hashSelected_ is already true here, since no HASH algorithm was found: such a
                // command has one fixed algorithm and nothing to select.
                hashAlgorithm_ = algorithm;
                hashCommand_.assign(command);
                return;
            }
        }
}

DWORD Connection::Negotiate() {
    Reply reply;
    if (DWORD error = Exchange("FEAT", &reply)) return error;
    // A server that does not know FEAT is no failure: it counts as offering nothing.
    Features features = reply.code == 211 ? ParseFeatures(reply.text) : Features{};
    features_ = features;
    mlsd_ = features.mlsd;
    // An unlisted MDTM stays untried rather than ruled out.
    mdtm_ = features.mdtm ? TimeQuery::Offered : TimeQuery::Untried;
    ChooseHashMethod(features);
    if (features.utf8) {
        // Servers that speak UTF-8 anyway may refuse it; that is harmless.
        if (DWORD error = Exchange("OPTS UTF8 ON", &reply)) return error;
    }
    // TYPE I goes out with a harmless second command, which tells whether
    // this server reads two commands from one write.
    const Expect typeSet{200, 299, 0, false};
    // This call bypasses Exchange, so a 421 is turned into the server's words here.
    if (DWORD error = conversation_->AskPairProof("TYPE I", &reply, typeSet)) {
        return error == ERROR_INTERNET_CONNECTION_RESET && reply.code == 421 ? Refused(reply)
                                                                              : error;
    }
    // Binary type is a must: in ASCII type a transfer may change line ends and so the file's
    // bytes.
    return IsPositiveCompletion(reply.code) ? 0 : Refused(reply);
}

}  // namespace ftp
