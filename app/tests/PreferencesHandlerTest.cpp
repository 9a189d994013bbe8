/*
 * Drives a PreferencesHandler against a fake session view and shared watch data, checking the
 * signals it emits, the requests it makes and the lines it logs. A read goes from request to file
 * bytes to parsed preferences stored in the watch data; a write goes the other way and ends with
 * the view's confirmation. Completions arrive as signals of the view, so handlers on one view
 * share them and must filter by file. The last tests cover the static helpers for default and
 * hidden watch names.
 */
#include "PreferencesHandler.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WorkflowTest.h"

#include <QSignalSpy>
#include <QTest>

using Request = FakeSessionView::Request;

namespace {

const QString kPrefsFile = QStringLiteral("0x00f20000");
const char kRead[] = "PreferencesHandler::onSessionFileReady";
const char kError[] = "PreferencesHandler::onSessionError";

class PreferencesHandlerTest : public WorkflowTest
{
protected:
    // Declared before the recorder, which takes its address, so the handler is built first and
    // destroyed last.
    PreferencesHandler handler { view, watchData };
    SignalRecorder signals_ { &handler };
};

// Its serialisation fails, or gives nothing.
class FailingSerialiser : public PreferencesHandler
{
public:
    FailingSerialiser(const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &data,
        bool result)
        : PreferencesHandler(session, data)
        , m_result(result)
    { }

protected:
    bool serialise(const Preferences &, QByteArray &bytes) const override
    {
        // With a true result this yields success with an empty document, the second way in which a
        // write must be refused.
        bytes.clear();
        return m_result;
    }

private:
    bool m_result;
};

} // namespace

TEST_F(PreferencesHandlerTest, readStoresTheParsedFileInTheWatchData)
{
    const QByteArray bytes = document(preferences("Trail", "https://config.example/c.json"));
    view->putFile(kPrefsFile, bytes);
    // The answer comes through the event loop, so the request can be checked first and the signal
    // has to be waited for.
    view->setAnswering(FakeSessionView::Answering::Queued);

    handler.ReadFromWatch();
    EXPECT_EQ(lines(view->requests), "read 0x00f20000");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound()));

    EXPECT_EQ(signals_.text(), "Read");
    ASSERT_TRUE(storedPreferences());
    EXPECT_EQ(storedPreferences()->GetWatchName(), "Trail");
    EXPECT_EQ(storedPreferences()->getConfigUrl(), "https://config.example/c.json");
    EXPECT_EQ(logged("PreferencesHandler::ReadFromWatch"), "Information|Reading preferences");
    EXPECT_EQ(logged(kRead), QStringLiteral("Information|Update preferences (%1 bytes)").arg(bytes.size()).toStdString());
}

TEST_F(PreferencesHandlerTest, unparsableFileLeavesTheDataAsItWas)
{
    watchData->seedPreferences(preferences("Old"));
    // Holding the old pointer lets the test tell an untouched object from a replacement with equal
    // content.
    const QSharedPointer<Preferences> before = storedPreferences();

    // The text breaks off inside the closing tag and is 34 bytes long, the size the log line must
    // give. The name New was already complete, so a parser that stored partial results would show
    // up in the watch name.
    view->deliver(kPrefsFile, "<preferences><watchName>New</watch");
    EXPECT_EQ(signals_.text(), "InvalidPrefs");
    EXPECT_EQ(storedPreferences(), before);
    EXPECT_EQ(storedPreferences()->GetWatchName(), "Old");
    EXPECT_EQ(logged(kRead), "Information|Failed to deserialize preferences (34 bytes)");
}

