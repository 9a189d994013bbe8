#include "ConfigService.h"
#include "EnglishLocales.h"
#include "HttpServer.h"
#include "LogCapture.h"
#include "Locales.h"
#include "ProcessConfigServiceReply.h"
#include "ServiceBusy.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "Time.h"

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

using TestSupport::HttpServer;
using TestSupport::TempDir;

namespace {

const char category[] = "ProcessConfigServiceReply::onConfigServiceReply";
const QDate day(2024, 6, 14);

// Something else with the service's reply signal.
class NotAService : public QObject
{
    Q_OBJECT

signals:
    void configServiceReply(bool aOk);
};

// A real application service wired to a processor, its own prefs.ini, one attempt per fetch
// (a failure ends at once) and the test clock cleared afterwards.
class ProcessConfigServiceReplyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestLocales::chooseEnglish(R"(, {"locale": "nb_NO", "country": "Norge", "language": "Norsk", "deviceValue": "9"})");
    }

    ProcessConfigServiceReplyTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
        ConfigService::setNumNetworkRetries(1);
        Locales::instance().setLocale(QStringLiteral("en_GB"));
        service = std::make_unique<ConfigService>(
            ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr);
        QObject::connect(service.get(), &ConfigService::configServiceReply, &processor,
            &ProcessConfigServiceReply::onConfigServiceReply);
        record(&ProcessConfigServiceReply::ConfigOK, "ConfigOK");
        record(&ProcessConfigServiceReply::ConfigUnavailable, "ConfigUnavailable");
        record(&ProcessConfigServiceReply::ConfigTryReset, "ConfigTryReset");
        record(&ProcessConfigServiceReply::ConfigFail, "ConfigFail");
        QObject::connect(&processor, &ProcessConfigServiceReply::ConfigUnavailableTime, &processor,
            [this](const QString &retryAt) { outcomes.append("ConfigUnavailableTime(" + retryAt + ")"); });
    }
    ~ProcessConfigServiceReplyTest() override
    {
        Util::Time::clearTestTime();
        ConfigService::setNumNetworkRetries(5);
        Locales::instance().setLocale(QStringLiteral("en_GB"));
        SystemConfig::SetDesktopFolders(QString(), QString());
    }

    void record(void (ProcessConfigServiceReply::*signal)(), const char *name)
    {
        QObject::connect(&processor, signal, &processor, [this, name] { outcomes.append(name); });
    }

    // What the processor made of one fetch, which must end in a reply; one line per outcome.
    std::string fetch(const QString &path)
    {
        outcomes.clear();
        // Each fetch as the first of a run: a busy answer of an earlier one would hold it back.
        ServiceBusy::forgetAll();
        QSignalSpy replies(service.get(), &ConfigService::configServiceReply);
        service->getConfiguration(url(path));
        EXPECT_TRUE(replies.wait(TestSupport::waitBound())) << path.toStdString();
        return text(outcomes);
    }

    std::string logged() const { return text(log.linesOf(category)); }

    static std::string text(const QStringList &lines) { return lines.join('\n').toStdString(); }

    QString url(const QString &path) const { return server.url(path).toString(); }

    static void setClock(const QTime &time)
    {
        Util::Time::setTestTimeNow(Util::Time(static_cast<long>(QDateTime(day, time).toSecsSinceEpoch()), 0));
    }

    // A time of the clock's day reads as the time alone; one of another day with its date.
    static QString shortText(const char *locale, const QTime &time, int daysLater = 0)
    {
        const QLocale in { QString::fromLatin1(locale) };
        return daysLater == 0 ? in.toString(time, QLocale::ShortFormat)
                              : in.toString(QDateTime(day.addDays(daysLater), time), QLocale::ShortFormat);
    }

    TempDir dir;
    HttpServer server;
    TestSupport::LogCapture log;
    ProcessConfigServiceReply processor;
    std::unique_ptr<ConfigService> service;
    QStringList outcomes;
};

} // namespace

TEST_F(ProcessConfigServiceReplyTest, successIsOkEvenWhileAnEarlier503Stands)
{
    server.answer("/config.json", TestSupport::Reply(200, R"({"env": "prod"})").contentType("application/json"));
    EXPECT_EQ(fetch("/config.json"), text({ "ConfigOK" }));
    EXPECT_EQ(logged(), text({ "Information|Got ConfigService. URL: " + url("/config.json") }));

    server.unavailable("/down.json", "120");
    setClock(QTime(12, 0));
    EXPECT_EQ(fetch("/down.json"), text({ "ConfigUnavailableTime(" + shortText("en_GB", QTime(12, 5)) + ")" }));
    ASSERT_TRUE(service->configServiceUnavailable());

    // The service's own signal, while it still reports the 503 of its last fetch.
    outcomes.clear();
    emit service->configServiceReply(true);
    EXPECT_TRUE(service->configServiceUnavailable());
    EXPECT_EQ(text(outcomes), text({ "ConfigOK" }));
}

