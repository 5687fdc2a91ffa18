/*
 * Runs TLS 1.2 or later over a non-blocking descriptor through OpenSSL and turns its results into
 * the internet client's error numbers. TlsContext::Init fixes how certificates are judged, by a CA
 * store or by one pinned fingerprint, and TlsLink::Create makes a link from that context for a
 * socket. Handshake, Read and Write each make one step and pass what did not succeed to Failure,
 * which tells a wait from an error. The verification callbacks leave the reason for a refusal in
 * the link, where Failure picks it up.
 */
#include "platform/ftpclient/tls.h"

#include <errno.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdlib>

#include "platform/internet.h"
#include "platform/portable/fingerprint.h"
#include "platform/sysutil/sysutil.h"

namespace ftp {

// The verification's callback reaches the link through the SSL object.
struct TlsVerifier {
    static std::string NameText(X509_NAME* name) {
        std::string text;
        if (name == nullptr) return text;
        BIO* bio = BIO_new(BIO_s_mem());
        if (bio == nullptr) return text;
        if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253) >= 0) {
            char* data = nullptr;
            long length = BIO_get_mem_data(bio, &data);
            // The text lies in the BIO's own memory, so it is copied before BIO_free. A name that
            // cannot be printed gives an empty string.
            if (length > 0) text.assign(data, size_t(length));
        }
        BIO_free(bio);
        return text;
    }

    // Goes from the store to the SSL object, and from there to the link TlsLink::Create registered
    // as its app data.
    static TlsLink* LinkOf(X509_STORE_CTX* store) {
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        return ssl ? static_cast<TlsLink*>(SSL_get_app_data(ssl)) : nullptr;
    }

    // The first refusal of the link's handshake: why, the certificate at
    // fault, and the server's own certificate's fingerprint, which the
    // person may pin once they know it is the device's.
    static void Refuse(X509_STORE_CTX* store, int error, X509* certificate) {
        TlsLink* link = LinkOf(store);
        // Error 0 stands for no refusal yet; once one is stored, later ones do not overwrite it.
        if (link == nullptr || link->refusal_.error != 0) return;
        link->refusal_.error = error;
        if (certificate != nullptr) {
            link->refusal_.subject = NameText(X509_get_subject_name(certificate));
            link->refusal_.issuer = NameText(X509_get_issuer_name(certificate));
        }
        platform::Fingerprint digest;
        unsigned int length = 0;
        // The certificate at fault may be an issuer further up the chain, so the server's own is
        // fetched separately.
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        if (leaf != nullptr && X509_digest(leaf, EVP_sha256(), digest.data(), &length) == 1 &&
            length == digest.size())
            link->refusal_.fingerprint = platform::FingerprintText(digest);
    }

    static int Check(int preverified, X509_STORE_CTX* store) {
        // OpenSSL also calls this for certificates that passed. Returning 0 ends the handshake at
        // the first problem.
        if (preverified) return 1;
        Refuse(store, X509_STORE_CTX_get_error(store), X509_STORE_CTX_get_current_cert(store));
        return 0;
    }

    // In place of the chain's verification where a fingerprint is pinned:
    // the server's certificate is that one, or it is refused.
    static int CheckPinned(X509_STORE_CTX* store, void* pinned) {
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        platform::Fingerprint digest;
        unsigned int length = 0;
        if (leaf != nullptr && X509_digest(leaf, EVP_sha256(), digest.data(), &length) == 1 &&
            length == digest.size() && digest == *static_cast<const platform::Fingerprint*>(pinned))
            return 1;
        // This code marks a mismatch with the pin: Failure recognises it and words its message
        // accordingly.
        Refuse(store, X509_V_ERR_APPLICATION_VERIFICATION, leaf);
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
};

