/*
 * Downloads a JSON configuration, lays built-in defaults and local preferences over it, and
 * answers lookups of service URLs and settings from the result. A check runs from
 * getConfiguration() through doCheck() to onConfigReply() or onRequestTimedout(), which either try
 * again or end in finished() and its configServiceReply signal. m_checking keeps a second check
 * out while one runs, and m_attemptsLeft bounds the attempts. The request builders add the user
 * agent, an optional Authorization header and TLS settings, after making sure the process-wide
 * certificate set is installed. The retry, time-out and certificate settings are static, so all
 * service objects share them.
 */
#include "ConfigService.h"

#include "ErrorSignaller.h"
#include "FitnessDeviceInfo.h"
#include "INetworkProxyFactory.h"
#include "Logger.h"
#include "OrvaneHelper.h"
#include "QNetworkAccessManagerWrapper.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "SystemConfig.h"
#include "Time.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <future>
#include <json/reader.h>
#include <memory>
#include <mutex>
#include <vector>

// Counts attempts, not repeats: a failed attempt takes one off m_attemptsLeft and 0 ends the
// check, so 5 means at most five requests.
int ConfigService::sRetryCount = 5;
// Used both as the time-out of an attempt and as the pause before a retry that follows a network
// error.
int ConfigService::sTimeoutSecs = 10;
int ConfigService::sEphemerisDays = 3;
bool ConfigService::sClearDefaultCaCertificates = false;