TEST_F(PreferencesHandlerTest, otherFilesAndTheirErrorsAreNotItsBusiness)
{
    watchData->seedPreferences(preferences("Old"));
    view->deliver("0x00850000", document(preferences("Settings file")));
    view->confirmWrite("0x00850000");
    view->fail(4, "0x00850000");
    // Code 3 on the handler's own file means a lost session, yet here it must stay silent: the
    // file is compared before the code is looked at. The name differs from the preferences file in
    // its last digit alone.
    view->fail(3, "0x00f20001");

    EXPECT_EQ(signals_.text(), "");
    EXPECT_EQ(storedPreferences()->GetWatchName(), "Old");
    EXPECT_EQ(logged(kRead), "");
    EXPECT_EQ(logged(kError), "");
}

TEST_F(PreferencesHandlerTest, errorsOfThePreferencesFileByCode)
{
    struct Case
    {
        int code;
        const char *signal;
        const char *line;
    };
    // Codes 4 and 5 share a signal and differ in the log text, 3 has a signal of its own, and the
    // others are logged as ignored with no signal, shown by the empty string.
    const Case cases[] = {
        { 4, "Error", "Error|Error reading Preferences: " },
        { 5, "Error", "Error|Error writing Preferences: " },
        { 3, "SessionDisconnected", "Error|Session disconnected: " },
        { 1, "", "Information|Ignore error: " },
        { 22, "", "Information|Ignore error: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // One handler and one log serve all rows, so both are emptied to keep a row from seeing
        // the signals and lines of the row before.
        signals_.names.clear();
        log.clear();
        // Built from the same code and file as the failure below, so its text supplies the tail of
        // the expected log line.
        const SessionError error = view->errorFor(c.code, kPrefsFile, "scripted");
        view->fail(c.code, kPrefsFile);
        EXPECT_EQ(signals_.text(), c.signal);
        EXPECT_EQ(logged(kError), c.line + error.toString().toStdString());
    }
    // An error does not make the handler ask again by itself.
    EXPECT_TRUE(view->requests.isEmpty());
}

TEST_F(PreferencesHandlerTest, writeSendsTheDocumentAndReportsTheConfirmation)
{
    writePrefs("[App]\nPreferencesTokenKey=R4T8M2W6Q1Z5\n");
    Preferences prefs = preferences("Harbour", "https://config.example/c.json");
    prefs.SaveKivaloTokens("token-1", "secret-1");
    watchData->seedPreferences(prefs);
    view->setAnswering(FakeSessionView::Answering::Queued);

    handler.WriteToWatch();
    EXPECT_EQ(lines(view->requests), "write 0x00f20000");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound()));

    EXPECT_EQ(signals_.text(), "Written");
    // The bytes sent are parsed back, so the comparison is about content and not about how the
    // document is laid out.
    const Preferences written = parsed(view->lastWrite);
    EXPECT_EQ(written, prefs);
    QString token, secret;
    // The tokens are fetched as plain values as well, so the check does not depend on what the
    // equality above compares.
    written.GetKivaloTokens(token, secret);
    EXPECT_EQ(token, "token-1");
    EXPECT_EQ(secret, "secret-1");
    EXPECT_EQ(logged("PreferencesHandler::WriteToWatch"),
        QStringLiteral("Information|Writing new preferences (%1 bytes)").arg(view->lastWrite.size()).toStdString());
    EXPECT_EQ(logged("PreferencesHandler::onSessionWroteFile"), "Information|Updated Preferences => done");
}

TEST_F(PreferencesHandlerTest, nothingToWriteIsAnErrorWithoutARequest)
{
    // Nothing has been seeded yet, so the handler has no preferences to serialise. It reports
    // Error within the call, and no wait is needed.
    handler.WriteToWatch();
    EXPECT_EQ(signals_.text(), "Error");
    EXPECT_EQ(logged("PreferencesHandler::WriteToWatch"), "Information|No preferences");

    // A document that could not be made, or came out empty, never reaches the watch.
    watchData->seedPreferences(preferences("Harbour"));
    // False stands for a serialiser that reports failure, true for one that reports success but
    // leaves the bytes empty. Both must give the same signal and log line.
    for (bool result : { false, true }) {
        SCOPED_TRACE(result);
        log.clear();
        FailingSerialiser failing(view, watchData, result);
        SignalRecorder failed(&failing);
        failing.WriteToWatch();
        EXPECT_EQ(failed.text(), "Error");
        EXPECT_EQ(logged("PreferencesHandler::WriteToWatch"), "Error|Failed to serialise preferences");
    }
    // Covers the call without preferences and both failed serialisations, since the requests are
    // not cleared in between.
    EXPECT_TRUE(view->requests.isEmpty());
}