TEST_F(ProcessConfigServiceReplyTest, retryIsAtLeastFiveMinutesAheadInLocalTime)
{
    // Minutes only in the text, the minute at or after the retry: the clock's second decides
    // which wait a row can tell apart.
    struct Case
    {
        const char *retryAfter;
        QTime clock;
        QTime expected;
        int daysLater = 0;
    };
    const Case cases[] = {
        { "0", QTime(12, 0, 0), QTime(12, 5) },
        { "60", QTime(12, 0, 0), QTime(12, 5) },
        { "299", QTime(12, 0, 0), QTime(12, 5) }, // 299 s as asked would read 12:04
        { "299", QTime(12, 0, 59), QTime(12, 6) }, // 12:05:59 has not passed at 12:05
        { "240", QTime(12, 0, 30), QTime(12, 6) }, // 240 s as asked would read 12:05
        { "301", QTime(12, 0, 59), QTime(12, 6) },
        { "600", QTime(16, 39, 39), QTime(16, 50) }, // 16:49:39
        { "600", QTime(16, 39, 1), QTime(16, 50) }, // 16:49:01
        { "300", QTime(23, 54, 30), QTime(0, 0), 1 }, // 23:59:30: the next minute is another day's
        { "7200", QTime(12, 0, 0), QTime(14, 0) },
        { "7200", QTime(23, 0, 0), QTime(1, 0), 1 }, // past midnight: another day's time, with its date
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("Retry-After ") + c.retryAfter + " at " + c.clock.toString().toStdString());
        const QString path = QStringLiteral("/config-%1.json").arg(++row);
        server.unavailable(path, c.retryAfter);
        setClock(c.clock);
        log.clear();

        const QString expected = shortText("en_GB", c.expected, c.daysLater);
        EXPECT_EQ(fetch(path), text({ "ConfigUnavailableTime(" + expected + ")" }));
        EXPECT_EQ(logged(),
            text({ QStringLiteral("Information|ConfigService unavailable, retry at %1. URL: %2").arg(expected, url(path)) }));
        EXPECT_EQ(server.requestCount(path), 1);
    }
    EXPECT_EQ(shortText("en_GB", QTime(12, 5)).toStdString(), "12:05");
    EXPECT_EQ(shortText("en_GB", QTime(1, 0), 1).toStdString(), "15/06/2024 01:00");
}

TEST_F(ProcessConfigServiceReplyTest, unavailableWithoutRetryTimeHasNoTime)
{
    server.unavailable("/config.json");
    EXPECT_EQ(fetch("/config.json"), text({ "ConfigUnavailable" }));
    EXPECT_EQ(service->configServiceRetryTime(), -1);
    EXPECT_EQ(logged(),
        text({ "Information|ConfigService unavailable, no retry time. URL: " + url("/config.json") }));
}

TEST_F(ProcessConfigServiceReplyTest, failureOnTheDefaultUrlFailsAndElsewhereOffersAReset)
{
    server.answer("/config.json", 500, "broken");
    server.answer("/other.json", 404, "gone");
    const QString address = url("/config.json");
    SystemConfig::SetPalloURL(address);
    ASSERT_EQ(SystemConfig::GetDefaultConfigUrl().toStdString(), address.toStdString());

    EXPECT_EQ(fetch("/config.json"), text({ "ConfigFail" }));
    EXPECT_EQ(logged(), text({ "Information|ConfigService failed. URL: " + address }));

    log.clear();
    EXPECT_EQ(fetch("/other.json"), text({ "ConfigTryReset" }));
    EXPECT_EQ(logged(),
        text({ "Information|Non default ConfigService failed. URL: " + url("/other.json") }));

    // The same failure once the default has moved elsewhere; exact text, so a query differs too.
    for (const QString &palloUrl : { QStringLiteral("prod"), address + "?v=2" }) {
        SCOPED_TRACE(palloUrl.toStdString());
        SystemConfig::SetPalloURL(palloUrl);
        ASSERT_NE(SystemConfig::GetDefaultConfigUrl().toStdString(), address.toStdString());
        EXPECT_EQ(fetch("/config.json"), text({ "ConfigTryReset" }));
    }
    EXPECT_EQ(server.requestCount("/config.json"), 3);
}

TEST_F(ProcessConfigServiceReplyTest, retryTextFollowsTheCurrentLocale)
{
    // Past midnight, so that the date shows and the two locales write it each in its own way.
    server.unavailable("/config.json", "0");
    setClock(QTime(23, 58));

    Locales::instance().setLocale(QStringLiteral("en_GB"));
    const std::string british = fetch("/config.json");
    Locales::instance().setLocale(QStringLiteral("nb_NO"));
    ASSERT_EQ(Locales::instance().getLocale().toStdString(), "nb_NO");
    const std::string norwegian = fetch("/config.json");

    EXPECT_EQ(british, text({ "ConfigUnavailableTime(" + shortText("en_GB", QTime(0, 3), 1) + ")" }));
    EXPECT_EQ(norwegian, text({ "ConfigUnavailableTime(" + shortText("nb_NO", QTime(0, 3), 1) + ")" }));
    EXPECT_NE(british, norwegian);
}

TEST_F(ProcessConfigServiceReplyTest, repliesNotFromAServiceAreIgnored)
{
    NotAService other;
    QObject::connect(&other, &NotAService::configServiceReply, &processor,
        &ProcessConfigServiceReply::onConfigServiceReply);
    emit other.configServiceReply(true);
    emit other.configServiceReply(false);
    processor.onConfigServiceReply(true);

    EXPECT_TRUE(outcomes.isEmpty());
    const QString ignored = "Error|Reply not sent by a ConfigService; ignored";
    EXPECT_EQ(logged(), text({ ignored, ignored, ignored }));
}

#include "ProcessConfigServiceReplyTest.moc"