namespace {

// The copy gives inet_pton its terminating null, and the buffer fits the longer IPv6 form. An IPv6
// address in brackets does not parse and counts as a name.
bool IsAddress(std::string_view host) {
    std::string text(host);
    unsigned char bytes[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// The library's first error in words, and the queue cleared.
std::string LibraryError() {
    // Takes the oldest entry, the one nearest the cause. The rest are dropped so that they cannot
    // be blamed on a later call of this thread.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "the TLS connection failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The socket under a TLS link: like OpenSSL's own, but a write to a peer that
// has gone fails with EPIPE instead of raising SIGPIPE in the host's process.
int SocketWrite(BIO* bio, const char* data, size_t size, size_t* written) {
    // A retry flag left from an earlier call would make a real failure look like a wait.
    BIO_clear_retry_flags(bio);
    ssize_t n = sysutil::Send(int(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))),
                              std::string_view(data, size));
    if (n >= 0) {
        *written = size_t(n);
        return 1;
    }
    // With the flag set, SSL_get_error answers WANT_WRITE and the caller waits; without it,
    // Failure reports a lost connection.
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
    return 0;
}

int SocketRead(BIO* bio, char* data, size_t size, size_t* read) {
    BIO_clear_retry_flags(bio);
    ssize_t n = sysutil::Receive(int(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))), data,
                                 size);
    if (n > 0) {
        *read = size_t(n);
        return 1;
    }
    if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);  // how the library tells EOF from a reset
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return 0;
}

long SocketControl(BIO* bio, int command, long, void*) {
    // Nothing is buffered here, so a flush has always succeeded. The library flushes during the
    // handshake and would fail on a 0.
    if (command == BIO_CTRL_FLUSH) return 1;
    if (command == BIO_CTRL_EOF) return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    return 0;
}

int SocketCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO* SocketBio(int fd) {
    // Built on the first call and kept for the life of the process, shared by all links.
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ftpman socket");
        if (made != nullptr) {
            BIO_meth_set_write_ex(made, SocketWrite);
            BIO_meth_set_read_ex(made, SocketRead);
            BIO_meth_set_ctrl(made, SocketControl);
            BIO_meth_set_create(made, SocketCreate);
        }
        return made;
    }();
    if (method == nullptr) return nullptr;
    BIO* bio = BIO_new(method);
    // The number itself is stored in the pointer. Freeing the BIO does not close the descriptor,
    // which stays the Socket's.
    if (bio != nullptr) BIO_set_data(bio, reinterpret_cast<void*>(std::intptr_t(fd)));
    return bio;
}

DWORD ErrorForVerification(int error) {
    switch (error) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    // Everything that is neither a name nor a date problem ends here, for instance a self-signed
    // certificate or an unknown issuer.
    default:
        return ERROR_INTERNET_INVALID_CA;
    }
}

}  // namespace

