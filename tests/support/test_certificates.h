// Certificates made at test time with the openssl command line: a test CA,
// server certificates it signs, and a CA nobody trusts.
#ifndef FTPMAN_TESTS_SUPPORT_TEST_CERTIFICATES_H
#define FTPMAN_TESTS_SUPPORT_TEST_CERTIFICATES_H

#include <string>

struct CertificateFiles {
    std::string certificate;  // PEM
    std::string key;          // PEM, unencrypted
};

struct TestCertificates {
    std::string caFile;          // the test CA, for FTPMAN_CA_FILE
    CertificateFiles loopback;   // 127.0.0.1 and ::1 as IP names, by the test CA
    CertificateFiles wrongName;  // the name wrong-name.invalid only, by the test CA
    CertificateFiles untrusted;  // 127.0.0.1 and ::1, by a CA that is not in caFile
};

// Made once per test program, in a folder removed when it ends; throws
// when openssl fails.
const TestCertificates& Certificates();

#endif
