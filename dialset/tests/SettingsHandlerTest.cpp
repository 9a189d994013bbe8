/*
 * Tests how a SettingsHandler carries out one read or write of a watch's settings and which single
 * signal ends it. A file watch is listed first and then read or written through its settings file,
 * while a REST watch gets one request to its settings URL. The settings object is shared with the
 * handler, so a read shows up in it and a write sends what the test put there. One fixture answers
 * by hand through a fake view, which allows stray, late and failing answers; the other runs
 * against a simulated watch.
 */
#include "SettingsHandler.h"

#include "DialsetTestSupport.h"
#include "FakeSessionView.h"
#include "ISettings.h"
#include "ISettingsFactory.h"
#include "SimulatedWatch.h"

#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTest>

using DialsetTest::HandlerSignals;
using protobuf::http::HttpMessage;
using protobuf::http::settings::SettingsV1;
using protobuf::http::settings::SettingsV1Message;

namespace {

const QString kSettingsFile = QStringLiteral("0x00850000");
const QString kUrl = QStringLiteral("/api/1/settings");

// The size is passed along because protobuf bytes may contain zeros, which would cut a plain C
// string short.
QByteArray bytesOf(const google::protobuf::Message &message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

// The one request of a tunnel message.
HttpMessage::Request requestOf(const QByteArray &bytes)
{
    HttpMessage message;
    EXPECT_TRUE(message.ParseFromArray(bytes.constData(), bytes.size()));
    // Wrappers without a request are skipped, and the first request found is returned.
    for (const auto &wrapper : message.wrapper()) {
        if (wrapper.has_packet() && wrapper.packet().contents().has_request())
            return wrapper.packet().contents().request();
    }
    // Records the failure without throwing, so the caller goes on with an empty request and its
    // own checks fail too.
    ADD_FAILURE() << "no request";
    return HttpMessage::Request();
}

// The watch's tunnel answer: one response with `status` and, when given, a settings document.
QByteArray restAnswer(int status, const QByteArray &settingsDocument = QByteArray())
{
    HttpMessage answer;
    auto *response = answer.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(static_cast<HttpMessage::StatusType>(status));
    // Null means no document at all; an empty array that is not null would attach an empty one.
    if (!settingsDocument.isNull())
        response->MutableExtension(SettingsV1::response)->ParseFromArray(settingsDocument.constData(), settingsDocument.size());
    return bytesOf(answer);
}

// Sets a birth date and a language only, enough to recognise the document after it has passed
// through the handler.
SettingsV1 storedDocument()
{
    SettingsV1 document;
    auto *birth = document.mutable_userprofile()->mutable_dateofbirth();
    birth->set_year(1985);
    birth->set_month(protobuf::sport::MONTH_OF_YEAR_JUNE);
    birth->set_day(7);
    document.mutable_system()->set_language(protobuf::http::HttpTypes::LANGUAGE_ES_ES);
    return document;
}

// Drives the handler step by step through a view the test answers itself. Members are destroyed in
// reverse order, so the recorder goes before the handler it was built on, and the handler before
// the settings.
class SettingsHandlerScripted : public ::testing::Test
{
protected:
    // Builds in order of dependency: the handler needs the settings, the recorder needs the
    // handler. The view is not replaced, so its request list keeps growing when a test calls this
    // more than once.
    void make(const FitnessDeviceInfo &info)
    {
        settings.reset(ISettingsFactory::create(info));
        handler.reset(new SettingsHandler(settings, view));
        events.reset(new HandlerSignals(*handler));
    }

    QSharedPointer<FakeSessionView> view { new FakeSessionView };
    QSharedPointer<ISettings> settings;
    QScopedPointer<SettingsHandler> handler;
    QScopedPointer<HandlerSignals> events;
};

} // namespace

TEST_F(SettingsHandlerScripted, aReadListsTheFilesThenReadsTheSettingsFile)
{
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    EXPECT_EQ(view->requests, QStringList { "list" });
    view->list({ "0x00910003", kSettingsFile });
    EXPECT_EQ(view->requests, (QStringList { "list", "read " + kSettingsFile }));

    // Another file's content arrives on the same signal and must not be taken for the settings.
    emit view->sessionFileReady("0x00910003", "workout");
    emit view->sessionFileReady(kSettingsFile, R"({"version": 1, "values": {"1": 1, "8": 8}})");
    EXPECT_EQ(events->next(), QStringList { "Read" });
    int value = 0;
    EXPECT_TRUE(settings->getValue(8, &value));
    EXPECT_EQ(value, 8);
    // Id 1 is the flag for completed first use, so its value of 1 in the file turns isFirstUse
    // off.
    EXPECT_FALSE(settings->getUserProfile().isFirstUse());
    // Only a REST watch has a document to offer for the sync, so a file watch gives nothing even
    // after a good read.
    EXPECT_TRUE(handler->GetSettingsSync().isEmpty());
}

TEST_F(SettingsHandlerScripted, aWatchWithoutTheSettingsFileHasNoSettings)
{
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    // The id 0x00850001 differs from the settings file in its last digit only, so the whole id has
    // to match. With no match the read ends without asking for a file.
    view->list({ "0x00f20000", "0x00850001" });
    EXPECT_EQ(events->next(), QStringList { "NoSettings" });
    EXPECT_EQ(view->requests, QStringList { "list" });
}

// The session signals are shared by everyone using the watch, so the handler has to pick out its
// own. Error 4 names a foreign file, 12 without a file comes once the listing is over, and 22 does
// not end a read even for the settings file. A write confirmation or a REST answer belongs to
// another kind of call.
TEST_F(SettingsHandlerScripted, othersResultsAndMinorErrorsDoNotEndTheRead)
{
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    view->fail(4, "0x00910003");
    view->list({ kSettingsFile });
    view->fail(12, "");
    view->fail(4, "0x00910003");
    view->fail(22, kSettingsFile);
    emit view->sessionWroteFile(kSettingsFile);
    emit view->sessionRestResponse(kUrl, QByteArray());
    // The handler's signals are queued, so they must be delivered before an empty event list
    // proves anything.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(events->events.isEmpty());
    // An empty file is still a completed read, not an error.
    emit view->sessionFileReady(kSettingsFile, QByteArray());
    EXPECT_EQ(events->next(), QStringList { "Read" });
}

namespace {

// One way for a call to break: which watch and direction to use, how far to bring the call, and
// what then goes wrong.
struct FailureCase
{
    // Also becomes part of the test's name, where only letters, digits and underscores are allowed
    // and each name must be unique. The test body compares it with "restStatusOnRead", so renaming
    // that case means changing both places.
    const char *name;
    bool rest;
    bool write;
    // Brings the running call to the step the failure hits.
    void (*advance)(FakeSessionView &);
    // Runs after advance and must be something the handler counts as the end of its call.
    void (*failure)(FakeSessionView &);
};

// For cases that fail right after the first request, with no step in between.
void nothing(FakeSessionView &) {}
// Finishes the listing, which moves a file read on to waiting for the file's content.
void listSettings(FakeSessionView &view) { view.list({ kSettingsFile }); }

class SettingsHandlerFailure : public SettingsHandlerScripted, public ::testing::WithParamInterface<FailureCase>
{
};

} // namespace

// Each case must end in exactly one WatchError, whatever the step or cause. The late answers sent
// afterwards cover both file and REST calls, so they would expose a handler that still listens
// after its call has ended.
TEST_P(SettingsHandlerFailure, endsTheCallWithOneWatchError)
{
    const FailureCase &c = GetParam();
    make(c.rest ? DialsetTest::restWatch() : DialsetTest::fileWatch());
    if (c.write) {
        // A write needs a changed value; unmodified settings would end as Written before the
        // failure could strike.
        settings->setValue(0, 30);
        handler->WriteToWatch();
    } else {
        handler->ReadFromWatch();
    }
    c.advance(*view);
    c.failure(*view);
    EXPECT_EQ(events->next(), QStringList { "WatchError" });
    // Only a read the watch answered with a status is its refusal.
    EXPECT_EQ(handler->readRefused(), c.name == std::string("restStatusOnRead"));
    // A late answer to the ended call changes nothing.
    emit view->sessionFileReady(kSettingsFile, QByteArray());
    view->answerRest(kUrl, restAnswer(200));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(events->events.isEmpty());
}

// Errors are matched by what they name. While listing, an error without a file ends the call;
// while reading or writing a file it has to name the settings file. A REST call fails on an error
// naming its URL or one of the two files that carry the tunnel, 0x00890000 and 0x00890001. The
// bytes 0a 00 are a well-formed protobuf field of length zero, so that answer parses but holds no
// response.
INSTANTIATE_TEST_SUITE_P(Failures, SettingsHandlerFailure,
    ::testing::Values(
        FailureCase { "listing", false, false, nothing, [](FakeSessionView &v) { v.fail(12, ""); } },
        FailureCase { "unknownSession", false, false, nothing, [](FakeSessionView &v) { v.fail(24, ""); } },
        FailureCase { "readingTheFile", false, false, listSettings, [](FakeSessionView &v) { v.fail(4, kSettingsFile); } },
        FailureCase { "disconnectWhileListing", false, false, nothing, [](FakeSessionView &v) { emit v.sessionDisconnected(); } },
        FailureCase { "disconnectWhileReading", false, false, listSettings, [](FakeSessionView &v) { emit v.sessionDisconnected(); } },
        FailureCase { "writingTheFile", false, true, nothing, [](FakeSessionView &v) { v.fail(5, kSettingsFile); } },
        FailureCase { "disconnectWhileWriting", false, true, nothing, [](FakeSessionView &v) { emit v.sessionDisconnected(); } },
        FailureCase { "restStatusOnRead", true, false, nothing, [](FakeSessionView &v) { v.answerRest(kUrl, restAnswer(404)); } },
        FailureCase { "restAnswerWithoutResponse", true, false, nothing,
            [](FakeSessionView &v) { emit v.sessionRestResponse(kUrl, QByteArray("\x0a\x00", 2)); } },
        FailureCase { "restProdOnRead", true, false, nothing, [](FakeSessionView &v) { v.fail(17, kUrl); } },
        FailureCase { "restRequestFile", true, true, nothing, [](FakeSessionView &v) { v.fail(5, "0x00890000"); } },
        FailureCase { "restResponseFile", true, false, nothing, [](FakeSessionView &v) { v.fail(4, "0x00890001"); } },
        FailureCase { "disconnectOnRest", true, true, nothing, [](FakeSessionView &v) { emit v.sessionDisconnected(); } }),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Sending the bytes is not enough: Written comes only once the watch confirms this very file, and
// the confirmation for 0x00f20000 is passed over.
TEST_F(SettingsHandlerScripted, aFileWriteWaitsForTheWatchToConfirmIt)
{
    make(DialsetTest::fileWatch());
    settings->setValue(2, 2);
    handler->WriteToWatch();
    EXPECT_EQ(view->requests, QStringList { "write " + kSettingsFile });
    EXPECT_EQ(view->lastWrite, settings->serialize());
    emit view->sessionWroteFile("0x00f20000");
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(events->events.isEmpty());
    emit view->sessionWroteFile(kSettingsFile);
    EXPECT_EQ(events->next(), QStringList { "Written" });
}

// With nothing modified the call succeeds at once and the watch sees no request.
TEST_F(SettingsHandlerScripted, unchangedSettingsAreNotWritten)
{
    make(DialsetTest::fileWatch());
    handler->WriteToWatch();
    EXPECT_EQ(events->next(), QStringList { "Written" });
    EXPECT_TRUE(view->requests.isEmpty());
}

// The read itself ends as Read, but the handler must remember that the content was not understood.
// The later write is then refused with WatchResponseError, and the request list shows that no
// write went out.
TEST_F(SettingsHandlerScripted, aFileOfUnknownFormatIsNeverOverwritten)
{
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    view->list({ kSettingsFile });
    // The explicit length of 13 counts the two leading bytes and the 11 characters after them;
    // without it the zero byte would end the array early.
    emit view->sessionFileReady(kSettingsFile, QByteArray("\x02\x00maker's own", 13));
    EXPECT_EQ(events->next(), QStringList { "Read" });
    settings->setValue(1, 1);
    handler->WriteToWatch();
    EXPECT_EQ(events->next(), QStringList { "WatchResponseError" });
    EXPECT_EQ(view->requests, (QStringList { "list", "read " + kSettingsFile }));
}

// The second call gets its own WatchError and must not disturb the first, which still waits for
// its listing and ends as NoSettings. The settings are unmodified here, so a write on an idle
// handler would give Written; the check for a running call therefore comes first.
TEST_F(SettingsHandlerScripted, aSecondCallWhileOneRunsEndsAloneInAWatchError)
{
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    handler->WriteToWatch();
    EXPECT_EQ(events->next(), QStringList { "WatchError" });
    view->list({});
    EXPECT_EQ(events->next(), QStringList { "NoSettings" });
    EXPECT_EQ(view->requests, QStringList { "list" });
}

// Even a result known at once, as with unmodified settings, is delivered later through the event
// loop. Callers may thus rely on no signal arriving inside their own call.
TEST_F(SettingsHandlerScripted, signalsComeAfterTheCallReturns)
{
    make(DialsetTest::fileWatch());
    handler->WriteToWatch();
    EXPECT_TRUE(events->events.isEmpty());
    EXPECT_EQ(events->next(), QStringList { "Written" });
}

TEST_F(SettingsHandlerScripted, aRestWatchGetsItsDocumentAndOffersItForTheSync)
{
    make(DialsetTest::restWatch());
    // Before any read there is no document from the watch, so nothing is offered.
    EXPECT_TRUE(handler->GetSettingsSync().isEmpty());
    handler->ReadFromWatch();
    EXPECT_EQ(view->requests, QStringList { "rest " + kUrl });
    const HttpMessage::Request get = requestOf(view->lastRestRequest);
    EXPECT_EQ(get.method(), HttpMessage::HTTP_METHOD_GET);
    EXPECT_EQ(get.url(), kUrl.toStdString());

    // Carries the same document with a good status but for another URL, so the URL alone must rule
    // it out.
    view->answerRest("/api/version", restAnswer(200, bytesOf(storedDocument())));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(events->events.isEmpty());
    view->answerRest(kUrl, restAnswer(200, bytesOf(storedDocument())));
    EXPECT_EQ(events->next(), QStringList { "Read" });
    EXPECT_EQ(settings->getUserProfile().getBirthDate(), QDate(1985, 6, 7));

    const QByteArray sync = handler->GetSettingsSync();
    SettingsV1Message stream;
    ASSERT_TRUE(stream.ParseFromArray(sync.constData(), sync.size()));
    // The sync stream is the resync packet followed by the document, and the order matters to
    // whoever reads it.
    ASSERT_EQ(stream.wrapper_size(), 2);
    EXPECT_EQ(stream.wrapper(0).re_sync_packet().re_sync_word(), 0x1234DAEBu);
    EXPECT_EQ(stream.wrapper(0).re_sync_packet().message_type_version(), 5u << 16 | 1u << 8);
    // The document has to reach the sync with the same bytes as the watch gave it, without
    // additions from the handler.
    EXPECT_EQ(bytesOf(stream.wrapper(1).packet().contents()), bytesOf(storedDocument()));
}

TEST_F(SettingsHandlerScripted, aRestWriteIsAPutOfTheDocument)
{
    make(DialsetTest::restWatch());
    settings->setValue(0, 30);
    handler->WriteToWatch();
    EXPECT_EQ(view->requests, QStringList { "rest " + kUrl });
    const HttpMessage::Request put = requestOf(view->lastRestRequest);
    EXPECT_EQ(put.method(), HttpMessage::HTTP_METHOD_PUT);
    EXPECT_EQ(put.url(), kUrl.toStdString());
    // The document travels as an extension of the request, not as a separate body.
    EXPECT_EQ(put.GetExtension(SettingsV1::request).system().secondsoffsetfromutc(), 30);
    view->answerRest(kUrl, restAnswer(200));
    EXPECT_EQ(events->next(), QStringList { "Written" });
}

// Among the statuses tried here even 204 counts as a refusal, although HTTP calls it a success;
// the handler wants 200. Each round builds fresh settings, so every write starts with a real
// change and does not end early.
TEST_F(SettingsHandlerScripted, aRestWriteAnsweredWithAnotherStatusWasRefused)
{
    for (int status : { 404, 400, 500, 204 }) {
        make(DialsetTest::restWatch());
        settings->setValue(0, 30);
        handler->WriteToWatch();
        view->answerRest(kUrl, restAnswer(status));
        EXPECT_EQ(events->next(), QStringList { "WatchResponseError" }) << status;
    }
}

TEST_F(SettingsHandlerScripted, aFailedRestReadOffersNothingForTheSync)
{
    make(DialsetTest::restWatch());
    handler->ReadFromWatch();
    view->answerRest(kUrl, restAnswer(500));
    EXPECT_EQ(events->next(), QStringList { "WatchError" });
    // Tells a watch that answered with a bad status from one that could not be reached, since both
    // end in WatchError.
    EXPECT_TRUE(handler->readRefused());
    EXPECT_TRUE(handler->GetSettingsSync().isEmpty());
}

namespace {

// A simulated watch in a folder of its own, reached through its view as the application does.
class SettingsHandlerSimulated : public ::testing::Test
{
protected:
    // Releases the recorder and then the handler while the watch and its view still exist; the
    // members themselves go only after this body has run.
    ~SettingsHandlerSimulated() override
    {
        events.reset();
        handler.reset();
    }

    // A failed ASSERT leaves only this function, so the test body would carry on without a
    // connected watch.
    void connectWatch(const QByteArray &devinfo = "{}") { ASSERT_TRUE(watch.plugIn(devinfo)); }

    // Drops the old recorder and handler before building new ones, so no two handlers listen to
    // the watch's view at once. The watch keeps its files, which lets a test write with one set of
    // objects and read back with the next.
    void make(const FitnessDeviceInfo &info)
    {
        events.reset();
        handler.reset();
        settings.reset(ISettingsFactory::create(info));
        handler.reset(new SettingsHandler(settings, watch.view));
        events.reset(new HandlerSignals(*handler));
    }

    TestSupport::SimulatedWatch watch;
    QSharedPointer<ISettings> settings;
    QScopedPointer<SettingsHandler> handler;
    QScopedPointer<HandlerSignals> events;
};

} // namespace

TEST_F(SettingsHandlerSimulated, aFileWatchKeepsItsIdsAndProfileThroughARoundTrip)
{
    watch.putFile("0x00850000", R"({"version": 1})");
    connectWatch();
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    ASSERT_EQ(events->next(), QStringList { "Read" });
    // The file has a version but no values, so first use still counts as open.
    EXPECT_TRUE(settings->getUserProfile().isFirstUse());

    UserProfile profile;
    profile.setBirthDate(QDate(1970, 1, 2));
    profile.setWeightG(61000);
    profile.setLanguage(9);
    profile.setWeekStartDay(OrvaneDayOfWeek(OrvaneDayOfWeek::SATURDAY));
    profile.setHasHrZones(true);
    profile.setHrZone(2, 140, 155);
    settings->setUserProfile(profile);
    settings->setValue(0, -7200);
    settings->setValue(1, 1);
    handler->WriteToWatch();
    ASSERT_EQ(events->next(), QStringList { "Written" });
    EXPECT_TRUE(QJsonDocument::fromJson(watch.file("0x00850000")).isObject());

    // Starts again with empty settings, so the values checked below can only have come from the
    // file on the watch.
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    ASSERT_EQ(events->next(), QStringList { "Read" });
    int offset = 0;
    int firstUse = 0;
    EXPECT_TRUE(settings->getValue(0, &offset));
    EXPECT_TRUE(settings->getValue(1, &firstUse));
    EXPECT_EQ(offset, -7200);
    EXPECT_EQ(firstUse, 1);
    // The profile was filled in before id 1 was set, so its own flag has to be cleared to match
    // what is read back.
    profile.setFirstUse(false);
    EXPECT_EQ(settings->getUserProfile(), profile);
}

TEST_F(SettingsHandlerSimulated, aFileWatchWithoutTheSettingsFileHasNoSettings)
{
    watch.putFile("0x00f20000", "<prefs/>");
    connectWatch();
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    EXPECT_EQ(events->next(), QStringList { "NoSettings" });
}

TEST_F(SettingsHandlerSimulated, aRestWatchReadsAndWritesItsSettingsEndpoint)
{
    // The simulated watch serves this file as the answer of its settings endpoint.
    watch.putFile("settingsSync", bytesOf(storedDocument()));
    connectWatch();
    make(DialsetTest::restWatch());
    handler->ReadFromWatch();
    ASSERT_EQ(events->next(), QStringList { "Read" });
    EXPECT_EQ(settings->getUserProfile().getBirthDate(), QDate(1985, 6, 7));
    // LANGUAGE_ES_ES has the number 5 in the protobuf enum.
    EXPECT_EQ(settings->getUserProfile().getLanguage(), 5u);
    EXPECT_FALSE(handler->GetSettingsSync().isEmpty());

    settings->setValue(0, 42);
    handler->WriteToWatch();
    ASSERT_EQ(events->next(), QStringList { "Written" });
    // The watch keeps the last request it was given.
    const HttpMessage::Request put = requestOf(watch.file("0x00890000"));
    EXPECT_EQ(put.method(), HttpMessage::HTTP_METHOD_PUT);
    EXPECT_EQ(put.url(), kUrl.toStdString());
    const SettingsV1 &sent = put.GetExtension(SettingsV1::request);
    EXPECT_EQ(sent.system().secondsoffsetfromutc(), 42);
    // The birth date was not touched after the read, so finding 1985 shows that a PUT sends the
    // whole document and not just the changed offset.
    EXPECT_EQ(sent.userprofile().dateofbirth().year(), 1985u);
}

// With no stored file the simulated watch still answers with a document, so the read succeeds and
// yields a male profile born on 1 January 1970.
TEST_F(SettingsHandlerSimulated, aRestWatchWithoutStoredSettingsGivesItsDefaultProfile)
{
    connectWatch();
    make(DialsetTest::restWatch());
    handler->ReadFromWatch();
    ASSERT_EQ(events->next(), QStringList { "Read" });
    EXPECT_EQ(settings->getUserProfile().getBirthDate(), QDate(1970, 1, 1));
    EXPECT_TRUE(settings->getUserProfile().isMale());
}

// The same status ends differently by direction: a read gives WatchError, a write
// WatchResponseError.
TEST_F(SettingsHandlerSimulated, aRestWatchAnswering404FailsTheReadAndRefusesTheWrite)
{
    connectWatch(R"({"RESTResponse": 404})");
    make(DialsetTest::restWatch());
    handler->ReadFromWatch();
    EXPECT_EQ(events->next(), QStringList { "WatchError" });

    // The failed read left nothing to work on, so a document is loaded by hand and then changed;
    // without the change no request would be sent.
    settings->load(bytesOf(storedDocument()));
    settings->setValue(0, 42);
    handler->WriteToWatch();
    EXPECT_EQ(events->next(), QStringList { "WatchResponseError" });
}

// The handler is created after the watch has gone and so cannot count on seeing the disconnect.
// The read must still end by itself instead of waiting for a listing.
TEST_F(SettingsHandlerSimulated, aReadOfARemovedWatchEndsInAWatchError)
{
    watch.putFile("0x00850000", R"({"version": 1})");
    connectWatch();
    watch.unplug();
    make(DialsetTest::fileWatch());
    handler->ReadFromWatch();
    EXPECT_EQ(events->next(), QStringList { "WatchError" });
}
