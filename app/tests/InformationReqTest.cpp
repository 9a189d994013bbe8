/*
 * Checks how InformationReq::processRequest answers a JSON request from a WatchStatus. The keys of
 * the request decide what is answered, and the response carries the same keys with texts as
 * values. The log lines are captured too, since one is written per key.
 */
#include "InformationReq.h"
#include "LogCapture.h"
#include "WatchStatus.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Joins the lines into one std::string, which gtest prints readably when a comparison fails.
std::string text(const QStringList &lines)
{
    return lines.join('\n').toStdString();
}

// A status with both a name and an id, so a test can tell that the name is the one answered.
QSharedPointer<WatchStatus> namedStatus()
{
    QSharedPointer<WatchStatus> status(new WatchStatus);
    status->setMuID(QStringLiteral("SYSTEST-1"));
    status->setWatchName(QStringLiteral("Runner"));
    status->setRegistrationURL(QStringLiteral("https://register.example/"));
    return status;
}

} // namespace

TEST(InformationReq, eachKeyGetsItsValueAndAnyOtherAnEmptyText)
{
    TestSupport::LogCapture log;
    // The values false and 7 play no part in the answer. WatchName differs from watchName only in
    // its capital and must count as unknown.
    const QJsonObject request { { "watchName", false }, { "registrationUrl", false }, { "WatchName", false },
        { "colour", 7 } };

    const QJsonObject response = InformationReq::processRequest(request, namedStatus());
    // QJsonObject keeps its keys sorted, capitals before small letters, which is why WatchName
    // leads the log lines below.
    EXPECT_EQ(response.keys(), request.keys());
    EXPECT_EQ(response.value("watchName"), QJsonValue("Runner"));
    EXPECT_EQ(response.value("registrationUrl"), QJsonValue("https://register.example/"));
    EXPECT_EQ(response.value("WatchName"), QJsonValue(""));
    EXPECT_EQ(response.value("colour"), QJsonValue(""));
    // One line per key, in the response's key order.
    EXPECT_EQ(text(log.linesOf("InformationReq::processRequest")),
        text({ "Information|WatchName=", "Information|colour=", "Information|registrationUrl=https://register.example/",
            "Information|watchName=Runner" }));
    EXPECT_STREQ(InformationReq::Key::watchName, "watchName");
    EXPECT_STREQ(InformationReq::Key::registrationUrl, "registrationUrl");
}

TEST(InformationReq, anEmptyRequestGetsAnEmptyAnswerAndNoLine)
{
    TestSupport::LogCapture log;
    EXPECT_TRUE(InformationReq::processRequest(QJsonObject(), namedStatus()).isEmpty());
    EXPECT_EQ(text(log.linesOf("InformationReq::processRequest")), "");
}

TEST(InformationReq, aFreshWatchAnswersItsIdAsNameAndNoRegistrationAddress)
{
    // What a connector does with a watch's id before its preferences are read.
    QSharedPointer<WatchStatus> fresh(new WatchStatus);
    // Only the id is set, so the name falls back to it while the registration address stays empty.
    fresh->setMuID(QStringLiteral("SYSTEST-7"));
    const QJsonObject response = InformationReq::processRequest(
        QJsonObject { { "watchName", false }, { "registrationUrl", false } }, fresh);
    EXPECT_EQ(response.value("watchName"), QJsonValue("SYSTEST-7"));
    EXPECT_EQ(response.value("registrationUrl"), QJsonValue(""));
}
