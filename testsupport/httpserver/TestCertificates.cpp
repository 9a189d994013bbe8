/*
 * Makes a small set of test certificates in memory with OpenSSL, two CAs and the leaves they sign,
 * and hands them to Qt as PEM. Each one goes through the same maker, which fills in the fields,
 * adds extensions and signs at the end; a failed key, extension or signature throws. A CA must
 * exist before its leaves, since the maker takes the issuer's name and key from it. A separate
 * scope object adds the test CA to Qt's default TLS configuration and later restores the old one.
 */
#include "TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <stdexcept>

namespace TestSupport {

namespace {

// In seconds, the unit X509_gmtime_adj() takes for its offset from now.
constexpr long day = 24 * 60 * 60;

// Takes ownership: the last copy of the pointer frees the certificate with OpenSSL's own function,
// which accepts null.
std::shared_ptr<X509> adoptCertificate(X509 *certificate)
{
    return std::shared_ptr<X509>(certificate, X509_free);
}

std::shared_ptr<EVP_PKEY> adoptKey(EVP_PKEY *key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // "hash" and "keyid" values are worked out from these two certificates, so the subject needs
    // its public key and the issuer its key identifier before they are asked for.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    // Stores a copy at the end of the list, so the extension made here is still ours to free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Both times are offsets from the moment of making; negative ones lie in the past.
struct Spec
{
    const char *commonName;
    bool isCa;
    // Subject alternative names in OpenSSL's notation; null for a CA.
    const char *altNames;
    long notBeforeSecs;
    long notAfterSecs;
};

} // namespace

class CertificateMaker
{
public:
    // Signed by `issuer`, or self-signed when `issuer` is null.
    static TestCertificate make(const Spec &spec, const TestCertificate *issuer, long serial)
    {
        TestCertificate result;
        result.m_key = adoptKey(EVP_EC_gen("P-256"));
        check(result.m_key != nullptr, "key");
        result.m_certificate = adoptCertificate(X509_new());
        X509 *certificate = result.m_certificate.get();

        // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
        X509_gmtime_adj(X509_getm_notBefore(certificate), spec.notBeforeSecs);
        X509_gmtime_adj(X509_getm_notAfter(certificate), spec.notAfterSecs);
        X509_set_pubkey(certificate, result.m_key.get());

        X509_NAME *name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
            reinterpret_cast<const unsigned char *>("Orvane Tests"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
            reinterpret_cast<const unsigned char *>(spec.commonName), -1, -1, 0);
        // A self-signed certificate is its own issuer, so its subject name must be complete before
        // it is copied as the issuer name.
        X509 *issuerCertificate = issuer ? issuer->x509() : certificate;
        X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));

        // Must come before the authority identifier: with "keyid:always" a self-signed certificate
        // looks up its own subject identifier and fails if there is none yet.
        addExtension(certificate, issuerCertificate, NID_subject_key_identifier, "hash");
        addExtension(certificate, issuerCertificate, NID_authority_key_identifier, "keyid:always");
        if (spec.isCa) {
            addExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(certificate, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            addExtension(certificate, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE");
            addExtension(certificate, issuerCertificate, NID_key_usage, "critical,digitalSignature");
            addExtension(certificate, issuerCertificate, NID_ext_key_usage, "serverAuth");
            addExtension(certificate, issuerCertificate, NID_subject_alt_name, spec.altNames);
        }

        EVP_PKEY *signingKey = issuer ? issuer->key() : result.m_key.get();
        // Signing comes last because the signature covers every field and extension above.
        // X509_sign() returns the signature's size, or 0 on failure.
        check(X509_sign(certificate, signingKey, EVP_sha256()) > 0, "signature");
        return result;
    }
};

// Gives an empty certificate, not an exception, when either file cannot be opened or parsed.
TestCertificate TestCertificate::fromPemFiles(const QString &certificatePath, const QString &keyPath)
{
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return {};
    const QByteArray certificateBytes = certificateFile.readAll();
    const QByteArray keyBytes = keyFile.readAll();

    // The BIO reads the byte array in place without copying, so the array must outlive it;
    // declaring the arrays first ensures that.
    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(
        BIO_new_mem_buf(certificateBytes.constData(), certificateBytes.size()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(keyBytes.constData(), keyBytes.size()), BIO_free);
    TestCertificate result;
    X509 *certificate = PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr);
    // One of the two may have been parsed, so both are freed; null is ignored.
    if (!certificate || !key) {
        X509_free(certificate);
        EVP_PKEY_free(key);
        return {};
    }
    result.m_certificate = adoptCertificate(certificate);
    result.m_key = adoptKey(key);
    return result;
}

QByteArray TestCertificate::pem() const
{
    if (!m_certificate)
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), m_certificate.get());
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own memory, so the bytes are copied out before the BIO is freed
    // on return.
    return QByteArray(data, int(size));
}

// An empty certificate gives empty PEM and therefore a null QSslCertificate.
QSslCertificate TestCertificate::sslCertificate() const
{
    return QSslCertificate(pem(), QSsl::Pem);
}

QList<TestCertificates::BadLeaf> TestCertificates::badLeaves() const
{
    return {
        { "untrusted", m_untrustedLeaf, QSslError::UnableToGetLocalIssuerCertificate },
        { "expired", m_expiredLeaf, QSslError::CertificateExpired },
        { "wrong name", m_wrongNameLeaf, QSslError::HostNameMismatch },
    };
}

const TestCertificates &TestCertificates::instance()
{
    // Built on the first call; C++ makes other threads calling at that moment wait until it is
    // complete.
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    const char *loopbackNames = "IP:127.0.0.1,DNS:localhost";
    // Validity starts a day ago, so a clock slightly behind still accepts it. Serial numbers
    // differ throughout, as an issuer must not use one twice.
    m_ca = CertificateMaker::make({ "Orvane Test CA", true, nullptr, -day, 3650 * day }, nullptr, 1);
    m_leaf = CertificateMaker::make({ "127.0.0.1", false, loopbackNames, -day, 365 * day }, &m_ca, 2);
    // Valid from ten days ago until one day ago, and otherwise made like the good leaf, so only
    // its dates are at fault.
    m_expiredLeaf = CertificateMaker::make({ "127.0.0.1", false, loopbackNames, -10 * day, -day }, &m_ca, 3);
    m_wrongNameLeaf = CertificateMaker::make(
        { "wrong.name.invalid", false, "DNS:wrong.name.invalid", -day, 365 * day }, &m_ca, 4);
    m_untrustedCa = CertificateMaker::make({ "Untrusted Test CA", true, nullptr, -day, 3650 * day }, nullptr, 5);
    // Has the right names and dates, but its issuer is a CA other than `m_ca`.
    m_untrustedLeaf = CertificateMaker::make(
        { "127.0.0.1", false, loopbackNames, -day, 365 * day }, &m_untrustedCa, 6);
}

ScopedTestCaTrust::ScopedTestCaTrust()
    : m_before(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration tls = m_before;
    tls.addCaCertificates(TestCertificates::instance().caCertificates());
    // Applies to the whole process, for connections that take up the default configuration from
    // now on.
    QSslConfiguration::setDefaultConfiguration(tls);
}

ScopedTestCaTrust::~ScopedTestCaTrust()
{
    // Puts back the whole saved configuration, so nested scopes must end in reverse order, and
    // other changes to the default made meanwhile are lost.
    QSslConfiguration::setDefaultConfiguration(m_before);
}

} // namespace TestSupport