namespace {

QString fromUtf8(const std::string &text)
{
    // The length is passed along, so a NUL inside the text does not cut it short.
    return QString::fromUtf8(text.data(), int(text.size()));
}

std::string toUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// prefs.ini entries the service may not set: they would let it reroute traffic, change what
// is trusted or where the configuration comes from, or choose where files are written.
bool isRefusedPref(const QString &section, const QString &key)
{
    // An entry matches on section and key together and without regard to case, so the member
    // "app:pallourl" is refused like "App:PalloURL".
    static const struct
    {
        const char *section;
        const char *key;
    } refused[] = {
        { "Environment", "ActivityHomePath" },
        { "Environment", "ClearDefaultCaCertificates" },
        { "App", "PalloURL" },
        { "App", "PlaylistFolderRoot" },
    };
    // The whole section is refused whatever the key, so a new proxy setting needs no entry in the
    // table.
    if (section.compare(QLatin1String("Proxy"), Qt::CaseInsensitive) == 0)
        return true;
    for (const auto &entry : refused) {
        if (section.compare(QLatin1String(entry.section), Qt::CaseInsensitive) == 0
            && key.compare(QLatin1String(entry.key), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Returns false for malformed or empty text. The parser's own message is dropped, so callers
// report the failure themselves and use `document` only after true.
bool parseJson(const QByteArray &text, Json::Value &document)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.constData(), text.constData() + text.size(), &document, &errors);
}

// A log line kept for the main thread: the certificate set may be built on a worker.
struct CertificateNote
{
    LogValues level;
    QString text;
};

// The certificate set to install and what building it has to say.
struct CertificateSet
{
    // Records the setting the set was built with, so that setDefaultCaCertificates() can tell
    // whether a prepared set still fits.
    bool cleared = false;
    QList<QSslCertificate> certificates;
    std::vector<CertificateNote> notes;
};

// Adds every certificate of one PEM resource to `set`; touches nothing but the resource.
void addPemResource(const QString &name, CertificateSet &set)
{
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    QFile resource(name);
    QByteArray bytes;
    // A resource that cannot be opened leaves `bytes` empty: the loop ends at once and the closing
    // note reports 0 certs.
    if (resource.open(QIODevice::ReadOnly))
        bytes = resource.readAll();

    int count = 0;
    int position = 0;
    for (;;) {
        const int beginAt = bytes.indexOf(begin, position);
        if (beginAt < 0)
            break;
        const int endAt = bytes.indexOf(end, beginAt + 1);
        if (endAt < 0) {
            set.notes.push_back({ Error, QStringLiteral("BEGIN without END in: %1").arg(name) });
            // Stepping one byte past this BEGIN keeps the loop moving; from the old position the
            // same marker would be found again without end.
            position = beginAt + 1;
            continue;
        }
        // With BEGIN at 0 and END at 1000, the 25 characters of the END marker give 1025: bytes 0
        // to 1024 are parsed and the search goes on at 1026.
        const int after = endAt + end.size();
        // Parsing one BEGIN...END slice at a time means a damaged certificate costs only itself,
        // and that text between certificates is ignored.
        const QList<QSslCertificate> parsed = QSslCertificate::fromData(bytes.mid(beginAt, after - beginAt), QSsl::Pem);
        if (parsed.size() != 1 || parsed.first().isNull()) {
            set.notes.push_back(
                { Error, QStringLiteral("PEM invalid: %1 (%2...%3)").arg(name).arg(beginAt).arg(after) });
        } else {
            set.notes.push_back({ Trace, QStringLiteral("Added PEM: %1 (%2...%3)").arg(name).arg(beginAt).arg(after) });
            set.certificates.append(parsed.first());
            ++count;
        }
        position = after + 1;
    }
    set.notes.push_back({ Information, QStringLiteral("%1: %2 certs").arg(name).arg(count) });
}

// The system's roots (unless cleared) and both compiled-in resources, each certificate once:
// the system's folder lists most roots twice, and every copy would cost each handshake.
CertificateSet buildCertificateSet(bool cleared)
{
    CertificateSet set;
    set.cleared = cleared;
    if (!cleared) {
        // Qt loads the system's roots on demand and lists none until then; an explicit list
        // ends the on-demand loading, so the system's roots join it here.
        set.certificates = QSslConfiguration::defaultConfiguration().caCertificates();
        if (set.certificates.isEmpty())
            set.certificates = QSslConfiguration::systemCaCertificates();
    }
    addPemResource(QStringLiteral(":/resources/ROOT_certs.pems"), set);
    addPemResource(QStringLiteral(":/resources/MK_dev_cert.pem"), set);
    QList<QSslCertificate> distinct;
    // The set only answers whether a certificate was met before; the list keeps the first of each
    // in its original order.
    QSet<QSslCertificate> seen;
    for (const QSslCertificate &certificate : qAsConst(set.certificates)) {
        if (!seen.contains(certificate)) {
            seen.insert(certificate);
            distinct.append(certificate);
        }
    }
    set.notes.push_back({ Information,
        QStringLiteral("%1 certs, %2 duplicates left out").arg(distinct.size()).arg(set.certificates.size() - distinct.size()) });
    set.certificates = distinct;
    return set;
}

// The set being built on a worker, once prepareDefaultCaCertificates() started it.
std::shared_future<CertificateSet> &preparedCertificates()
{
    // A default-constructed future is not valid(), which is how setDefaultCaCertificates() sees
    // that no worker was started.
    static std::shared_future<CertificateSet> prepared;
    return prepared;
}

// Where the comment starting at `at` ends; `at` itself when none starts there.
int commentEnd(const QString &text, int at)
{
    // A '/' that is the last character cannot open a comment, and the size test also keeps the
    // look at the next character inside the text.
    if (at + 1 >= text.size() || text.at(at) != QLatin1Char('/'))
        return at;
    if (text.at(at + 1) == QLatin1Char('/')) {
        const int end = text.indexOf(QLatin1Char('\n'), at + 2);
        // The newline itself is not part of the comment and is left to the caller as a blank.
        // Without a newline the comment runs to the end of the text.
        return end < 0 ? text.size() : end;
    }
    if (text.at(at + 1) == QLatin1Char('*')) {
        const int end = text.indexOf(QLatin1String("*/"), at + 2);
        return end < 0 ? text.size() : end + 2;
    }
    return at;
}

// The first position from `at` on that is neither a blank nor in a comment.
int skipBlanks(const QString &text, int at)
{
    // Blanks and comments may alternate, so the loop goes on until a position is neither. It
    // returns text.size() when nothing else follows.
    while (at < text.size()) {
        if (text.at(at).isSpace()) {
            ++at;
            continue;
        }
        const int end = commentEnd(text, at);
        if (end == at)
            break;
        at = end;
    }
    return at;
}

} // namespace

// Keeps two forms of the product id: productId fills the {PRODUCT_ID} placeholder, while
// productIdSwapped goes unchanged into the configuration query.
ConfigService::Params::Params(const QString &appVersion, const FitnessDeviceInfo &device, const QString &locale,
    int ephemerisDays)
    : appVersion(appVersion)
    , muid(SystemConfig::WStringToQString(device.getMUID()))
    , productId(QString::fromStdString(device.getProductId()).toUpper())
    , productIdSwapped(QString::fromStdString(device.getProductIdSwapped()))
    , locale(normaliseLocale(locale))
    , ephemerisDays(QString::number(ephemerisDays))
{
    // The id was upper-cased before this test, so one comparison covers both spellings of the
    // prefix: "0x4a" became "0X4A" and ends as "4A".
    if (productId.startsWith(QLatin1String("0X")))
        productId.remove(0, 2);
    // Turns a null string into an empty one, as in the constructor without a device.
    if (muid.isNull())
        muid = QLatin1String("");
}

// For use without a device: muid and both product ids stay empty, so doCheck() leaves Muid and
// ProductId out of its query and their placeholders are replaced by nothing.
ConfigService::Params::Params(const QString &appVersion, const QString &locale)
    : appVersion(appVersion)
    , muid(QLatin1String(""))
    , locale(normaliseLocale(locale))
    , ephemerisDays(QString::number(ConfigService::getEphemerisDays()))
{
}

// Lower-cases the locale and maps one Norwegian code to another: "en_US" gives "en_us" and "nb_NO"
// gives "no_no". A bare "nb" has no country part and stays "nb".
QString ConfigService::Params::normaliseLocale(const QString &locale)
{
    const QString lower = locale.toLower();
    return lower == QLatin1String("nb_no") ? QStringLiteral("no_no") : lower;
}

// Sets up the network stack and loads the default values, but sends nothing; a download starts
// with getConfiguration(). Until then lookups are answered from the defaults and the Config
// preferences.
ConfigService::ConfigService(const Params &params, INetworkProxyFactory *proxyFactory, QObject *parent)
    : QObject(parent)
    , m_params(params)
    , m_timeoutTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_attemptsLeft(sRetryCount)
{
    auto *manager = new QNetworkAccessManager;
    // QNetworkAccessManager takes ownership of the factory, so the caller must not delete it or
    // hand it to a second manager.
    if (proxyFactory)
        manager->setProxyFactory(proxyFactory);
    // Clones share this object, and the last one to let go of it releases it. deleteLater leaves
    // the deletion to the event loop, so it does not happen in the middle of one of the object's
    // own signals.
    m_network = QSharedPointer<INetworkAccessManager>(new QNetworkAccessManagerWrapper(manager), &QObject::deleteLater);

    // Without a user-data folder the replies are not cached: a cache needs a place of its own.
    const QString cacheFolder = SystemConfig::GetNetworkCachePath();
    if (!cacheFolder.isEmpty()) {
        // The manager is the parent, so the cache lives as long as the manager that uses it.
        auto *cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(cacheFolder);
        // The flag is static: the cache is cleared at most once per process, by the first service
        // that has a cache folder. Services created later keep what has been stored since.
        static std::once_flag cleared;
        std::call_once(cleared, [cache] {
            if (!SystemConfig::KeepNetworkCache())
                cache->clear();
        });
        manager->setCache(cache);
    }

    connectTimers();
    // Must come after m_params and before any lookup; it gives m_config its first values, so
    // getConfigValue() has something to answer before a download.
    initDefaults();

    QString osName;
    QString osVersion;
    QString extra;
    SystemConfig::GetSystemInfo(osName, osVersion, extra);
    QString userAgent = SystemConfig::GetUserAgentFormat();
    // The format holds %1 for the application version and %2 for that of the system: "X/%1 (%2)"
    // with 3.0 and 10.1 gives "X/3.0 (10.1)". A marker that is absent is simply not filled.
    userAgent.replace(QLatin1String("%1"), m_params.appVersion).replace(QLatin1String("%2"), osVersion);
    m_userAgent = userAgent.toLatin1();
}

// The clone shares the network access of `other` but has its own timers and its own attempts, so a
// check in one does not disturb the other. The defaults are not loaded again, because
// replaceWith() copies the merged configuration.
ConfigService::ConfigService(const ConfigService &other, QObject *parent)
    : QObject(parent)
    , m_params(other.m_params)
    , m_network(other.m_network)
    , m_timeoutTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
    , m_attemptsLeft(sRetryCount)
{
    Logger::LogInformation("ConfigService::ConfigService", QStringLiteral("Clone ConfigService"));
    connectTimers();
    replaceWith(&other);
}

ConfigService::~ConfigService()
{
    // Ends a request that is still running. m_reply is null when there is none or when the reply
    // is already gone, and deleting null does nothing.
    delete m_reply.data();
    m_timeoutTimer->stop();
    m_retryTimer->stop();
}

void ConfigService::connectTimers()
{
    m_timeoutTimer->setSingleShot(true);
    // The interval is taken here once, so a later setTimeoutSeconds() does not change the normal
    // time-out of a service that already exists.
    m_timeoutTimer->setInterval(sTimeoutSecs * 1000);
    connect(m_timeoutTimer, &QTimer::timeout, this, &ConfigService::onRequestTimedout);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &ConfigService::doCheck);
}

// Brings `target` to the state of this service. An existing object is updated in place, so
// pointers to it and its signal connections stay good.
void ConfigService::createOrCloneTo(ConfigService *&target) const
{
    const char category[] = "ConfigService::createOrCloneTo";
    if (target) {
        Logger::LogInformation(category, QStringLiteral("Update config service"));
        target->replaceWith(this);
    } else {
        Logger::LogInformation(category, QStringLiteral("Create config service"));
        // The new service has no parent, so it belongs to whoever holds `target`.
        target = new ConfigService(*this, nullptr);
    }
}

// Copies the parameters and the configuration with its URL and state, but not the network access,
// the timers or a running reply. As m_configured comes along, getConfiguration() with the same URL
// then finds nothing to do.
void ConfigService::replaceWith(const ConfigService *other)
{
    Logger::LogInformation("ConfigService::replaceWith",
        QStringLiteral("Replacing %1 with %2").arg(m_configUrl, other->m_configUrl));
    m_params = other->m_params;
    m_config = other->m_config;
    m_configUrl = other->m_configUrl;
    m_userAgent = other->m_userAgent;
    m_configured = other->m_configured;
}

INetworkAccessManager *ConfigService::getNetworkAccess() const
{
    // The pointer stays owned by the services that share it; a caller must neither delete it nor
    // keep it beyond the last of them.
    return m_network.data();
}

// Placeholders are filled at lookup, so the next getServiceUrl() shows the new locale. The
// configuration already downloaded is not requested again.
void ConfigService::setLocale(const QString &locale)
{
    m_params.locale = Params::normaliseLocale(locale);
}

// Takes effect with the next getConfiguration(); a check already running keeps the attempts it has
// left.
void ConfigService::setNumNetworkRetries(int count)
{
    sRetryCount = count;
}

void ConfigService::setTimeoutSeconds(int secs)
{
    sTimeoutSecs = secs;
}

void ConfigService::setEphemerisDays(int days)
{
    // Zero and negative values are ignored and the previous number of days stays.
    if (days > 0)
        sEphemerisDays = days;
}

int ConfigService::getEphemerisDays()
{
    return sEphemerisDays;
}

// Must be called before the first request is built or the first configuration is asked for: the
// certificate set is installed once, and a later change has no effect.
void ConfigService::setClearDefaultCaCertificates(int clear)
{
    sClearDefaultCaCertificates = clear != 0;
}

int ConfigService::getNumNetworkRetries()
{
    return sRetryCount;
}

int ConfigService::getTimeoutSeconds()
{
    return sTimeoutSecs;
}

bool ConfigService::getClearDefaultCaCertificates()
{
    return sClearDefaultCaCertificates;
}

// Starts a check unless one is running or `url` is already loaded. The result arrives by
// configServiceReply; the early returns emit no signal.
void ConfigService::getConfiguration(const QString &url)
{
    const char category[] = "ConfigService::getConfiguration";
    setDefaultCaCertificates();
    Logger::LogInformation(category, QStringLiteral("New URL %1").arg(url));
    Logger::LogInformation(category, QStringLiteral("Old URL %1").arg(m_configUrl));
    // A URL given while a check runs is dropped, not queued; the running check goes on with the
    // old one.
    if (m_checking) {
        Logger::LogInformation(category, QStringLiteral("Check already in progress"));
        return;
    }
    // The address alone is not enough: after a failed check m_configured is false, so the same URL
    // is asked again.
    if (m_configured && url == m_configUrl) {
        Logger::LogInformation(category, QStringLiteral("Same URL. Nothing to do"));
        return;
    }
    m_checking = true;
    m_configured = false;
    m_attemptsLeft = sRetryCount;
    m_configUrl = url;
    // Clears what a busy service left behind in an earlier check; -1 means that no waiting time is
    // known.
    m_unavailable = false;
    m_retryTime = -1;
    m_timeoutTimer->stop();
    m_retryTimer->stop();
    doCheck();
}

// Sends one attempt. It is the entry for the first request and for both kinds of retry, so it
// leaves m_attemptsLeft alone.
void ConfigService::doCheck()
{
    const char category[] = "ConfigService::doCheck";
    // The address is built anew from m_configUrl, which stays without the added items; otherwise
    // each retry would append them again. A query already in the URL is kept.
    QUrl url(m_configUrl, QUrl::TolerantMode);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("orvane"));
    // The version is sent with a leading v: "4.2" becomes "v4.2".
    query.addQueryItem(QStringLiteral("AppVer"), QLatin1Char('v') + m_params.appVersion);
    query.addQueryItem(QStringLiteral("Locale"), m_params.locale);
    if (!m_params.muid.isEmpty())
        query.addQueryItem(QStringLiteral("Muid"), m_params.muid);
    if (!m_params.productIdSwapped.isEmpty())
        query.addQueryItem(QStringLiteral("ProductId"), m_params.productIdSwapped);
    QString program;
    // The item is added only when SystemConfig reports a user program.
    if (SystemConfig::getUserProgram(program))
        query.addQueryItem(QStringLiteral("userProgram"), program);
    url.setQuery(query);
    const QString fullUrl = url.toString(QUrl::FullyEncoded);
    Logger::LogInformation(category, QStringLiteral("Request config: %1").arg(fullUrl));

