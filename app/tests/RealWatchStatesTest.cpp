// The program's watch machine is made of the real classes: no row is left to a class that only
// carries the table's signals, and every state that has work to do on entry starts it.

#include "FirmwareUpdateInfo.h"
#include "MusicManager.h"
#include "WatchHandlerTest.h"
#include "WatchStateFactory.h"
#include "WatchStatistics.h"

#include <QHash>
#include <QMetaMethod>
#include <QState>
#include <QStateMachine>

using namespace WatchStateTable;

namespace {

// The class of each state of the handler's table; error pages and reset confirmations follow
// their own rules below.
const QHash<QString, QString> &classOfLabel()
{
    static const QHash<QString, QString> classes {
        { "INITIAL", "HandlerState" },
        { "GETDEVINFO", "GetDeviceInfoState" },
        { "GETDEVPREFS", "GetDevicePrefsState" },
        { "GETDEVCONFIG", "GetDeviceConfigState" },
        { "CHECKREGISTRATION", "CheckKivaloRegistrationState" },
        { "GETKIVALOSETTINGS", "GetKivaloSettingsState" },
        { "FIRSTTIMEUSE", "FirstTimeUseState" },
        { "REGISTRATION", "KivaloRegistrationState" },
        { "CHECKINGORVANE", "OrvaneUpdateCheckState" },
        { "ORVANEAVAILABLE", "OrvaneUpdateAvailableState" },
        { "ORVANEDOWNLOADING", "OrvaneUpdateDownloadState" },
        { "CHECKINGFIRMWARE (first-use check)", "FirmwareCheckState" },
        { "CHECKINGFIRMWARE (normal check)", "FirmwareCheckState" },
        { "FIRMWAREAVAILABLE", "QState" },
        { "FIRMWAREREQUIRED", "QState" },
        { "FIRMWAREUPDATING (normal)", "FirmwareUpdateState" },
        { "FIRMWAREUPDATING (golf fix)", "FirmwareUpdateState" },
        { "FIRMWAREUPDATINGONRESET", "FirmwareUpdateState" },
        { "ISGOLF", "IsGolfState" },
        { "UPLOADSTEPS (first pass)", "UploadStepsState" },
        { "UPLOADSTEPS (retry)", "RetryUploadStepsState" },
        { "UPLOADWORKOUTS (first pass)", "UploadWorkoutsState" },
        { "UPLOADWORKOUTS (retry)", "RetryUploadWorkoutsState" },
        { "UPLOADUSAGEDATA", "UploadUsageDataState" },
        { "REBOOTINGAFTERRESET", "RebootWatchState" },
        { "REBOOTINGAFTERUPDATE", "RebootWatchState" },
        { "REBOOTFAILEDUPGRADE", "RebootWatchState" },
        { "REBOOTINGAFTERGOLF", "RebootWatchState" },
        { "REBOOTINGONREQUEST", "RebootWatchState" },
        { "CHARGING", "ChargingState" },
        { "CHARGED", "HandlerState" },
        { "RESETDEVICE (system)", "ResetDeviceState" },
        { "RESETDEVICE (user)", "ResetDeviceState" },
        { "HWRESETDEVICE", "HardwareResetDeviceState" },
        { "HWRESETREADY", "HandlerState" },
        { "QUICKFIX", "UpdateQuickFixState" },
        { "FIXUPWATCH", "FixUpWatchState" },
        { "UPLOADANON", "UploadAnonymousState" },
        { "PROCESSMANIFEST", "ProcessManifestState" },
        { "UPLOADREQUESTED", "UploadRequestedState" },
        { "PROCESSCOURSESUMMARY", "ProcessCourseSummaryState" },
        { "GLOBALPROCESSCOURSES", "ProcessCourseSummaryState" },
        { "FIXCOURSESUMMARY", "FixCourseSummaryState" },
        { "CONFIRMGOLFGLOBALUPDATE", "QState" },
        { "MUSICFIRSTTIMEUSE", "MusicFirstTimeUseState" },
        { "MUSICSCANNINGPLAYLIST", "MusicScanningPlaylistState" },
        { "MUSICLOSTSTORAGE", "QState" },
        { "PROCESSWATCHNAME", "ProcessWatchNameState" },
        { "DEREGISTERWATCH", "DeregisterWatchState" },
        { "GETCUSTOMCONFIGURL", "QState" },
        { "PROCESSCONFIGURL", "ProcessConfigUrlState" },
        { "CONFIRMDECLINEREGISTRATION", "HandlerState" },
        { "REGISTRATIONDECLINED", "RegistrationDeclinedState" },
    };
    return classes;
}

QString expectedClass(const StateRow &row)
{
    if (row.tag == WatchHandler::CONFIRMRESET)
        return QStringLiteral("QState");
    if (row.tag == WatchHandler::ERRORSTATE)
        return row.cls == StateClass::OSUnsupported ? QStringLiteral("OrvaneUpdateOSUnsupportedState")
                                                    : QStringLiteral("ErrorState");
    return classOfLabel().value(row.label);
}

// Plain states and progress-only HandlerStates wait for the user or the handler; the rest
// have work of their own on entry.
bool hasWorkOnEntry(const StateRow &row)
{
    return row.cls != StateClass::Plain && row.cls != StateClass::Handler;
}

// Counts the signals a state emits beyond those every QState has.
class EmitCounter : public QObject
{
    Q_OBJECT

public:
    explicit EmitCounter(QObject *watched)
    {
        const QMetaObject *meta = watched->metaObject();
        const int slot = staticMetaObject.indexOfSlot("count()");
        for (int i = QState::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                QMetaObject::connect(watched, i, this, slot);
        }
    }

