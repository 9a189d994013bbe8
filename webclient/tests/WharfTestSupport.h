#pragma once

#include "INetworkReply.h"
#include "ServiceBusy.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QTranslator>
#include <gtest/gtest.h>

class QHttpMultiPartCreator;

// Gives every case its own prefs.ini.
class WharfTest : public ::testing::Test
{
protected:
    WharfTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
    }
    ~WharfTest() override
    {
        SystemConfig::SetDesktopFolders(QString(), QString());
        // A local server's port may come again in a later test: no busy time outlives its test.
        ServiceBusy::forgetAll();
    }

    void writePrefs(const QByteArray &text) const { dir.write("prefs.ini", text); }
    QByteArray prefs() const { return dir.exists("prefs.ini") ? dir.read("prefs.ini") : QByteArray(); }

    TestSupport::TempDir dir;
};

// Every signal of one reply, in order: "started", "resending(1)", "progress", "error(2)",
// "finished", "sslErrors(3)" (the number of errors). Repeated progress is kept once in a row.
class ReplyEvents
{
public:
    explicit ReplyEvents(INetworkReply *reply);

    bool waitFinished(int timeoutMs = TestSupport::waitBound());
    bool waitFor(const QString &event, int timeoutMs = TestSupport::waitBound());
    int count(const QString &event) const { return events.count(event); }

    QStringList events;
    // Milliseconds since construction at which each "resending" came.
    QList<qint64> resendingAt;
    QList<QSslError> sslErrors;

private:
    QElapsedTimer m_clock;
    // Ends the connections with this object.
    QObject m_context;
};

// Sends as the configuration service's access manager does: one send, the reply detached
// from the manager, both wrapped.
INetworkReply *wrappedSend(QNetworkAccessManager &manager, const QNetworkRequest &request, int verb,
    const QByteArray &body = {});
INetworkReply *wrappedSend(QNetworkAccessManager &manager, const QNetworkRequest &request, int verb,
    QHttpMultiPartCreator *creator);

// An address on 127.0.0.1 where nothing listens.
QUrl refusedUrl();

// The application's English catalogue, installed for one test: failures read as a person
// reads them.
class EnglishTexts
{
public:
    EnglishTexts();
    ~EnglishTexts();
    EnglishTexts(const EnglishTexts &) = delete;
    EnglishTexts &operator=(const EnglishTexts &) = delete;

    bool loaded() const { return m_loaded; }

private:
    QTranslator m_catalogue;
    bool m_loaded = false;
};

// Runs this test binary again with only `testName`, the environment variable WHARF_CHILD set
// to 1 and `environment` added; true when that run passed.
bool passesInChild(const char *testName, const QStringList &environment = {});
bool isChild();