    // The configuration request carries no token, and it prefers the cache, so a stored answer may
    // be used in place of a download.
    const QNetworkRequest request = createRequest(fullUrl, QString::fromLatin1(m_userAgent), QString(), QString(), true);
    // The flag belongs to one attempt; left over from an earlier one it would make onReplyError()
    // pass over a handshake failure that has no TLS errors of its own.
    m_sslErrorsInAttempt = false;
    m_reply = m_network->get(request);
    connect(m_reply, &INetworkReply::started, this, &ConfigService::onConfigStarted);
    connect(m_reply, &INetworkReply::progress, this, &ConfigService::onConfigProgress);
    connect(m_reply, &INetworkReply::resending, this, &ConfigService::onConfigResend);
    connect(m_reply, &INetworkReply::finished, this, &ConfigService::onConfigReply);
    connect(m_reply, qOverload<QNetworkReply::NetworkError>(&INetworkReply::error), this, &ConfigService::onReplyError);
    connect(m_reply, &INetworkReply::sslErrors, this, &ConfigService::onSslErrors);
    m_timeoutTimer->start();
    Logger::LogInformation(category, QStringLiteral("Sent request"));
}

void ConfigService::onConfigStarted()
{
    onConfigProgress();
}

void ConfigService::onConfigProgress()
{
    // Each progress gives the attempt a new time-out, so a reply that stops is a time-out.
    if (m_timeoutTimer->isActive())
        m_timeoutTimer->start();
}

