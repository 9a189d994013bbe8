#pragma once

// The web service of a whole watch visit, for tests that run the program from outside:
// HTTPS on 127.0.0.1 with a certificate the program trusts, a configuration document whose
// URLs all point at the stand-in itself, and every service path a visit asks for.
//
//   GET  /config.json                the configuration document ("service:" keys to own paths),
//                                    with the keys of the replies folder's "configuration" (a
//                                    JSON object) when it has one
//   POST /anon_file_upload/<name>    an anonymous file (the client appends its name to the URL)
//   POST /activity_upload            PENDING with an activity id; a post of usage data (a
//                                    preferences file, no activity) is answered at once
//   GET  /activity_upload/<id>       PENDING for `pendingPolls` polls, then FINISHED SUCCESS with
//                                    a start time (an hour after the previous activity's, or
//                                    `startMs` for all), a type and two exports: a file export
//                                    served at /exports/<id>.gpx, whose metadata name the
//                                    activity (<name>id</name>) and its files
//                                    (<desc>fileId sha256, …</desc>), and a link to
//                                    /activities/<id>
//   POST /device_token               "token:secret:auth" for the form's device_id, a new join
//   POST /register_device            {"signed_url": registration page}: the page's join
//                                    (device_id and auth of its query) is registered
//   GET  /user_prefs                 404 to the token of a join not yet registered, otherwise
//                                    the profile as any other service path:
//   any other service path           the body of the file named as the path's last segment in the
//                                    replies folder when given ("@STANDIN@" in it replaced by
//                                    the stand-in's address), else 200 "{}"
//   GET  /downloads/<name>           the file <name> of the replies folder's "downloads"
//
// An activity counts as received only once its success answer went out: then one line per
// file (JSON: "watch", "fileId", "sha256", "answeredAt" in UTC with milliseconds) is appended
// to the record file and flushed, so counts survive restarts of either side. An activity is
// received once however often its success is asked for again.
// With an acceptance file, each upload taken in counts there once its PENDING answer went out,
// as the account then holds the activity: the same line per file with its "activityId".
//
// The control port (plain HTTP, 127.0.0.1) sets failure modes per service path, and for
// /config.json and /downloads/ (every download below it):
//   /fault?path=/activity_upload&mode=unavailable&retryAfter=30[&count=n]  503 with Retry-After
//   /fault?path=...&mode=status&status=500[&retryAfter=30][&count=n]  that error status (400 to
//                                            599), with Retry-After when given
//   /fault?path=...&mode=close[&count=n]     status line, headers, half the body, then closed
//   /fault?path=...&mode=hang[&count=n]      no answer until /release or the stand-in ends
//   /fault?path=/activity_upload&mode=untrusted   the configuration's upload URL points at a
//                                            second port whose leaf no client trusts
//   /fault?path=...&mode=none                the path's normal answers again
//   (path=/downloads/ sets the mode of every download)
//   /release                                 ends every hang
//   /requests?path=...                       how many requests reached the path (both ports);
//                                            for a path ending "/", every path below it
//   /requests?path=...&times=1               one line per request: its arrival, milliseconds
//                                            since 1970 UTC, in arrival order
//   /requests?path=...&parts=1               one JSON line per request, in arrival order: its
//                                            "method" and its multipart "parts" ("name", the
//                                            content as "hex"), so a test reads what was sent
//   /received                                the record file's text
//   /proxy                                   the proxy's counts: "refused=N tunnelled=M"
//
// With a proxy user name, a proxy that asks for it and its password stands in front of the
// service on a port of its own (StandInProxy.h).

#include "HttpServer.h"
#include "StandInProxy.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>

class WebServiceStandIn : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        TestSupport::TestCertificate certificate;
        QString recordPath;
        // Empty for none.
        QString acceptedPath;
        QString repliesDir;
        int pendingPolls = 1;
        // Milliseconds since 1970 UTC: the start every activity is reported with; negative
        // for starts an hour apart.
        qint64 startMs = -1;
        // The main port keeps its connections open between requests, as a service's front
        // end usually does; otherwise each answer closes its connection.
        bool keepAlive = false;
        // Empty for no proxy.
        QByteArray proxyUser;
        QByteArray proxyPassword;
    };

    // The paths of the configuration document, by service key.
    static const QList<QPair<const char *, const char *>> &servicePaths();

    explicit WebServiceStandIn(const Options &options, QObject *parent = nullptr);
    ~WebServiceStandIn() override;

    // False when the record file does not open for appending.
    bool isReady() const { return m_record.isOpen(); }
    quint16 port() const { return m_main->port(); }
    quint16 controlPort() const { return m_control->port(); }
    quint16 untrustedPort() const { return m_untrusted->port(); }
    // 0 without a proxy.
    quint16 proxyPort() const { return m_proxy ? m_proxy->port() : 0; }
    QString configUrl() const;

private:
    struct Activity
    {
        QByteArray watch;
        QList<QPair<QString, QByteArray>> files;
        int polls = 0;
        int number = 0;
        bool received = false;
    };

    void scriptNormal(TestSupport::HttpServer &server, const QString &path);
    TestSupport::HttpServer::Step normalStep(TestSupport::HttpServer &server, const QString &path);
    TestSupport::Reply answerFor(const TestSupport::RecordedRequest &request);
    TestSupport::Reply configDocument();
    TestSupport::Reply acceptUpload(TestSupport::HttpServer &server, const TestSupport::RecordedRequest &request);
    TestSupport::Reply poll(const QString &id);
    TestSupport::Reply account(const TestSupport::RecordedRequest &request);
    TestSupport::Reply control(const TestSupport::RecordedRequest &request);
    static QByteArray exportOf(const Activity &activity, const QString &id);
    static QByteArray arrivalTimes(const QList<TestSupport::RecordedRequest> &requests);
    static QByteArray partsOf(QList<TestSupport::RecordedRequest> requests);
    // The activity's success answer went out: one line per file, the first time only.
    void record(const QString &id);
    void recordAccepted(const QString &id);
    static QByteArray linesOf(const Activity &activity, const QString &id);

    Options m_options;
    std::unique_ptr<TestSupport::HttpServer> m_main;
    std::unique_ptr<TestSupport::HttpServer> m_untrusted;
    std::unique_ptr<TestSupport::HttpServer> m_control;
    std::unique_ptr<StandInProxy> m_proxy;

    std::mutex m_mutex;
    QFile m_record;
    QFile m_accepted;
    QHash<QString, Activity> m_activities;
    // A watch's join by token: its device, the pair's secret, the page's auth value.
    struct Join
    {
        QString device;
        QString secret;
        QString auth;
        bool registered = false;
    };
    QHash<QString, Join> m_tokens;
    int m_nextActivity = 1;
    bool m_untrustedUpload = false;
};
