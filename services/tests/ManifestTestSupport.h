#pragma once

#include "AccountTestSupport.h"

#include "ManifestServiceManager.h"
#include "ServiceKeys.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QPair>
#include <QSignalSpy>
#include <QStringList>

// Manifest exchanges against the local HTTPS server (tokens travel only encrypted): the
// manifest service at "/manifest", its polls at "/manifest/<id>", files at "/files/<md5>";
// no network retries unless a case sets them; every engine tunable put back afterwards.
class ManifestTest : public AccountTest
{
protected:
    ManifestTest() { ManifestServiceManager::setNumNetworkRetries(0); }
    ~ManifestTest() override
    {
        ManifestServiceManager::setNumNetworkRetries(m_retries);
        ManifestServiceManager::setTimeoutSeconds(m_timeout);
        ManifestServiceManager::setPollGapSeconds(m_pollGap);
        ManifestServiceManager::setMaxActiveDownloads(m_maxDownloads);
    }

    QSharedPointer<ConfigService> manifestService()
    {
        const QString document = QStringLiteral("{\"service:manifest_upload\": \"%1\"}").arg(server.url("/manifest").toString());
        return TestSupport::servedConfigService(
            server, "/config.json", document.toUtf8(), ConfigService::Params("3.3.9", device(), "en_GB", 3));
    }

    static QString md5(const QByteArray& bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
    static QString filePath(const QByteArray& bytes) { return QStringLiteral("/files/") + md5(bytes); }
    // Serves the bytes at their own path (each request takes `step`, or the plain answer) and
    // gives their URL.
    QString serveFile(const QByteArray& bytes)
    {
        server.answer(filePath(bytes), 200, bytes);
        return server.url(filePath(bytes)).toString();
    }
    QString serveFile(const QByteArray& bytes, const TestSupport::HttpServer::Step& step)
    {
        server.script(filePath(bytes), { step });
        return server.url(filePath(bytes)).toString();
    }
    // Held until releaseHolds(), then answered with the bytes.
    QString serveHeldFile(const QByteArray& bytes)
    {
        return serveFile(bytes, TestSupport::HttpServer::Step::answer(TestSupport::Reply(200, bytes)).delayed(TestSupport::waitBound()));
    }
    int fileRequests() const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.path.startsWith(QLatin1String("/files/")) ? 1 : 0;
        return count;
    }

    // One file entry; `more` adds members as JSON text (", \"delete\": true").
    static QByteArray entry(quint32 id, const char* action, const QString& url = QString(), const char* more = "")
    {
        QByteArray text = "{\"fileIdentifier\": " + QByteArray::number(id) + ", \"action\": \"" + action + '"';
        if (!url.isEmpty())
            text += ", \"url\": \"" + url.toUtf8() + '"';
        return text + more + '}';
    }
    // A reply of manifest "m1"; `eta` < 0 leaves "etaSeconds" out, an empty list "files".
    static QByteArray reply(const QList<QByteArray>& files, int eta = 0, const char* id = "m1")
    {
        QByteArray text = QByteArray("{\"manifestId\": \"") + id + '"';
        if (eta >= 0)
            text += ", \"etaSeconds\": " + QByteArray::number(eta);
        if (!files.isEmpty()) {
            QByteArray list;
            for (const QByteArray& file : files)
                list += (list.isEmpty() ? "" : ", ") + file;
            text += ", \"files\": [" + list + ']';
        }
        return text + '}';
    }
    static TestSupport::HttpServer::Step json(const QByteArray& body)
    {
        return TestSupport::HttpServer::Step::answer(TestSupport::Reply(200, body).contentType("application/json"));
    }
    // The manifest upload's reply, then the polls' replies in turn (the last one repeats).
    // Cases of one test take ids of their own, so that no late request of an earlier case
    // takes a later one's replies.
    void script(const QByteArray& uploadReply, const QList<TestSupport::HttpServer::Step>& polls = {},
        const QByteArray& id = "m1")
    {
        server.script("/manifest", { json(uploadReply) });
        if (!polls.isEmpty())
            server.script(pollPath(id), polls);
    }
    static QString pollPath(const QByteArray& id) { return QStringLiteral("/manifest/") + QString::fromLatin1(id); }

    // The lines of one category's messages, without their level.
    QStringList messagesOf(const char* category) const
    {
        QStringList messages;
        for (const QString& line : log.linesOf(category))
            messages << line.section(QLatin1Char('|'), 1);
        return messages;
    }

private:
    int m_retries = ManifestServiceManager::getNumNetworkRetries();
    int m_timeout = ManifestServiceManager::getTimeoutSeconds();
    int m_pollGap = ManifestServiceManager::getPollGapSeconds();
    int m_maxDownloads = ManifestServiceManager::getMaxActiveDownloads();
};

// The engine with hooks that record what they get, started as a subclass starts it.
class RecordingManifestEngine : public ManifestServiceManager
{
public:
    explicit RecordingManifestEngine(ManifestDownloadCache* cache = nullptr)
        : ManifestServiceManager(QLatin1String(CSKey::manifest_upload), cache, nullptr)
    {
    }

    void start(const QSharedPointer<ConfigService>& service, const QByteArray& manifest, bool globalReset = false,
        const QSharedPointer<ProgressGroup>& group = {}, const QSharedPointer<const FitnessDeviceInfo>& info = {},
        const QString& token = QString(), const QString& secret = QString())
    {
        startExchange(service, token, secret, manifest, globalReset, group, info);
    }
    bool waitProcessed() { return processed.count() > 0 || processed.wait(TestSupport::waitBound()); }
    bool ok() const { return processed.value(0).value(0).toBool(); }
    UploadRequests uploads() const { return processed.value(0).value(1).value<UploadRequests>(); }
    QList<int> progress() const
    {
        QList<int> counts;
        for (const auto& signal : progressed)
            counts << signal[0].toInt();
        return counts;
    }
    static QStringList texts(const QSignalSpy& spy)
    {
        QStringList list;
        for (const auto& signal : spy)
            list << signal[0].toString();
        return list;
    }

    using ManifestServiceManager::checkComplete;

    void onDownloadedFile(QString fileId, QByteArray data) override { downloaded.append({ fileId, data }); }
    void onDeleteFile(QString fileId, bool ignoreMissing) override
    {
        deleted << fileId + (ignoreMissing ? QStringLiteral(" may") : QStringLiteral(" must"));
    }

    QList<QPair<QString, QByteArray>> downloaded;
    QStringList deleted;
    QSignalSpy processed { this, &ManifestServiceManager::manifestProcessed };
    QSignalSpy progressed { this, &ManifestServiceManager::manifestProgress };
    QSignalSpy uploadErrors { this, &ManifestServiceManager::uploadError };
    QSignalSpy downloadErrors { this, &ManifestServiceManager::downloadError };
};