// The view broadcasts its completions without saying who asked. A handler therefore also reports
// Written or Read for requests started by another handler, and users of several handlers must
// expect that.
TEST_F(PreferencesHandlerTest, everyHandlerOnTheViewHearsEveryCompletion)
{
    PreferencesHandler other(view, watchData);
    SignalRecorder otherSignals(&other);
    watchData->seedPreferences(preferences("Harbour"));
    // Answers come inside the request call, so the signals can be checked straight after it.
    view->setAnswering(FakeSessionView::Answering::AtOnce);

    other.WriteToWatch();
    EXPECT_EQ(lines(view->requests), "write 0x00f20000");
    EXPECT_EQ(signals_.text(), "Written");
    EXPECT_EQ(otherSignals.text(), "Written");

    // Only the requests are cleared; the recorders keep their names, which is why the later texts
    // read Written,Read.
    view->requests.clear();
    handler.ReadFromWatch();
    EXPECT_EQ(lines(view->requests), "read 0x00f20000");
    EXPECT_EQ(signals_.text(), "Written,Read");
    EXPECT_EQ(otherSignals.text(), "Written,Read");
    // No file was put on the view by hand, so the document read back is the one the write left
    // there.
    EXPECT_EQ(storedPreferences()->GetWatchName(), "Harbour");
}

TEST_F(PreferencesHandlerTest, disconnectionIsPassedOnAndEndsWithTheHandler)
{
    view->unplug();
    EXPECT_EQ(signals_.text(), "SessionDisconnected");

    // A second handler on the same view, held by pointer so that the test can end its life before
    // the fixture's handler.
    auto shortLived = std::make_unique<PreferencesHandler>(view, watchData);
    QSignalSpy disconnected(shortLived.get(), &PreferencesHandler::SessionDisconnected);
    view->unplug();
    EXPECT_EQ(disconnected.count(), 1);
    const char *const sessionSignals[] = { SIGNAL(sessionFileReady(QString, QByteArray)),
        SIGNAL(sessionWroteFile(QString)), SIGNAL(sessionError(SessionError)), SIGNAL(sessionDisconnected()) };
    // Two receivers for each session signal: the fixture's handler and the short-lived one. The
    // spy listens to the handler, not to the view, and does not count.
    for (const char *signal : sessionSignals)
        EXPECT_EQ(view->receiversOf(signal), 2) << signal;
    // Destroying the handler must drop its four connections, leaving the fixture's handler as the
    // single receiver.
    shortLived.reset();
    for (const char *signal : sessionSignals)
        EXPECT_EQ(view->receiversOf(signal), 1) << signal;
}

TEST(PreferencesHandlerNames, defaultNameByKind)
{
    EXPECT_EQ(PreferencesHandler::GetDefaultDeviceName(true), "Fitness Tracker");
    EXPECT_EQ(PreferencesHandler::GetDefaultDeviceName(false), "Marlek GPS Watch");
}