void ConfigService::onConfigResend(int aResendSecs)
{
    // Allows the announced delay plus a normal time-out, or the wait itself would count as a
    // stall: a delay of 30 with a time-out of 10 gives 40000 ms.
    m_timeoutTimer->start((aResendSecs + sTimeoutSecs) * 1000);
}

// Handles an attempt that made no progress in time. It retries at once, unlike a network error,
// since the time-out has already been a pause.
void ConfigService::onRequestTimedout()
{
    const char category[] = "ConfigService::onRequestTimedout";
    Logger::LogInformation(category, QStringLiteral("Request timedout"));
    emit uploadError(QStringLiteral("Request timedout"));
    // A deleted reply can no longer signal, so the abandoned attempt cannot reach onConfigReply()
    // once the next one has started.
    delete m_reply.data();
    m_reply = nullptr;
    --m_attemptsLeft;
    if (m_attemptsLeft > 0) {
        Logger::LogInformation(category, QStringLiteral("RETRY download of config"));
        doCheck();
        return;
    }
    emit ErrorSignaller::instance().errorReport(m_params.muid, 27, QString(), RequestFailure::timedOut());
    finished(false);
}

// Only records what went wrong; the decision to retry or to report is made in onConfigReply(),
// which reads m_lastFailure and the other fields set here.
void ConfigService::onReplyError(QNetworkReply::NetworkError aError)
{
    auto *reply = qobject_cast<INetworkReply *>(sender());
    const QString text = OrvaneHelper::getErrorReport(reply);
    Logger::LogInformation("ConfigService::onReplyError", text);
    // Qt reports the TLS errors first and then the failed handshake they caused: the TLS
    // errors are what went wrong.
    if (aError == QNetworkReply::SslHandshakeFailedError && m_sslErrorsInAttempt)
        return;
    m_lastErrorText = text;
    m_lastFailure = RequestFailure::ofReply(reply, m_configUrl);
    m_lastErrorKind = 9;
}

// Records the TLS errors for the report and raises the flag that keeps onReplyError() from
// overwriting them. The errors are not ignored, so the handshake still fails.
void ConfigService::onSslErrors(QList<QSslError> aSslErrors)
{
    m_lastErrorText = OrvaneHelper::getSslErrorReport(aSslErrors);
    m_lastFailure = RequestFailure::secureConnectionFailed();
    m_lastErrorKind = 20;
    m_sslErrorsInAttempt = true;
    Logger::LogInformation("ConfigService::onSslErrors", m_lastErrorText);
}