    int emitted = 0;

private slots:
    void count() { ++emitted; }
};

// The connections to the signals `meta` declares beyond QObject's, of a fake with receiversOf().
template <typename Fake>
int connectionsTo(const Fake &fake, const QMetaObject &meta)
{
    int count = 0;
    for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal)
            count += fake.receiversOf(QByteArray("2" + method.methodSignature()).constData());
    }
    return count;
}

class RealWatchStatesTest : public WatchHandlerTest
{
protected:
    // What a state may do on entry: ask the watch or the update manager, listen to either,
    // emit a signal of its own or write to the log.
    int watchAndManagerTraffic() const
    {
        return session->requests.size() + updateManager->calls.size()
            + connectionsTo(*session, FakeSessionView::staticMetaObject)
            + connectionsTo(*updateManager, OrvaneUpdateManager::staticMetaObject);
    }

    // Lines of the log written by the state's class or one of its bases.
    int loggedBy(const QAbstractState *state) const
    {
        QStringList prefixes;
        for (const QMetaObject *meta = state->metaObject(); meta && meta != &QState::staticMetaObject;
             meta = meta->superClass())
            prefixes.append(QStringLiteral("|%1::").arg(QString::fromLatin1(meta->className())));
        int count = 0;
        for (const QString &line : log.lines()) {
            for (const QString &prefix : qAsConst(prefixes))
                count += line.contains(prefix) ? 1 : 0;
        }
        return count;
    }

    // Enters `state` (taken over) in a machine of its own; true once it started something.
    bool startsSomethingOnEntry(QAbstractState *state, int boundMs)
    {
        QStateMachine machine;
        machine.addState(state);
        machine.setInitialState(state);
        EmitCounter counter(state);
        const int before = watchAndManagerTraffic();
        log.clear();
        machine.start();
        const bool started = QTest::qWaitFor(
            [&] { return counter.emitted > 0 || watchAndManagerTraffic() != before || loggedBy(state) > 0; },
            boundMs);
        machine.stop();
        TestSupport::deliverPostedEvents();
        return started;
    }

    WatchStateShares shares() const
    {
        return { QString::fromLatin1(kMuid), watchData, session, store, queuedUploader, retryUploader,
            QSharedPointer<FirmwareUpdateInfo>(new FirmwareUpdateInfo), updateManager,
            QSharedPointer<QString>(new QString(server.url("/config.json").toString())),
            QSharedPointer<WatchStatistics>(new WatchStatistics),
            QSharedPointer<QSharedPointer<MusicManager>>(new QSharedPointer<MusicManager>),
            QSharedPointer<QStringList>(new QStringList) };
    }
};

} // namespace

TEST_F(RealWatchStatesTest, theProgramsMachineIsMadeOfTheRealClassOfEveryRow)
{
    start(WatchStateFactory());
    const QList<QAbstractState *> built
        = handler->getStateMachine().findChildren<QAbstractState *>(QString(), Qt::FindDirectChildrenOnly);
    QHash<QString, QString> builtClass;
    for (QAbstractState *state : built)
        builtClass.insert(state->objectName(), QString::fromLatin1(state->metaObject()->className()));

    const QVector<StateRow> rows = states();
    ASSERT_EQ(built.size(), rows.size());
    for (const StateRow &row : rows) {
        const QString expected = expectedClass(row);
        ASSERT_FALSE(expected.isEmpty()) << "no class listed for " << row.label.toStdString();
        EXPECT_EQ(builtClass.value(row.label), expected) << row.label.toStdString();
    }
}

// Each state with work of its own is entered alone, on a watch view that answers nothing:
// within the bound it starts something.
TEST_F(RealWatchStatesTest, everyStateWithWorkOnEntryStartsItWhenEntered)
{
    QHash<int, QString> tried;
    for (const StateRow &row : states()) {
        if (!hasWorkOnEntry(row) || tried.contains(int(row.cls)))
            continue;
        tried.insert(int(row.cls), row.label);
        SCOPED_TRACE(row.label.toStdString());
        QAbstractState *state = WatchStateFactory().createState(row, shares());
        ASSERT_TRUE(state);
        EXPECT_TRUE(startsSomethingOnEntry(state, TestSupport::waitBound()))
            << expectedClass(row).toStdString() << " did nothing on entry";
    }
    EXPECT_EQ(tried.size(), 37);
}

// The check itself: a state that only carries the table's signals is caught.
TEST_F(RealWatchStatesTest, aStateThatOnlyCarriesTheTablesSignalsIsCaught)
{
    EXPECT_FALSE(startsSomethingOnEntry(new ScriptedState(0), 300));
}

#include "RealWatchStatesTest.moc"
