/*
 * Builds upload forms with UploadMultiPartParams::create, posts them to a local HTTP server and
 * checks what arrives there. postedParts makes the round trip and hands back the parts as the
 * server recorded them; names and body then pick from that list. The first test pins order,
 * bodies, headers and log lines for a fully described watch, the second the encoding of empty and
 * non-Latin-1 texts. The log and the server's recorded requests build up during a test, so a loop
 * has to clear both between cases.
 */
#include "ErrandsTestSupport.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "HttpServer.h"
#include "INetworkAccessManager.h"
#include "QHttpMultiPartCreator.h"
#include "TestWait.h"
#include "UploadMultiPartParams.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <memory>

namespace {

using TestSupport::HttpServer;
using TestSupport::RecordedPart;
using TestSupport::RecordedRequest;

class FormParts : public ErrandsTest
{
protected:
    // The form as the server split it, posted through the application's access manager.
    QList<RecordedPart> postedParts(std::unique_ptr<QHttpMultiPartCreator> form)
    {
        ConfigService service(ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr);
        server.answer("/upload", 200, "ok");
        // Only a plain pointer to the form is passed on; the parameter keeps ownership, so the
        // form lives until the reply has finished.
        QPointer<INetworkReply> reply
            = service.getNetworkAccess()->post(service.getRequest(server.url("/upload").toString(), {}, {}, false), form.get());
        EXPECT_TRUE(reply);
        // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used where a value is
        // returned, so a null reply is turned away here.
        if (!reply)
            return {};
        QSignalSpy finished(reply.data(), &INetworkReply::finished);
        EXPECT_TRUE(finished.wait(TestSupport::waitBound()));
        // The reply goes while the service whose access manager made it is still alive; the
        // service is a local and ends with this function.
        delete reply.data();
        const QList<RecordedRequest> requests = server.requests("/upload");
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? QList<RecordedPart>() : requests.first().parts;
    }

    static QList<QByteArray> names(const QList<RecordedPart> &parts)
    {
        QList<QByteArray> out;
        for (const RecordedPart &part : parts)
            out << part.name;
        return out;
    }

    // Gives the first part of that name. A missing part is recorded as a failure, because the
    // empty result alone would pass where an empty body is expected.
    static QByteArray body(const QList<RecordedPart> &parts, const QByteArray &name)
    {
        for (const RecordedPart &part : parts)
            if (part.name == name)
                return part.content;
        ADD_FAILURE() << "no part " << name.toStdString();
        return {};
    }