// A setting that names a mode wins, and the environment is not read. The words must match exactly:
// "Required" with a capital is turned down, and `*mode` is then left as it was.
bool ChooseTlsMode(std::uint32_t setting, TlsMode* mode, std::string* word) {
    switch (setting) {
    case TlsAuto: *mode = TlsMode::Auto; return true;
    case TlsRequired: *mode = TlsMode::Required; return true;
    case TlsOff: *mode = TlsMode::Off; return true;
    default: break;
    }
    const char* value = std::getenv("FTPMAN_TLS");
    std::string_view text = value ? value : "";
    if (text.empty() || text == "auto") *mode = TlsMode::Auto;
    else if (text == "required") *mode = TlsMode::Required;
    else if (text == "off") *mode = TlsMode::Off;
    else {
        word->assign(text);
        return false;
    }
    return true;
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

// Meant to run once, before any link is made. `ctx_` can be set even after a failure, so the
// result decides whether the context is usable; the destructor frees it either way.
DWORD TlsContext::Init(std::string_view host, const std::string& chosenCaFile,
                       const std::string& fingerprint, std::string* detail) {
    host_.assign(host);
    address_ = IsAddress(host);
    // OpenSSL would tear its shared state down at exit, under any thread of
    // ours still running then (a connect that outlives its job): it keeps
    // it, and the system takes it back with the process. Only the first
    // call counts.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr) {
        *detail = LibraryError();
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    }
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // Servers may close the control connection without close_notify (after
    // QUIT, or an idle one): its end is then the end all the same. The data
    // connections require it (TlsLink::RequireCloseNotify).
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let Write return after one record, with the count SendAll moves on by. The
    // moving buffer allows a retry from another address, as long as the bytes are the same.
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                               SSL_MODE_RELEASE_BUFFERS);
    // Needed with a pinned fingerprint too: without SSL_VERIFY_PEER a client carries on whatever
    // the verification said.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, TlsVerifier::Check);
    if (!fingerprint.empty()) {
        auto pinned = platform::ParseFingerprint(fingerprint);
        if (!pinned) {
            *detail = "'" + fingerprint + "' is not a SHA256: fingerprint";
            return ERROR_INTERNET_INVALID_CA;
        }
        // OpenSSL is given only the address of this member, so the context must outlive the
        // handshakes of its links.
        pinned_ = *pinned;
        // No CA store to load: the one certificate is named.
        SSL_CTX_set_cert_verify_callback(ctx_, TlsVerifier::CheckPinned, &pinned_);
        return 0;
    }
    // The file chosen for the job comes first, then the variable; when that is unset or empty, the
    // system's store is used. OpenSSL counts a missing default store as loaded, so its absence
    // shows up only as a refused certificate.
    const char* caFile = chosenCaFile.empty() ? std::getenv("FTPMAN_CA_FILE") : chosenCaFile.c_str();
    bool loaded = caFile && *caFile ? SSL_CTX_load_verify_locations(ctx_, caFile, nullptr) == 1
                                    : SSL_CTX_set_default_verify_paths(ctx_) == 1;
    if (!loaded) {
        *detail = std::string("the CA certificates could not be loaded") +
                  (caFile && *caFile ? std::string(" from ") + caFile : "") + ": " +
                  LibraryError();
        return ERROR_INTERNET_INVALID_CA;
    }
    return 0;
}

std::unique_ptr<TlsLink> TlsLink::Create(const TlsContext& context, int fd, SSL_SESSION* session,
                                         DWORD* error, std::string* detail) {
    SSL* ssl = SSL_new(context.Get());
    if (ssl == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    const std::string& host = context.Host();
    // From here the link owns `ssl`, so the failing return below frees it, along with the BIO once
    // SSL_set_bio has taken it.
    std::unique_ptr<TlsLink> link(new TlsLink(ssl, host));
    SSL_set_app_data(ssl, link.get());
    // The certificate must name the host as it was given: an address as an
    // address, a name as a name (which the server also learns by SNI).
    bool named = context.HostIsAddress()
                     ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                     : SSL_set1_host(ssl, host.c_str()) == 1 &&
                           SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    BIO* bio = SocketBio(fd);
    if (bio != nullptr) SSL_set_bio(ssl, bio, bio);
    if (!named || bio == nullptr || (session && SSL_set_session(ssl, session) != 1)) {
        *detail = LibraryError();
        *error = ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        return nullptr;
    }
    // Only sets the client role. Without a call to Handshake, the first Read or Write runs the
    // handshake.
    SSL_set_connect_state(ssl);
    return link;
}

TlsLink::~TlsLink() { SSL_free(ssl_); }

// Lifts the option for this link alone; others of the same context keep it. It has to be called
// before the stream ends.
void TlsLink::RequireCloseNotify() { SSL_clear_options(ssl_, SSL_OP_IGNORE_UNEXPECTED_EOF); }

DWORD TlsLink::Failure(int result, TlsWait* wait, std::string* detail) {
    // Has to follow the failed call directly, as the answer also depends on the thread's error
    // queue. A result of 0 with `*wait` set means try again, not success.
    int reason = SSL_get_error(ssl_, result);
    *wait = TlsWait::None;
    if (reason == SSL_ERROR_WANT_READ) {
        *wait = TlsWait::Readable;
        return 0;
    }
    if (reason == SSL_ERROR_WANT_WRITE) {
        *wait = TlsWait::Writable;
        return 0;
    }
    // OpenSSL reports a missing close_notify this way only after RequireCloseNotify; otherwise the
    // same end arrives as ZERO_RETURN.
    if (reason == SSL_ERROR_SSL &&
        ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        cut_ = true;
        return ERROR_INTERNET_CONNECTION_RESET;
    }
    // Tested before the general case, where the library would say only that verification failed.
    // An expired certificate, for example, gives ERROR_INTERNET_SEC_CERT_DATE_INVALID here.
    if (refusal_.error != 0) {
        ERR_clear_error();
        const bool pinned = refusal_.error == X509_V_ERR_APPLICATION_VERIFICATION;
        if (detail != nullptr)
            *detail = "certificate " + refusal_.subject + " issued by " + refusal_.issuer + ": " +
                      (pinned ? std::string("not the certificate of the fingerprint given")
                              : X509_verify_cert_error_string(refusal_.error)) +
                      " (the host is " + host_ + "); its fingerprint is " +
                      (refusal_.fingerprint.empty() ? "unknown" : refusal_.fingerprint);
        return pinned ? DWORD(ERROR_INTERNET_INVALID_CA) : ErrorForVerification(refusal_.error);
    }
    // Read takes ZERO_RETURN as the end of the stream before it comes here; during a handshake or
    // a write it is a lost connection.
    if (reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        return ERROR_INTERNET_CONNECTION_RESET;
    }
    std::string text = LibraryError();
    if (detail != nullptr) *detail = text;
    return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
}

DWORD TlsLink::Handshake(TlsWait* wait, std::string* detail) {
    // SSL_get_error looks at the thread's queue, and an old entry would turn a plain wait into a
    // failure.
    ERR_clear_error();
    int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        *wait = TlsWait::None;
        return 0;
    }
    DWORD error = Failure(result, wait, detail);
    if (error == ERROR_INTERNET_CONNECTION_RESET && detail != nullptr)
        *detail = "the server ended the connection during the TLS handshake";
    return error;
}