// Decides how an attempt ends: a busy service ends the check with a waiting time, an HTTP error
// status ends it at once, other network errors are retried while attempts remain, and a good body
// is merged.
void ConfigService::onConfigReply()
{
    const char category[] = "ConfigService::onConfigReply";
    m_timeoutTimer->stop();
    INetworkReply *reply = m_reply.data();
    // Turns away a signal from a reply other than the current one, so it cannot end or repeat the
    // check in its place.
    if (!reply || reply != sender())
        return;
    const QNetworkReply::NetworkError error = reply->error();
    // The body can be read from the reply once, so it is taken here, before the outcome is known;
    // both the log and the merge need it.
    const QByteArray body = reply->readAll();
    m_reply = nullptr;
    // The reply is the sender of the signal being handled, so it must not be deleted directly. It
    // stays usable below for its headers and attributes until control returns to the event loop.
    reply->deleteLater();
    const QString bodyText = QString::fromUtf8(body);
    Logger::LogInformation(category, loggableBody(bodyText));

    if (error != QNetworkReply::NoError) {
        emit uploadError(QStringLiteral("Upload error = %1").arg(int(error)));
        // Busy (a 503 or a 429, or held back inside a time the service named): the caller
        // waits for the time it named, and nothing is asked before it.
        if (m_lastFailure.isBusy()) {
            m_unavailable = true;
            // Held back inside a time named before: what is left of it.
            const qint64 heldUntil = reply->heldBackUntilSecs();
            // A hold until 1000 at time 940 leaves 60 seconds, and one that has passed gives 0,
            // not a negative time. Without a hold the reply's own headers decide.
            m_retryTime = heldUntil > 0 ? int(qMax<qint64>(0, heldUntil - qint64(Util::Time::now().getSecs())))
                                        : OrvaneHelper::findServiceRetryTime(reply);
            Logger::LogInformation(category, QStringLiteral("HTTP %1 Retry-After Header: %2, Time: %3")
                                                 .arg(m_lastFailure.httpStatus())
                                                 .arg(OrvaneHelper::findHeader(QStringLiteral("Retry-After"), reply))
                                                 .arg(m_retryTime));
            emit ErrorSignaller::instance().errorReport(
                m_params.muid, m_lastErrorKind, m_lastErrorText, m_lastFailure);
            finished(false);
            m_attemptsLeft = 0;
            return;
        }
        --m_attemptsLeft;
        // An answer of the service is its answer: asked again it would say the same.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With 5 attempts and a 404, the check ends after the first. A connection that failed
        // before any status arrived has an invalid attribute and is retried.
        if (m_attemptsLeft <= 0 || (status.isValid() && status.toInt() >= 400)) {
            emit ErrorSignaller::instance().errorReport(
                m_params.muid, m_lastErrorKind, m_lastErrorText, m_lastFailure);
            finished(false);
            return;
        }
        Logger::LogInformation(category, QStringLiteral("Schedule RETRY download of config (%1 to go)").arg(m_attemptsLeft));
        // Waits one time-out span before the next attempt, so a network that fails at once does
        // not use up the attempts within moments.
        m_retryTimer->start(sTimeoutSecs * 1000);
        return;
    }

    // An unreadable body is not retried; the check fails at once, and the configuration held
    // before stays in place.
    if (!mergeReply(body, OrvaneHelper::getUtcTimeFromHttpDateHeader(reply))) {
        // The report's details reach the log as well.
        const QString shown = loggableBody(bodyText);
        Logger::LogInformation(category, QStringLiteral("Failed to parse reply: %1").arg(shown));
        emit ErrorSignaller::instance().errorReport(
            m_params.muid, 2, shown, RequestFailure::unreadableAnswer());
        finished(false);
        return;
    }
    finished(true);
}

// Builds the configuration in layers, later ones winning: the downloaded document, the defaults,
// the preferences, then the document's own orvane_config member and the preferences once more.
// Returns false before anything is changed if the body is no JSON object.
bool ConfigService::mergeReply(const QByteArray &body, qint64 serverTime)
{
    Json::Value document;
    // Only an object is a configuration; anything else would break every lookup.
    if (!parseJson(body, document) || !document.isObject())
        return false;
    // Replaces the old configuration as a whole, so values that the new document no longer has do
    // not linger. The defaults went with it and must be laid over again.
    m_config = document;
    initDefaults();
    // Server time minus local time: 1000 against 990 stores 10, so the value is positive when the
    // server is ahead. A serverTime of 0 means that none is known, and nothing is stored.
    if (serverTime != 0)
        m_config[CSKey::server_time_diff] = Json::Int64(serverTime - QDateTime::currentSecsSinceEpoch());
    // The const find() does not create the member when it is absent, as operator[] would. A copy
    // of the object is passed on because parseOrvaneConfig() writes into m_config, the very
    // document that holds it.
    const Json::Value *orvaneConfig = m_config.find(CSKey::orvane_config, CSKey::orvane_config + strlen(CSKey::orvane_config));
    if (orvaneConfig && orvaneConfig->isObject())
        parseOrvaneConfig(Json::Value(*orvaneConfig));
    return true;
}

// The common end of a check, good or bad.
void ConfigService::finished(bool ok)
{
    // Both flags are set before the signal, so a slot that calls getConfiguration() is not turned
    // away as if the check were still running.
    m_checking = false;
    Logger::LogInformation("ConfigService::finished", QStringLiteral("Reply %1").arg(ok ? "OK" : "ERROR"));
    m_configured = ok;
    emit configServiceReply(ok);
}