    HttpServer server;
};

FitnessDeviceInfo fullWatch()
{
    FitnessDeviceInfo info(L"3A0B00C1D2E3");
    info.setHwRevision("HW-2");
    // Sent as decimal with the bytes read in little-endian order: d4 07 00 00 is 0x07d4, which is
    // 2004.
    info.setProductId("0xd4070000");
    info.setSwVersion("1.2.3");
    // The two flags differ, so a form that swapped them would fail.
    info.setInRecoveryMode(true);
    info.setIsFirstUse(false);
    return info;
}

TEST_F(FormParts, tenPartsInOrderWithTheirBodiesAndOnlyTheFirstTyped)
{
    // The bytes 0x01 and 0xff match at the server only if the body travels as raw bytes. The
    // length given here, 16, is the one the log line must show.
    const QByteArray prefs("<prefs>\x01\xff</prefs>", 16);
    std::unique_ptr<QHttpMultiPartCreator> form(UploadMultiPartParams::create("3.3.9", fullWatch(), prefs, true));
    const QList<RecordedPart> parts = postedParts(std::move(form));

    const QList<QByteArray> expected { "preferencesFile", "muid", "hardwareRevision", "productId", "softwareVersion",
        "appSoftwareVersion", "appTimeZone", "recovery", "firstUse", "populateExporters" };
    // Stops the test on a mismatch, since parts.first() below needs a list that is not empty.
    ASSERT_EQ(names(parts), expected);
    EXPECT_EQ(body(parts, "preferencesFile"), prefs);
    EXPECT_EQ(body(parts, "muid"), "3A0B00C1D2E3");
    EXPECT_EQ(body(parts, "hardwareRevision"), "HW-2");
    EXPECT_EQ(body(parts, "productId"), "2004");
    EXPECT_EQ(body(parts, "softwareVersion"), "1.2.3");
    EXPECT_EQ(body(parts, "appSoftwareVersion"), "v3.3.9");
    EXPECT_EQ(body(parts, "appTimeZone"), QTimeZone::systemTimeZoneId());
    EXPECT_EQ(body(parts, "recovery"), "1");
    EXPECT_EQ(body(parts, "firstUse"), "0");
    EXPECT_EQ(body(parts, "populateExporters"), "1");

    EXPECT_EQ(parts.first().contentType, "application/octet-stream");
    for (const RecordedPart &part : parts) {
        SCOPED_TRACE(part.name.toStdString());
        // The whole header list is compared, so a stray Content-Type on a text part fails as well
        // as a missing one on preferencesFile.
        QList<QPair<QByteArray, QByteArray>> headers { { "Content-Disposition", "form-data; name=\"" + part.name + "\"" } };
        if (part.name == "preferencesFile")
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        EXPECT_EQ(part.headers, headers);
    }

    const QString zone = QString::fromLatin1(QTimeZone::systemTimeZoneId());
    // Nine lines for ten parts: the watch's own software version is sent but not logged.
    const QStringList expectedLog { "Information|MUID            = 3A0B00C1D2E3", "Information|Prefs file size = 16",
        "Information|App SW Ver      = v3.3.9", "Information|App Time Zone   = " + zone,
        "Information|Hardware Id     = HW-2", "Information|Product Id      = 2004", "Information|Recovery        = 1",
        "Information|First Use       = 0", "Information|Populate Exp    = 1" };
    EXPECT_EQ(log.linesOf("UploadMultiPartParams::create"), expectedLog);
    EXPECT_EQ(UploadMultiPartParams::getMuidErrorQueryParam(fullWatch()), "");
}

TEST_F(FormParts, emptyAndForeignTextsAsTheServiceGetsThem)
{
    struct Case
    {
        const char *name;
        std::wstring muid;
        std::string hardware;
        QString version;
        QByteArray muidBody;
        QByteArray hardwareBody;
        QByteArray versionBody;
        QString muidLog;
        QString suffix;
    };
    // In the last case the euro sign has no Latin-1 code and is sent as "?", while the two UTF-8
    // bytes c3 a9 become the single byte e9. The log line keeps the euro sign. The literal is
    // split before "B" because B would otherwise be read as another digit of the hex escape.
    const Case cases[] = {
        { "empty MUID", L"", "HW", "3.3.9", "", "HW", "v3.3.9", "MUID            = ", "?muidError=cmuid" },
        { "empty version", L"ABC", "HW", "", "ABC", "HW", "v", "MUID            = ABC", "" },
        { "outside Latin-1", L"A\u20acB", "R\xc3\xa9v\xe2\x82\xac", "3.\u20ac", "A?B", "R\xe9v?", "v3.?",
            QString::fromUtf8("MUID            = A\xe2\x82\xac" "B"), "" },
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // The check for nine lines below counts this case alone.
        log.clear();
        FitnessDeviceInfo info(each.muid);
        info.setHwRevision(each.hardware);
        std::unique_ptr<QHttpMultiPartCreator> form(UploadMultiPartParams::create(each.version, info, {}, false));
        const QList<RecordedPart> parts = postedParts(std::move(form));
        ASSERT_EQ(parts.size(), 10);
        EXPECT_EQ(body(parts, "preferencesFile"), "");
        EXPECT_EQ(body(parts, "muid"), each.muidBody);
        EXPECT_EQ(body(parts, "hardwareRevision"), each.hardwareBody);
        EXPECT_EQ(body(parts, "appSoftwareVersion"), each.versionBody);
        // recovery and firstUse are not set on this watch, so their "0" also pins the defaults.
        for (const char *flag : { "recovery", "firstUse", "populateExporters" })
            EXPECT_EQ(body(parts, flag), "0");
        const QStringList lines = log.linesOf("UploadMultiPartParams::create");
        ASSERT_EQ(lines.size(), 9);
        EXPECT_EQ(lines[0], "Information|" + each.muidLog);
        EXPECT_EQ(lines[1], "Information|Prefs file size = 0");
        EXPECT_EQ(UploadMultiPartParams::getMuidErrorQueryParam(info), each.suffix);
        // postedParts expects exactly one recorded request each time it is called.
        server.clearRequests();
    }
}

} // namespace
