/*
 * Builds the certificates for the TLS tests by running openssl in a temporary folder. Certificates
 * makes two CAs first and then the server certificates, since signing reads a CA's files by path.
 * The results are kept in statics, so later calls return the same set.
 */
#include "support/test_certificates.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "support/test_files.h"

namespace {

void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("openssl failed: " + command);
}

// A P-256 key and a certificate for `subject`, signed by the CA at `ca`
// (its .pem and .key), or self-signed as a CA when `ca` is empty.
CertificateFiles Make(const TempDir& dir, const std::string& name, const std::string& subject,
                      const std::string& names, const std::string& ca) {
    CertificateFiles files{dir / (name + ".pem"), dir / (name + ".key")};
    // The subject stands in single quotes for the shell, so it may hold spaces but no single
    // quote.
    std::string newKey = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                         files.key + " -subj '/CN=" + subject + "'";
    // With -x509 the request command writes a self-signed certificate at once, so a CA needs no
    // separate signing step.
    if (ca.empty()) {
        Run(newKey + " -x509 -days 2 -out " + files.certificate +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
        return files;
    }
    // The extensions are given in a file at signing, because openssl x509 does not by default copy
    // them from the request.
    std::string request = dir / (name + ".csr"), extensions = dir / (name + ".ext");
    WriteFile(extensions, "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\n"
                          "extendedKeyUsage=serverAuth\n");
    Run(newKey + " -out " + request);
    // The ca argument is a path without suffix: "<dir>/ca" stands for ca.pem and ca.key, which an
    // earlier Make call must have written under that name.
    Run("openssl x509 -req -days 2 -in " + request + " -CA " + ca + ".pem -CAkey " + ca +
        ".key -CAcreateserial -extfile " + extensions + " -out " + files.certificate);
    return files;
}

}  // namespace

const TestCertificates& Certificates() {
    static std::unique_ptr<TempDir> dir;
    // Set only after every certificate exists. If openssl fails midway this stays null, and the
    // next call starts over in a new folder.
    static std::unique_ptr<TestCertificates> made;
    if (made) return *made;
    dir = std::make_unique<TempDir>();
    auto certificates = std::make_unique<TestCertificates>();
    certificates->caFile = Make(*dir, "ca", "ftpman test CA", "", "").certificate;
    // The result is not kept; the untrusted certificate below finds this CA by its path.
    Make(*dir, "other-ca", "untrusted test CA", "", "");
    const std::string loopback = "IP:127.0.0.1,IP:::1";
    certificates->loopback = Make(*dir, "loopback", "127.0.0.1", loopback, *dir / "ca");
    certificates->wrongName =
        Make(*dir, "wrong-name", "wrong-name.invalid", "DNS:wrong-name.invalid", *dir / "ca");
    certificates->untrusted = Make(*dir, "untrusted", "127.0.0.1", loopback, *dir / "other-ca");
    made = std::move(certificates);
    return *made;
}