void ConfigService::initDefaults()
{
    const char category[] = "ConfigService::initDefaults";
    Json::Value defaults;
    if (!SystemConfig::getConfigServiceDefaults(defaults)) {
        // A failure is logged and leaves m_config as it was, possibly a null value; this is one
        // reason why the getters test isObject() first.
        Logger::LogError(0, category, QStringLiteral("Failed to parse default config values"));
        return;
    }
    Logger::LogInformation(category, QString());
    parseOrvaneConfig(defaults);
}

// Copies the body for the log and puts *** in place of string and plain values whose member name
// SystemConfig counts as secret. It scans tokens and does not parse, so it also works on a body
// that is no valid JSON. If "token" is such a name, {"token": "abc"} becomes {"token": "***"}.
QString ConfigService::loggableBody(const QString &body)
{
    QString shown;
    shown.reserve(body.size());
    const int size = body.size();
    // Set by a secret's member name and its ':', cleared by the next token: its value.
    bool secretValue = false;
    // Raised by the name alone; the value state starts only at the colon, so the name is not taken
    // for its own value.
    bool afterSecretName = false;
    int i = 0;
    while (i < size) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('"')) {
            // A string token, escapes included; an unterminated one runs to the end.
            int end = i + 1;
            QString text;
            while (end < size && body.at(end) != QLatin1Char('"')) {
                if (body.at(end) == QLatin1Char('\\') && end + 1 < size) {
                    const QChar escaped = body.at(end + 1);
                    // The four digits end at end + 5, which must still lie inside the body.
                    // Without four hex digits the u is taken as a plain escaped character.
                    if (escaped == QLatin1Char('u') && end + 5 < size) {
                        bool ok = false;
                        const ushort unit = body.mid(end + 2, 4).toUShort(&ok, 16);
                        text += ok ? QChar(unit) : escaped;
                        end += ok ? 6 : 2;
                        continue;
                    }
                    text += escaped;
                    end += 2;
                    continue;
                }
                text += body.at(end++);
            }
            // Steps over the closing quote; qMin keeps an unterminated string from running past
            // the end.
            end = qMin(end + 1, size);
            // Looks past blanks and comments, as a name may be separated from its colon. The scan
            // itself still resumes at `end`, so what was skipped is copied too.
            const int next = skipBlanks(body, end);
            if (next < size && body.at(next) == QLatin1Char(':')) {
                // A member name: for "<section>:<key>" its key decides, as in prefs.ini.
                afterSecretName = SystemConfig::isSecretKey(text.mid(text.lastIndexOf(QLatin1Char(':')) + 1));
                secretValue = false;
                shown += body.midRef(i, end - i);
            } else {
                if (secretValue)
                    shown += QLatin1String("\"***\"");
                else
                    shown += body.midRef(i, end - i);
                secretValue = afterSecretName = false;
            }
            i = end;
            continue;
        }
        // Comments are allowed in the document; a quote inside one starts no string.
        const int afterComment = commentEnd(body, i);
        // Comments are copied without touching the two flags, so a comment between a secret's
        // colon and its value does not uncover the value.
        if (afterComment > i) {
            shown += body.midRef(i, afterComment - i);
            i = afterComment;
            continue;
        }
        if (c == QLatin1Char(':') && afterSecretName) {
            secretValue = true;
            afterSecretName = false;
            shown += c;
            ++i;
            continue;
        }
        // With a secret name, "pin": 1234, becomes "pin": ***, and the comma is copied by the next
        // round.
        if (secretValue && !c.isSpace() && c != QLatin1Char('{') && c != QLatin1Char('[')) {
            // A number, true, false or null of a secret's name: up to the next delimiter.
            int end = i;
            while (end < size && !body.at(end).isSpace() && body.at(end) != QLatin1Char(',')
                && body.at(end) != QLatin1Char('}') && body.at(end) != QLatin1Char(']')
                && body.at(end) != QLatin1Char('"') && body.at(end) != QLatin1Char('/'))
                ++end;
            // When the value is missing and a delimiter follows directly, nothing is masked, and
            // the character is copied below so that the scan moves on.
            if (end > i) {
                shown += QLatin1String("***");
                i = end;
                secretValue = false;
                continue;
            }
        }
        // Blanks leave the flags as they are, since they may stand between name, colon and value;
        // another character ends the wait for a value.
        if (!c.isSpace())
            secretValue = afterSecretName = false;
        shown += c;
        ++i;
    }
    return shown;
}

// Applies the string members of `object`: a plain name goes into m_config, and a "<section>:<key>"
// name becomes a preference. Then it copies the Config section of the preferences over m_config,
// so a local entry wins over the same name from the service. Used for the defaults as well as for
// a downloaded object.
void ConfigService::parseOrvaneConfig(const Json::Value &object)
{
    const char category[] = "ConfigService::parseOrvaneConfig";
    if (object.isObject()) {
        for (const std::string &member : object.getMemberNames()) {
            const Json::Value &value = object[member];
            // Numbers, objects and other kinds are skipped, since preferences and lookups deal in
            // text.
            if (!value.isString())
                continue;
            const QString name = fromUtf8(member);
            const QString text = fromUtf8(value.asString());
            // The last colon separates, so a section may contain colons itself: "A:B:c" gives
            // section "A:B" and key "c".
            const int colon = name.lastIndexOf(QLatin1Char(':'));
            if (colon < 0) {
                m_config[member] = value.asString();
                Logger::LogInformation(
                    category, QStringLiteral("Adding config %1 = %2").arg(name, SystemConfig::loggableValue(name, text)));
                continue;
            }
            const QString section = name.left(colon);
            const QString key = name.mid(colon + 1);
            // The test must come before setKeyValue(), which would store the value.
            if (isRefusedPref(section, key)) {
                Logger::LogWarning(category, QStringLiteral("Refused pref %1 %2 from service").arg(section, key));
                continue;
            }
            Logger::LogInformation(category,
                QStringLiteral("Setting pref %1 %2 to %3").arg(section, key, SystemConfig::loggableValue(key, text)));
            SystemConfig::setKeyValue(section, key, text);
        }
    }
    const QString configSection = QStringLiteral("Config");
    // Runs even when `object` is no object, and after its members have been applied; that order
    // gives the local entries the last word.
    for (const QString &key : SystemConfig::getKeys(configSection)) {
        QString value;
        if (!SystemConfig::getKeyValue(configSection, key, value))
            continue;
        m_config[toUtf8(key)] = toUtf8(value);
        Logger::LogInformation(
            category, QStringLiteral("Use Config pref value %1 = %2").arg(key, SystemConfig::loggableValue(key, value)));
    }
}

