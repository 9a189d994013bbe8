#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <memory>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace TestSupport {

class CertificateMaker;

// A certificate with its private key, shared (copies point at the same OpenSSL objects).
class TestCertificate
{
public:
    TestCertificate() = default;

    // Reads a PEM certificate and a PEM private key (as made by the openssl tool); null when
    // either does not read.
    static TestCertificate fromPemFiles(const QString &certificatePath, const QString &keyPath);

    bool isNull() const { return !m_certificate; }
    X509 *x509() const { return m_certificate.get(); }
    EVP_PKEY *key() const { return m_key.get(); }
    QByteArray pem() const;
    QSslCertificate sslCertificate() const;

private:
    friend class CertificateMaker;
    std::shared_ptr<X509> m_certificate;
    std::shared_ptr<EVP_PKEY> m_key;
};

// The certificates of the TLS tests, made once per process with OpenSSL (P-256 keys,
// SHA-256 signatures) when first asked for. Nothing is stored on disk.
//   ca()            test CA ("Orvane Test CA"); clients trust it through caPem() or caCertificates()
//   leaf()          signed by ca(), for 127.0.0.1 and localhost, valid now
//   untrustedLeaf() for 127.0.0.1 and localhost, signed by a second CA that no client trusts
//   expiredLeaf()   signed by ca(), for 127.0.0.1 and localhost, expired yesterday
//   wrongNameLeaf() signed by ca(), valid now, only for "wrong.name.invalid"
class TestCertificates
{
public:
    static const TestCertificates &instance();

    const TestCertificate &ca() const { return m_ca; }
    const TestCertificate &leaf() const { return m_leaf; }
    const TestCertificate &untrustedCa() const { return m_untrustedCa; }
    const TestCertificate &untrustedLeaf() const { return m_untrustedLeaf; }
    const TestCertificate &expiredLeaf() const { return m_expiredLeaf; }
    const TestCertificate &wrongNameLeaf() const { return m_wrongNameLeaf; }

    QByteArray caPem() const { return m_ca.pem(); }
    QList<QSslCertificate> caCertificates() const { return { m_ca.sslCertificate() }; }

    // The leaves that a client trusting ca() refuses, each with the error it must report.
    struct BadLeaf
    {
        const char *name;
        TestCertificate leaf;
        QSslError::SslError error;
    };
    QList<BadLeaf> badLeaves() const;

private:
    TestCertificates();

    TestCertificate m_ca;
    TestCertificate m_leaf;
    TestCertificate m_untrustedCa;
    TestCertificate m_untrustedLeaf;
    TestCertificate m_expiredLeaf;
    TestCertificate m_wrongNameLeaf;
};

// Qt's default TLS configuration trusts the test CA too while this lives, and is put back as
// it was afterwards. Code that installs its own certificate set once per process into that
// configuration must have done so before, or the restore drops the set for later cases.
class ScopedTestCaTrust
{
public:
    ScopedTestCaTrust();
    ~ScopedTestCaTrust();
    ScopedTestCaTrust(const ScopedTestCaTrust &) = delete;
    ScopedTestCaTrust &operator=(const ScopedTestCaTrust &) = delete;

private:
    QSslConfiguration m_before;
};

} // namespace TestSupport
