// TLS for the client's sockets (explicit FTP over TLS): one context per
// logged-in connection, holding the CA store and the name the server's
// certificate must carry, and one SSL object per socket, control or data.
#ifndef FTPMAN_PLATFORM_FTPCLIENT_TLS_H
#define FTPMAN_PLATFORM_FTPCLIENT_TLS_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/portable/fingerprint.h"
#include "platform/types.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;

namespace ftp {

enum class TlsMode {
    Auto,      // TLS for an account, clear text for anonymous jobs
    Required,  // TLS always
    Off,       // never TLS: a job with an account is refused
};

// The mode a job's setting asks for (the Tls* values of ftpman.h), else the
// one FTPMAN_TLS asks for, else auto; false, with the word in `word`, when
// FTPMAN_TLS holds none of auto, required, off.
bool ChooseTlsMode(std::uint32_t setting, TlsMode* mode, std::string* word);

class TlsContext {
public:
    TlsContext() = default;
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // For a server reached as `host` (a name or an address): the CA bundle
    // `caFile` names, else the one FTPMAN_CA_FILE names, else the system's
    // store; with a `fingerprint` ("SHA256:..."), only the certificate of that
    // fingerprint, whoever signed it and whatever it names.
    DWORD Init(std::string_view host, const std::string& caFile, const std::string& fingerprint,
               std::string* detail);
    const std::string& Host() const { return host_; }
    bool HostIsAddress() const { return address_; }
    SSL_CTX* Get() const { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
    platform::Fingerprint pinned_{};
    std::string host_;
    bool address_ = false;
};

// What a step of a TLS call needs before it can go on.
enum class TlsWait { None, Readable, Writable };

class TlsLink {
public:
    // Client side of a connected socket `fd`; resumes `session` when given
    // (the data connections resume the control connection's session).
    static std::unique_ptr<TlsLink> Create(const TlsContext& context, int fd,
                                           SSL_SESSION* session, DWORD* error,
                                           std::string* detail);
    ~TlsLink();
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    // From now on the stream ends with the peer's close_notify only: a
    // socket that ends without one was cut (ERROR_INTERNET_CONNECTION_RESET,
    // and CutWithoutClose). For a data connection, whose end is the end of
    // the listing or the file.
    void RequireCloseNotify();
    bool CutWithoutClose() const { return cut_; }

    // One step of the handshake: 0 with `*wait` None when it is done, 0 with
    // what to wait for, or the error with the reason in `detail`.
    DWORD Handshake(TlsWait* wait, std::string* detail);
    // At most `size` bytes; `*received` 0 at the end of the stream (the
    // peer's close_notify, or the socket's end unless a close_notify is required).
    DWORD Read(char* buffer, size_t size, size_t* received, TlsWait* wait);
    DWORD Write(std::string_view data, size_t* sent, TlsWait* wait);
    // Whether decrypted bytes wait that no Read has taken.
    bool Pending() const;
    // Sends close_notify if the socket takes it now; waits for nothing.
    void Shutdown();
    // The session to resume on another socket; the caller frees it.
    SSL_SESSION* Session() const;

private:
    friend struct TlsVerifier;
    TlsLink(SSL* ssl, std::string host) : ssl_(ssl), host_(std::move(host)) {}
    DWORD Failure(int result, TlsWait* wait, std::string* detail);

    SSL* ssl_;
    std::string host_;
    bool shutDown_ = false;
    bool cut_ = false;
    // The first certificate the verification refused, and why.
    struct Refusal {
        int error = 0;
        std::string subject;
        std::string issuer;
        std::string fingerprint;  // the server's certificate's, as FingerprintText gives it
    } refusal_;
};

// Frees a session from TlsLink::Session.
void FreeTlsSession(SSL_SESSION* session);

// Frees OpenSSL's state of the calling thread (its error queue).
void EndTlsThreadState() noexcept;

}  // namespace ftp

#endif