// The default configuration must be installed before the request's TLS settings are read, because
// a request without settings of its own reports the default ones.
QNetworkRequest ConfigService::createSecureRequest()
{
    // Every secure request carries the installed certificate set, whoever builds it first.
    setDefaultCaCertificates();
    QNetworkRequest request;
    QSslConfiguration tls = request.sslConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    return request;
}

// Builds a request from its parts, leaving out what is empty. An empty `url` has no https scheme,
// so a token given with it is dropped too.
QNetworkRequest ConfigService::createRequest(const QString &url, const QString &userAgent, const QString &token,
    const QString &secret, bool preferCache)
{
    const char category[] = "ConfigService::createRequest";
    QNetworkRequest request = createSecureRequest();
    if (!url.isEmpty())
        request.setUrl(QUrl(url, QUrl::TolerantMode));
    if (!token.isEmpty()) {
        // Account tokens travel only encrypted.
        if (request.url().scheme() != QLatin1String("https")) {
            Logger::LogWarning(category, QStringLiteral("Authorization dropped: not https"));
        } else {
            const QString authorization = QStringLiteral("MMF access_token=\"%1\", access_token_secret=\"%2\"").arg(token, secret);
            request.setRawHeader("Authorization", authorization.toUtf8());
            // The log says that a header was added but shows neither token nor secret.
            Logger::LogInformation(category, QStringLiteral("Add Authorization to request"));
        }
    }
    if (!userAgent.isEmpty())
        request.setRawHeader("User-Agent", userAgent.toLatin1());
    if (preferCache)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    return request;
}

// Starts building the certificate set on a worker, to spare the first request that work. It helps
// only if called before the first setDefaultCaCertificates(), which otherwise builds the set
// itself.
void ConfigService::prepareDefaultCaCertificates()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // A packaged_task can be moved but not copied, while the pool's function object must be
        // copyable; the shared pointer bridges this and keeps the task alive until it has run.
        auto task = std::make_shared<std::packaged_task<CertificateSet()>>(
            [cleared = sClearDefaultCaCertificates] { return buildCertificateSet(cleared); });
        // Stored before the worker starts, so that a caller finds a valid future and waits for the
        // result instead of building a second set.
        preparedCertificates() = task->get_future().share();
        // The global pool is waited for when the application object goes, so the worker never
        // outlives the resources it reads.
        QThreadPool::globalInstance()->start([task] { (*task)(); });
    });
}

// Installs the set on the first call and does nothing later. Callers arriving meanwhile wait in
// call_once, so on return the set is in place.
bool ConfigService::setDefaultCaCertificates()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        const char category[] = "ConfigService::setDefaultCaCertificates";
        const std::shared_future<CertificateSet> &prepared = preparedCertificates();
        // get() blocks until the worker is done. An empty set has cleared == false, which can
        // equal the setting by chance, so valid() is tested as well before the set is used.
        CertificateSet set = prepared.valid() ? prepared.get() : CertificateSet();
        // Built with another setting, or not at all: build it here.
        if (!prepared.valid() || set.cleared != sClearDefaultCaCertificates)
            set = buildCertificateSet(sClearDefaultCaCertificates);
        if (set.cleared)
            Logger::LogInformation(category, QStringLiteral("Cleared default certs"));
        // The notes are logged here, on the calling thread, because the worker only collects them.
        for (const CertificateNote &note : set.notes) {
            if (note.level == Error)
                Logger::LogError(0, category, note.text);
            else if (note.level == Trace)
                Logger::LogTrace(category, note.text);
            else
                Logger::LogInformation(category, note.text);
        }
        // Starts from the present default and changes only the certificates, so other TLS defaults
        // are kept.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(set.certificates);
        QSslConfiguration::setDefaultConfiguration(tls);
    });
    return true;
}

QNetworkRequest ConfigService::getRequest(const QString &url, const QString &token, const QString &secret,
    bool preferCache) const
{
    Logger::LogInformation("ConfigService::getRequest", url);
    // The user agent comes from this service, so requests built by a clone or an updated service
    // carry the one copied by replaceWith().
    return createRequest(url, QString::fromLatin1(m_userAgent), token, secret, preferCache);
}

// Passes no token, so the request has no Authorization header.
QNetworkRequest ConfigService::getRequestIgnoreErrors(const QString &url, bool preferCache) const
{
    Logger::LogInformation("ConfigService::getRequestIgnoreErrors", url);
    return createRequest(url, QString::fromLatin1(m_userAgent), QString(), QString(), preferCache);
}