DWORD TlsLink::Read(char* buffer, size_t size, size_t* received, TlsWait* wait) {
    ERR_clear_error();
    *received = 0;
    int result = SSL_read_ex(ssl_, buffer, size, received);
    if (result == 1) {
        *wait = TlsWait::None;
        return 0;
    }
    // Must be tested before Failure, which would make a reset of an orderly end.
    if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) {
        *wait = TlsWait::None;
        return 0;  // close_notify: the end of the stream
    }
    return Failure(result, wait, nullptr);
}

DWORD TlsLink::Write(std::string_view data, size_t* sent, TlsWait* wait) {
    ERR_clear_error();
    *sent = 0;
    // May ask for Readable as well as Writable, so the caller has to wait for what `*wait` names
    // before it offers the same bytes again.
    int result = SSL_write_ex(ssl_, data.data(), data.size(), sent);
    if (result == 1) {
        *wait = TlsWait::None;
        return 0;
    }
    return Failure(result, wait, nullptr);
}

// Counts only bytes already decrypted; asking does not read from the socket.
bool TlsLink::Pending() const { return SSL_pending(ssl_) > 0; }

void TlsLink::Shutdown() {
    // A second SSL_shutdown would go on to look for the peer's close_notify, so only the first
    // call acts.
    if (shutDown_) return;
    shutDown_ = true;
    // Only after a finished handshake: a close_notify is a record like any.
    if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
    ERR_clear_error();
}

// Adds a reference, so the session can outlive the link; each one taken needs its own
// FreeTlsSession. Under TLS 1.3 a session can be resumed only once the server's ticket has been
// read, which comes after the handshake.
SSL_SESSION* TlsLink::Session() const { return SSL_get1_session(ssl_); }

void FreeTlsSession(SSL_SESSION* session) { SSL_SESSION_free(session); }

// Acts on the calling thread alone, so it belongs after that thread's last TLS call.
void EndTlsThreadState() noexcept { OPENSSL_thread_stop(); }

}  // namespace ftp
