// The pages of the application's own roads (its update, a crash report, the terms) and the
// golf-map confirmation, in English as a user reads them: what each must say, what it must
// not, its buttons and the commands they send, and whether it shows that it is working.

#include "BuildPaths.h"
#include "EnglishLocales.h"
#include "HandlerErrors.h"
#include "Locales.h"
#include "OpenedUrls.h"
#include "PostedEvents.h"
#include "QmlTestSupport.h"
#include "RequestFailure.h"
#include "TempDir.h"
#include "WatchStatus.h"
#include "WatchWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

using S = WatchStatus;
using E = HandlerErrors;

class ApplicationPages : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestLocales::chooseEnglish();
    }

    ApplicationPages()
    {
        QmlTest::prepare();
        warnings.ignore(QStringLiteral("does not support"));
        english.load(QStringLiteral(ENGLISH_CATALOGUE));
        QCoreApplication::installTranslator(&english);
        status->setMuID(QStringLiteral("Application"));
        window = std::make_unique<WatchWindow>(status.toWeakRef());
        EXPECT_TRUE(window->init(&engine));
        page = QmlTest::find(window->window(), "Page");
    }
    ~ApplicationPages() override
    {
        window.reset();
        TestSupport::deliverPostedEvents();
        QCoreApplication::removeTranslator(&english);
        EXPECT_EQ(warnings.messages(), QStringList());
    }

    QQuickItem *item(const char *name) const
    {
        return qobject_cast<QQuickItem *>(QmlTest::find(window->window(), name));
    }

    // What the page reads: its title and text, without markup.
    QString reads() const
    {
        QString text = page->property("message").toString() + QLatin1Char('\n') + page->property("subMessage").toString();
        return text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    }

    // The labels of the page's visible buttons, left to right.
    QStringList buttons() const
    {
        QStringList labels;
        for (const char *name : { "actionButton", "cancelButton" }) {
            QQuickItem *button = item(name);
            if (!button || !button->isVisible())
                continue;
            if (QObject *caption = QmlTest::find(button, "buttonText"))
                labels.append(caption->property("text").toString());
        }
        return labels;
    }

    // The command a button sends when pressed; NO_COMMAND for none.
    S::Command commandOf(const char *button)
    {
        QSignalSpy spy(status.data(), &WatchStatus::action);
        QMetaObject::invokeMethod(QmlTest::find(window->window(), button), "clicked");
        return spy.isEmpty() ? S::NO_COMMAND : spy.first().first().value<S::Command>();
    }

    // Before anything else is made and after everything else has gone.
    QmlTest::OwnUserData userData;
    QQmlEngine engine;
    QmlTest::WarningGuard warnings { engine };
    QTranslator english;
    QSharedPointer<WatchStatus> status { new WatchStatus };
    std::unique_ptr<WatchWindow> window;
    QObject *page = nullptr;
};

} // namespace