// Returns an empty string, not null, for a missing key. A number or other non-string value also
// gives an empty string; it is not converted.
QString ConfigService::getConfigValue(const QString &key) const
{
    if (!m_config.isObject())
        return QLatin1String("");
    const std::string name = toUtf8(key);
    const Json::Value *value = m_config.find(name.data(), name.data() + name.size());
    if (!value || !value->isString())
        return QLatin1String("");
    return fromUtf8(value->asString());
}

// Placeholders are filled at each call, so the URL follows a changed locale. An unknown key gives
// an empty URL.
QString ConfigService::getServiceUrl(const QString &key) const
{
    const QString url = replacePlaceholders(getConfigValue(key));
    Logger::LogInformation("ConfigService::getServiceUrl", QStringLiteral("%1 => %2").arg(key, url));
    return url;
}

QString ConfigService::replacePlaceholders(const QString &text) const
{
    QString result = text;
    result.replace(QLatin1String("{LOCALE}"), m_params.locale);
    result.replace(QLatin1String("{DEVICE_ID}"), m_params.muid);
    result.replace(QLatin1String("{MUID}"), m_params.muid);
    result.replace(QLatin1String("{PRODUCT_ID}"), m_params.productId);
    result.replace(QLatin1String("{DAYS}"), m_params.ephemerisDays);
    // The service does not know the account or the activity, so both become %1 for the caller to
    // fill with arg(): "/{LOCALE}/{ACCOUNT_ID}" gives "/en_us/%1". If both occur, one value fills
    // both.
    result.replace(QLatin1String("{ACCOUNT_ID}"), QLatin1String("%1"));
    result.replace(QLatin1String("{ACTIVITY_ID}"), QLatin1String("%1"));
    return result;
}

// Returns the string members of the support_links object with their placeholders filled, sorted by
// name as a QMap is. A missing object gives an empty map.
QMap<QString, QString> ConfigService::getSupportLinks() const
{
    QMap<QString, QString> links;
    if (!m_config.isObject())
        return links;
    const Json::Value *object = m_config.find(support_links, support_links + strlen(support_links));
    if (!object || !object->isObject())
        return links;
    for (const std::string &member : object->getMemberNames()) {
        const Json::Value &value = (*object)[member];
        if (!value.isString())
            continue;
        const QString url = replacePlaceholders(fromUtf8(value.asString()));
        links.insert(fromUtf8(member), url);
        Logger::LogTrace("ConfigService::getSupportLinks", QStringLiteral("%1 => %2").arg(fromUtf8(member), url));
    }
    return links;
}

// Gives the seconds that mergeReply() stored, to be added to local time to get server time. It is
// 0 when no difference is known or the value does not fit an int.
int ConfigService::getServerTimeDiff() const
{
    if (!m_config.isObject())
        return 0;
    const Json::Value *value
        = m_config.find(CSKey::server_time_diff, CSKey::server_time_diff + strlen(CSKey::server_time_diff));
    return value && value->isInt() ? value->asInt() : 0;
}

// Splits the env setting, lower-cased, at its dashes: "prod" is an environment, "Abc-Prod" gives
// program abc and environment prod, and a third part becomes `rest`. Parts after the third are
// ignored, and an empty setting leaves all three empty.
void ConfigService::getEnvValues(QString &program, QString &environment, QString &rest) const
{
    const QString setting = getConfigValue(QStringLiteral("env"));
    const QStringList parts = setting.toLower().split(QLatin1Char('-'), Qt::KeepEmptyParts);
    program.clear();
    environment.clear();
    rest.clear();
    if (parts.size() == 1) {
        environment = parts.at(0);
    } else {
        program = parts.at(0);
        environment = parts.at(1);
        if (parts.size() >= 3)
            rest = parts.at(2);
    }
    // Here the first part is the environment and not a program: "prod-orvane2" gives environment
    // prod, rest orvane2 and no program. A third part is overwritten.
    if (environment == QLatin1String("orvane2")) {
        rest = QStringLiteral("orvane2");
        environment = program;
        program.clear();
    }
    // The last part takes the place of the environment: "abc-prod-eval" gives environment eval and
    // rest prod. It is tested after the case above, which has already replaced `rest`.
    if (rest == QLatin1String("eval"))
        std::swap(environment, rest);
    Logger::LogInformation("ConfigService::getEnvValues",
        QStringLiteral("%1 => prog:%2 env:%3 rest:%4").arg(setting, program, environment, rest));
}

QString ConfigService::getProgram() const
{
    QString program, environment, rest;
    getEnvValues(program, environment, rest);
    return program;
}

QString ConfigService::getEnvironment() const
{
    QString program, environment, rest;
    getEnvValues(program, environment, rest);
    return environment;
}

// Compares by prefix, so "abc" also matches a program "abcd". The program is in lower case and so
// must `prefix` be. `program`, if given, is filled even when the answer is false.
bool ConfigService::isProgram(const QString &prefix, QString *program) const
{
    const QString value = getProgram();
    if (program)
        *program = value;
    return value.startsWith(prefix);
}

bool ConfigService::isEnvironment(const QString &prefix, QString *environment) const
{
    const QString value = getEnvironment();
    if (environment)
        *environment = value;
    return value.startsWith(prefix);
}

// Looks up the URL of `key` and builds a request for it with the account's token; as in
// createRequest(), the token is left out unless that URL is https.
QNetworkRequest ConfigService::getServiceRequest(const QString &key, const QString &token, const QString &secret,
    bool preferCache) const
{
    return getRequest(getServiceUrl(key), token, secret, preferCache);
}

QNetworkRequest ConfigService::getServiceRequest(const QString &key, bool preferCache) const
{
    return getRequest(getServiceUrl(key), QString(), QString(), preferCache);
}