TEST(PreferencesHandlerNames, hiddenNamesAreExactWholeNamesOrPrefixes)
{
    struct Case
    {
        const char *constant;
        const char *text;
        bool prefix;
    };
    // In the order they are tested.
    const Case names[] = {
        { PreferencesHandler::kSPECIAL_DEREGISTER, "KLAPNOVUM-STRAYF", false },
        { PreferencesHandler::kSPECIAL_CUSTOM_CONFIG, "BLOVANTE-QUIRPZ", false },
        { PreferencesHandler::kSPECIAL_ENV_TEST, "BLOVANTE-MUZY", false },
        { PreferencesHandler::kSPECIAL_ENV_PREPROD, "BLOVANTE-HOLKAWN", false },
        { PreferencesHandler::kSPECIAL_ENV_PROD, "BLOVANTE-KWAF", false },
        { PreferencesHandler::kSPECIAL_ENV_EVAL, "BLOVANTE-JIXO", false },
        { PreferencesHandler::kSPECIAL_ENV_TEST_BETA, "BLO-MUZY-DUFE", true },
        { PreferencesHandler::kSPECIAL_ENV_PREPROD_BETA, "BLO-HOLKAW-DUFE", true },
        { PreferencesHandler::kSPECIAL_ENV_PROD_BETA, "BLO-KWAF-DUFE", true },
        { PreferencesHandler::kSPECIAL_ENV_BETA, "BLOVANTE-DUFE", true },
    };
    // Each name must match in its exact case and from the first character, and a name one
    // character short must fail. Text after the name is accepted for prefix rows alone:
    // BLOVANTE-DUFE7 any tail is special, BLOVANTE-KWAF7 any tail is not.
    for (const Case &c : names) {
        const QString name = QString::fromLatin1(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.constant, c.text);
        EXPECT_TRUE(PreferencesHandler::IsSpecialWatchName(name));
        EXPECT_FALSE(PreferencesHandler::IsSpecialWatchName(name.toLower()));
        EXPECT_FALSE(PreferencesHandler::IsSpecialWatchName(QLatin1Char(' ') + name));
        EXPECT_FALSE(PreferencesHandler::IsSpecialWatchName(name.left(name.size() - 1)));
        EXPECT_EQ(PreferencesHandler::IsSpecialWatchName(name + QLatin1Char(' ')), c.prefix);
        EXPECT_EQ(PreferencesHandler::IsSpecialWatchName(name + "7 any tail"), c.prefix);
    }
    EXPECT_FALSE(PreferencesHandler::IsSpecialWatchName(QString()));
    EXPECT_FALSE(PreferencesHandler::IsSpecialWatchName(""));
    EXPECT_FALSE(PreferencesHandler::IsSpecialWatchName("Marlek GPS Watch"));
    EXPECT_TRUE(PreferencesHandler::IsSpecialWatchName("BLOVANTE-DUFE42"));
}

TEST(PreferencesHandlerNames, theWatchNameStateCallsTheSameNames)
{
    using P = PreferencesHandler;
    // Compared as text, not as pointers, so the two sets of constants may be separate strings but
    // must not drift apart.
    const std::pair<const char *, const char *> aliases[] = {
        { P::kDEREGISTER_WATCH, P::kSPECIAL_DEREGISTER },
        { P::kREREGISTER_CUSTOM, P::kSPECIAL_CUSTOM_CONFIG },
        { P::kREREGISTER_TEST, P::kSPECIAL_ENV_TEST },
        { P::kREREGISTER_PREPROD, P::kSPECIAL_ENV_PREPROD },
        { P::kREREGISTER_PROD, P::kSPECIAL_ENV_PROD },
        { P::kREREGISTER_EVAL, P::kSPECIAL_ENV_EVAL },
        { P::kREREGISTER_TEST_BETA, P::kSPECIAL_ENV_TEST_BETA },
        { P::kREREGISTER_PREPROD_BETA, P::kSPECIAL_ENV_PREPROD_BETA },
        { P::kREREGISTER_PROD_BETA, P::kSPECIAL_ENV_PROD_BETA },
        { P::kREREGISTER_BETA, P::kSPECIAL_ENV_BETA },
    };
    for (const auto &alias : aliases)
        EXPECT_STREQ(alias.first, alias.second);
}