TEST_F(ApplicationPages, eachPageSaysWhatIsTrueOnItsRoad)
{
    ASSERT_TRUE(page);
    const auto offer = [](bool required) {
        return [required](WatchStatus &s) {
            s.setOrvaneUpdateRequired(required);
            s.setState(S::ORVANE_UPDATE_AVAILABLE, 0);
        };
    };
    const auto error = [](E::Type type, const char *detail) {
        return [type, detail](WatchStatus &s) {
            s.setError(type, QString::fromUtf8(detail));
            s.setState(S::ERROR_STATE, 0);
        };
    };
    // An error page of a request that failed so: the page decides on the failure's kind.
    const auto failed = [](E::Type type, const RequestFailure &failure) {
        return [type, failure](WatchStatus &s) {
            s.setError(type, QString(), 0, failure);
            s.setState(S::ERROR_STATE, 0);
        };
    };
    const auto at = [](S::State state, int progress) {
        return [state, progress](WatchStatus &s) { s.setState(state, progress); };
    };
    const struct
    {
        const char *name;
        std::function<void(WatchStatus &)> reach;
        QStringList says;
        QStringList never;
        QStringList buttons;
        QList<S::Command> commands;
        // The ring shows that it works.
        bool working;
    } cases[] = {
        // The application's update.
        { "offered, this version below the minimum", offer(true), { "Update available", "cannot be used without it" },
            { "ready to install", "go on" }, { "Update now", "Quit" }, { S::PERFORM_ORVANE_UPDATE, S::QUIT_ORVANE_UPDATE },
            false },
        { "offered, this version still works", offer(false), { "Update available", "go on with this version" },
            { "ready to install", "cannot be used" }, { "Update now", "Not now" },
            { S::PERFORM_ORVANE_UPDATE, S::CONTINUE_FROM_ERROR }, false },
        { "downloading, before the first bytes", at(S::ORVANE_UPDATE_DOWNLOADING, -1),
            { "Downloading update", "Downloads folder" }, {}, {}, {}, true },
        { "download failed, this version still works",
            error(E::E_ORVANE_DOWNLOAD_FAILED,
                "The update could not be downloaded: the service met a problem of its own."),
            { "Application not updated",
                "The update could not be downloaded: the service met a problem of its own. This version "
                "still works", "www.marlek.com" },
            { "no longer works", "closes", "not saved" }, { "Got it" }, { S::CONTINUE_FROM_ERROR }, false },
        { "download failed, this version below the minimum",
            error(E::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM,
                "The update could not be downloaded: the service did not answer in time."),
            { "Application not updated", "could not be downloaded: the service did not answer in time. This version",
                "This version no longer works with Marlek Sports", "www.marlek.com", "It closes when you click Got it." },
            { "still works", "not saved" }, { "Got it" }, { S::QUIT_ORVANE_UPDATE }, false },
        // It arrived, and the Downloads folder did not take it.
        { "downloaded, not saved",
            error(E::E_ORVANE_DOWNLOAD_FAILED,
                "The update was downloaded but not saved: check your Downloads folder's room and permissions."),
            { "Application not updated", "was downloaded but not saved", "Downloads folder's room and permissions",
                "permissions. This version still works" },
            { "could not be downloaded" }, { "Got it" }, { S::CONTINUE_FROM_ERROR }, false },
        // The service answered that it is busy or not available: so the page says, the time of
        // today once, as a time; a service not found tells what to check, not a server's name.
        { "service busy until a time", error(E::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, "04:53"),
            { "Service unavailable", "Marlek Sports is busy until 04:53. Try again after that." },
            { "cannot be reached", "after 04:53", "/20" }, { "Try again" }, { S::SKIP_TO_CHARGING }, false },
        { "service not available", error(E::E_CONFIG_UNAVAILABLE_PROBLEM, ""),
            { "Service unavailable", "Marlek Sports is not available right now. Try again in a few minutes." },
            { "cannot be reached", "device" }, { "Try again" }, { S::SKIP_TO_CHARGING }, false },
        { "service busy, a network page",
            failed(E::E_NETWORK_ERROR,
                RequestFailure::busyUntilTime(QDateTime(QDate::currentDate(), QTime(4, 53)).toSecsSinceEpoch())),
            { "Service unavailable", "Marlek Sports did not take the request: the service is busy until 04:53. Click "
                                     "Try again after that time." },
            { "cannot be reached", "Network problem", "Try again later" }, { "Try again" }, { S::CONTINUE_FROM_ERROR },
            false },
        { "service not found",
            failed(E::E_NETWORK_ERROR, RequestFailure::of(QNetworkReply::HostNotFoundError, 0, {}, {}, -1)),
            { "Network problem", "Marlek Sports cannot be reached: the service was not found on the network. Check "
                                 "the internet connection, then click Try again." },
            { "config.", "busy" }, { "Try again" }, { S::CONTINUE_FROM_ERROR }, false },
        // A newer version this system cannot run: this one goes on.
        { "newer version needs a newer system", error(E::E_ORVANE_UNSUPPORTED_OS, "Newer OS"),
            { "System not supported", "needs a newer operating system", "This version goes on working",
                "click Got it to go on" },
            { "no longer supported", "closes" }, { "Got it" }, { S::CONTINUE_FROM_ERROR }, false },
        { "below the minimum at the check", error(E::E_ORVANE_NOT_COMPATIBLE, "4.0.0"),
            { "Update required",
                "This version no longer works with Marlek Sports. It closes when you click Got it: get the new one "
                "from www.marlek.com." },
            { "download", "4.0.0" }, { "Got it" }, { S::QUIT_ORVANE_UPDATE }, false },
        // A crash report, offered at a start: kept from an earlier run, whether that run was the
        // last one or a normal exit came between.
        { "crash report offered", at(S::CRASH_REPORT, 0),
            { "closed unexpectedly in an earlier run", "kept on this computer", "crash report" },
            { "The application closed unexpectedly." }, { "Send", "Not now" },
            { S::SEND_CRASH_REPORT, S::CONTINUE_FROM_ERROR }, false },
        // A crash report.
        { "sending the crash report", at(S::CRASH_REPORT_UPLOAD, -1), { "Sending report", "Sending the crash report." },
            {}, {}, {}, true },
        { "crash report not sent", error(E::E_CRASH_REPORT_NOT_SENT, "the service met a problem of its own."),
            { "Report not sent", "could not be sent: the service met a problem of its own. It is kept", "next start" },
            { "sent." }, { "Got it" }, { S::CONTINUE_FROM_ERROR }, false },
        // The terms, and the golf maps asked for from Settings, where nothing was looked up.
        { "terms", at(S::CHECK_LEGAL, 0), { "Please read and accept the terms and conditions" }, {},
            { "Accept", "Decline" }, { S::ACCEPT_LEGAL, S::REJECT_LEGAL }, false },
        { "update golf maps", at(S::CONFIRM_GOLF_GLOBALUPDATE, 0), { "Update golf maps", "loaded again" },
            { "available", "New " }, { "Update maps", "Not now" }, { S::FIX_GOLF_MAPS, S::CONTINUE_FROM_ERROR }, false },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Through another page, so each is entered afresh.
        status->setError(E::E_NO_ERROR, QString());
        status->setOrvaneUpdateRequired(true);
        status->setState(S::NOT_CONNECTED, 0);
        each.reach(*status);
        const QString text = reads();
        for (const QString &part : each.says)
            EXPECT_TRUE(text.contains(part)) << "lacks \"" << part.toStdString() << "\": " << text.toStdString();
        for (const QString &part : each.never)
            EXPECT_FALSE(text.contains(part)) << "says \"" << part.toStdString() << "\": " << text.toStdString();
        EXPECT_EQ(buttons(), each.buttons);
        QList<S::Command> commands;
        for (const char *button : { "actionButton", "cancelButton" }) {
            if (const S::Command command = commandOf(button); command != S::NO_COMMAND)
                commands.append(command);
        }
        EXPECT_EQ(commands, each.commands);
        EXPECT_EQ(item("progressView")->isVisible(), each.working);
    }
}

// The terms page's link opens the terms, as any link of a page does.
TEST_F(ApplicationPages, theTermsLinkOpensTheTerms)
{
    ASSERT_TRUE(page);
    OpenedUrls opened;
    status->setState(S::CHECK_LEGAL, 0);
    auto *quickWindow = qobject_cast<QQuickWindow *>(window->window());
    ASSERT_TRUE(QmlTest::waitFor([&] { return quickWindow->isExposed(); }));
    QQuickItem *text = item("subMessage");
    ASSERT_TRUE(QmlTest::waitForAnimationsToEnd(quickWindow));
    // The first point of the text that lies on a link.
    QPointF onLink(-1, -1);
    for (int y = 2; y < text->height() && onLink.x() < 0; y += 4) {
        for (int x = 2; x < text->width(); x += 4) {
            QString link;
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (!link.isEmpty()) {
                onLink = QPointF(x + 2, y);
                break;
            }
        }
    }
    ASSERT_GE(onLink.x(), 0) << text->property("text").toString().toStdString();
    QTest::mouseClick(quickWindow, Qt::LeftButton, Qt::NoModifier, text->mapToScene(onLink).toPoint());
    EXPECT_EQ(opened.urls, QList<QUrl>({ QUrl(QStringLiteral("https://www.marlek.com/legal/terms")) }));
}
