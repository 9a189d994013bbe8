/*
 * Checks the tables of states, edges, error pages and relays behind the watch handler's state
 * machine, first as plain data and then against a running machine. The data tests compare the
 * tables with each other and with the meta objects of the classes they name. The machine tests
 * call start() first, then walk from state to state along the edges and compare the label, the tag
 * and the number of transitions offered for holding. Labels are the key that ties rows, edges,
 * relays and built states together, so failures are reported in terms of them.
 */
#include "WatchStateTable.h"

#include "ErrorState.h"
#include "GatedStateTransition.h"
#include "HandlerState.h"
#include "IWatchStateFactory.h"
#include "MassStorageInfo.h"
#include "WatchHandlerTest.h"
#include "WatchStateFactory.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QSignalTransition>

using namespace WatchStateTable;

namespace {

using Tag = WatchHandler::StateTag;

// A value outside the three enumerators gives a null string. The result is part of the duplicate
// key and of the text form of an edge, so the three names must stay distinct.
QString senderName(Sender sender)
{
    switch (sender) {
    case Sender::Own:
        return QStringLiteral("own");
    case Sender::Handler:
        return QStringLiteral("handler");
    case Sender::Settings:
        return QStringLiteral("settings");
    }
    return QString();
}

// Puts every field of an edge on one line, such as "INITIAL | handler deviceAdded() | GETDEVINFO |
// gated". The built machine is compared with the table through this text, so a field left out here
// would no longer be compared. The single arg() call fills all places in one pass, so a percent
// sign inside a label is not expanded again.
QString text(const EdgeRow &edge)
{
    return QStringLiteral("%1 | %2 %3 | %4 | %5")
        .arg(edge.source, senderName(edge.sender), signature(edge.signal), edge.target,
            edge.gated ? QStringLiteral("gated") : QStringLiteral("plain"));
}

// A repeated label overwrites the earlier row, which makes the hash smaller than states(). Looking
// up an unknown label with value() gives a default row rather than a failure, so tests that depend
// on the row check contains() first.
QHash<QString, StateRow> rowsByLabel()
{
    QHash<QString, StateRow> rows;
    for (const StateRow &row : states())
        rows.insert(row.label, row);
    return rows;
}

// Messages of Qt's own log, for connections that fail without a line of ours.
QStringList *qtMessages = nullptr;
// Qt takes a plain function pointer as message handler, so the list is reached through the global
// above. Messages arriving while that pointer is null are dropped, and none are passed on to the
// handler that was installed before.
void recordQtMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (qtMessages)
        qtMessages->append(message);
}

} // namespace

TEST(WatchStateTable, tagsArePublishedUnderTheHandlersName)
{
    const QMetaEnum tags = QMetaEnum::fromType<Tag>();
    // Stops the test on a mismatch, because the loop below asks for indexes 0 to 51 and an index
    // past the last key has no value of its own.
    ASSERT_EQ(tags.keyCount(), 52);
    // Index and value must agree, so the tags run from 0 to 51 without gaps, aliases or
    // reordering.
    for (int value = 0; value < 52; ++value)
        EXPECT_EQ(tags.value(value), value);
    // Looks the type up by its string, so the registered name must carry the WatchHandler scope
    // and lead to the same id as the type itself.
    EXPECT_EQ(QMetaType::type("WatchHandler::StateTag"), qMetaTypeId<Tag>());
    EXPECT_EQ(WatchHandler::enumToString(WatchHandler::GETDEVINFO), "GETDEVINFO");
    EXPECT_EQ(WatchHandler::enumToString(WatchHandler::ERRORSTATE), "ERRORSTATE");
}

TEST(WatchStateTable, everyStateHasOneRowAndTheRowsFollowTheirRules)
{
    const QVector<StateRow> rows = states();
    const QHash<QString, StateRow> byLabel = rowsByLabel();
    // Equal sizes mean that no row overwrote another when the hash was filled.
    EXPECT_EQ(byLabel.size(), rows.size()) << "labels are unique";

    // Several rows may share one tag, as the error pages do, so the tags are gathered in a set
    // before counting: 52 tags less the two without a state leaves 50.
    QSet<int> tags;
    for (const StateRow &row : rows)
        tags.insert(row.tag);
    EXPECT_FALSE(tags.contains(WatchHandler::CONFIGURED));
    EXPECT_FALSE(tags.contains(WatchHandler::REREGISTERWATCH));
    EXPECT_EQ(tags.size(), 50) << "every other tag has a state";

    // One error page per error edge, and one reset confirmation per waiting state and per
    // error page except the unsupported-OS notice.
    const QVector<ErrorRow> errors = errorRows();
    // Starts with the waiting states and gains each ordinary error page in the loop, ending as the
    // full list of labels that need a reset confirmation.
    QStringList confirmed = waitingStates();
    int osPages = 0;
    for (const ErrorRow &error : errors) {
        // Must stop here when the page is missing, since value() on the next line would return a
        // default row and the checks after it would report misleading differences.
        ASSERT_TRUE(byLabel.contains(errorLabel(error))) << errorLabel(error).toStdString();
        const StateRow row = byLabel.value(errorLabel(error));
        EXPECT_EQ(row.tag, WatchHandler::ERRORSTATE);
        EXPECT_EQ(row.cls, error.osUnsupported ? StateClass::OSUnsupported : StateClass::Error);
        EXPECT_EQ(row.arg, int(error.type));
        EXPECT_NE(error.type, HandlerErrors::E_NO_ERROR) << "a page of type 0 shows no text";
        if (error.osUnsupported)
            ++osPages;
        else
            confirmed.append(errorLabel(error));
    }
    EXPECT_EQ(osPages, 1);
    int confirmations = 0;
    for (const StateRow &row : rows) {
        if (row.tag == WatchHandler::CONFIRMRESET) {
            ++confirmations;
            EXPECT_EQ(row.cls, StateClass::Plain);
        }
    }
    // The count catches surplus confirmations and the loop below catches absent ones; neither
    // check is enough alone.
    EXPECT_EQ(confirmations, confirmed.size());
    for (const QString &label : confirmed)
        EXPECT_TRUE(byLabel.contains(confirmResetLabel(label))) << label.toStdString();
}

TEST(WatchStateTable, edgesJoinRowsAndNoStateListensTwiceToOneSignal)
{
    const QHash<QString, StateRow> byLabel = rowsByLabel();
    QSet<QString> seen;
    for (const EdgeRow &edge : edges()) {
        EXPECT_TRUE(byLabel.contains(edge.source)) << text(edge).toStdString();
        EXPECT_TRUE(byLabel.contains(edge.target)) << text(edge).toStdString();
        // Target and gating are left out of the key on purpose of the rule: two edges from one
        // state on the same sender and signal collide even when they lead to different targets,
        // where the machine would have to choose between them.
        const QString key
            = QStringLiteral("%1 %2 %3").arg(edge.source, senderName(edge.sender), signature(edge.signal));
        EXPECT_FALSE(seen.contains(key)) << text(edge).toStdString();
        seen.insert(key);
    }
    for (const RelayRow &relay : relays()) {
        // An empty label is allowed at either end of a relay and stands for the handler itself.
        EXPECT_TRUE(relay.from.isEmpty() || byLabel.contains(relay.from)) << relay.from.toStdString();
        EXPECT_TRUE(relay.to.isEmpty() || byLabel.contains(relay.to)) << relay.to.toStdString();
    }
}

// The stand-ins and the real classes alike: what the tables connect to is declared.
TEST(WatchStateTable, everySignalAndSlotOfTheTablesExistsOnItsProductionClass)
{
    const QHash<QString, StateRow> byLabel = rowsByLabel();
    // Finds the class that must declare a member. The handler serves both its own edges and relay
    // ends with an empty label; for the state's own signals the class comes from the row with that
    // label.
    const auto metaOf = [&](const QString &label, Sender sender) -> const QMetaObject * {
        if (sender == Sender::Handler || label.isEmpty())
            return &WatchHandler::staticMetaObject;
        if (sender == Sender::Settings)
            return &SettingsController::staticMetaObject;
        return WatchStateFactory::metaObjectOf(byLabel.value(label).cls);
    };
    // Expects the form made by SIGNAL() and SLOT(), where a leading digit gives the kind:
    // "2deviceAdded()" is looked up as the signal "deviceAdded()", and other digits as a slot. A
    // relay may therefore end in a signal as well as a slot. A null meta object counts as not
    // found.
    const auto has = [](const QMetaObject *meta, const char *member) {
        const QByteArray normalised = QMetaObject::normalizedSignature(member + 1);
        return meta
            && (member[0] == '2' ? meta->indexOfSignal(normalised) : meta->indexOfSlot(normalised)) >= 0;
    };
    for (const StateRow &row : states())
        EXPECT_NE(WatchStateFactory::metaObjectOf(row.cls), nullptr) << row.label.toStdString();
    for (const EdgeRow &edge : edges())
        EXPECT_TRUE(has(metaOf(edge.source, edge.sender), edge.signal)) << text(edge).toStdString();
    for (const RelayRow &relay : relays()) {
        EXPECT_TRUE(has(metaOf(relay.from, Sender::Own), relay.signal)) << relay.from.toStdString();
        EXPECT_TRUE(has(metaOf(relay.to, Sender::Own), relay.member)) << relay.to.toStdString();
    }
}

// What a state says of its own leads somewhere: to an edge, an error page or a relay. A verdict
// without one would leave the watch on its page until it is unplugged.
TEST(WatchStateTable, everyOwnSignalOfAStateIsHeard)
{
    // Left unheard on purpose: a downloaded installer is followed by the quit, and only the
    // golf-map repair's instance of the update state continues the golf fix.
    const QSet<QString> unheard { "ORVANEDOWNLOADING orvaneUpdateDownloaded()", "FIRMWAREUPDATING (normal) ContinueGolfFix()",
        "FIRMWAREUPDATINGONRESET ContinueGolfFix()" };
    // Keys have the form "label signature", the same as in the list above and in the loop below,
    // so the three can be compared as plain strings.
    QSet<QString> heard;
    for (const EdgeRow &edge : edges()) {
        // Edges on handler or settings signals are skipped, as they say nothing about whether the
        // source state's own signal is heard.
        if (edge.sender == Sender::Own)
            heard.insert(edge.source + ' ' + signature(edge.signal));
    }
    for (const RelayRow &relay : relays()) {
        // A relay with an empty origin carries a signal of the handler, not of a state.
        if (!relay.from.isEmpty())
            heard.insert(relay.from + ' ' + signature(relay.signal));
    }
    QStringList missing;
    for (const StateRow &row : states()) {
        const QMetaObject *meta = WatchStateFactory::metaObjectOf(row.cls);
        ASSERT_TRUE(meta) << row.label.toStdString();
        // Starting after QState's methods skips inherited signals such as entered() and
        // finished(), while signals from classes between QState and the concrete state are still
        // examined.
        for (int i = QState::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // Progress and information requests are the handler's to read, not a verdict.
            if (method.methodType() != QMetaMethod::Signal
                || HandlerState::staticMetaObject.indexOfSignal(method.methodSignature()) >= 0)
                continue;
            const QString key = row.label + ' ' + QString::fromLatin1(method.methodSignature());
            if (!heard.contains(key) && !unheard.contains(key))
                missing.append(key);
        }
    }
    // Comparing the joined text instead of a count makes a failure print each unheard signal with
    // its state.
    EXPECT_EQ(missing.join('\n').toStdString(), "");
}

// Adds no members; the shared state of the tests lives in the base fixture. GoogleTest builds a
// new fixture for each test, so held blockers and counters do not carry over.
class WatchMachineTest : public WatchHandlerTest
{
};

TEST_F(WatchMachineTest, theBuiltMachineHoldsExactlyTheRows)
{
    start();
    const QHash<QString, StateRow> byLabel = rowsByLabel();
    // Only direct children are taken, so a state nested inside another would not be counted as a
    // row.
    const QList<QAbstractState *> built
        = handler->getStateMachine().findChildren<QAbstractState *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(built.size(), byLabel.size());
    int errorStates = 0;
    QStringList builtEdges;
    for (QAbstractState *state : built) {
        ASSERT_TRUE(byLabel.contains(state->objectName())) << state->objectName().toStdString();
        EXPECT_EQ(state->property("Tag").value<Tag>(), byLabel.value(state->objectName()).tag);
        if (qobject_cast<ErrorState *>(state))
            ++errorStates;
        // The outgoing transitions are available from QState only, so a state of another kind,
        // such as a final state, fails the test.
        const auto *source = qobject_cast<QState *>(state);
        ASSERT_TRUE(source);
        for (QAbstractTransition *transition : source->transitions()) {
            // Rebuilds the table row from the live transition. Sender, signal and gating are
            // filled in below, and the signal stays null until then.
            EdgeRow edge { source->objectName(), Sender::Own, nullptr,
                transition->targetState()->objectName(), false };
            const QObject *sender = nullptr;
            auto *gated = qobject_cast<GatedStateTransition *>(transition);
            ASSERT_TRUE(gated || qobject_cast<QSignalTransition *>(transition));
            if (gated) {
                sender = gated->getOriginalSender();
                edge.signal = gated->getOriginalSignal();
                edge.gated = true;
            }
            // Declared outside the branch because edge.signal points into this array, which must
            // live until text(edge) has been formed at the end of the pass.
            const QByteArray plainSignal
                = gated ? QByteArray() : qobject_cast<QSignalTransition *>(transition)->signal();
            if (!gated) {
                sender = qobject_cast<QSignalTransition *>(transition)->senderObject();
                edge.signal = plainSignal.constData();
            }
            // Anything that is neither the source state nor the handler is provisionally called
            // Settings; the check that follows compares it with the real controller, so a foreign
            // sender cannot pass under that name.
            edge.sender = sender == source ? Sender::Own
                : sender == handler.get()  ? Sender::Handler
                                           : Sender::Settings;
            if (edge.sender == Sender::Settings) {
                EXPECT_EQ(sender, handler->getSettingsController().data());
            }
            builtEdges.append(text(edge));
        }
    }
    // The count covers all error rows, the unsupported-OS page included, so that page has to be an
    // ErrorState too.
    EXPECT_EQ(errorStates, int(errorRows().size()));

    QStringList rows;
    for (const EdgeRow &edge : edges())
        rows.append(text(edge));
    // Children and transitions need not come in table order, so both lists are sorted. They stay
    // lists rather than sets, so an edge built twice still shows as a difference.
    builtEdges.sort();
    rows.sort();
    EXPECT_EQ(builtEdges, rows);
}

// Every row, taken from a state reached along the tables from INITIAL: it leads to its target
// instance, and a gated row offers one transition to hold while a plain one offers none.
TEST_F(WatchMachineTest, everyEdgeLeadsWhereItsRowSays)
{
    start();
    // The watch disk is there: the playlist scan's end leads to charging, not to the page of
    // the missing disk.
    TestSupport::TempDir disk;
    handler->onStorageAdded({ QString::fromLatin1(kMuid), QStringLiteral("WATCH"), disk.path() + "/" });
    const QHash<QString, StateRow> byLabel = rowsByLabel();
    for (const EdgeRow &edge : edges()) {
        SCOPED_TRACE(text(edge).toStdString());
        ASSERT_TRUE(walkTo(edge.source)) << "at " << label().toStdString();
        // The walk to the source may itself pass gated edges, so the counter is cleared only now
        // and measures the one edge under test.
        pending = 0;
        ASSERT_TRUE(take(edge)) << "at " << label().toStdString();
        EXPECT_EQ(handler->getState(), byLabel.value(edge.target).tag);
        EXPECT_EQ(pending, edge.gated ? 1 : 0);
    }
}

TEST_F(WatchMachineTest, everyStateIsReachedAndTheRebootingTagsKeepTheirWindow)
{
    start();
    // These tags must be exactly the ones for which isRebooting() holds; every other state is
    // checked for false.
    const QList<Tag> rebooting { WatchHandler::REBOOTINGAFTERRESET, WatchHandler::REBOOTINGAFTERUPDATE,
        WatchHandler::HWRESETREADY, WatchHandler::REBOOTINGAFTERGOLF, WatchHandler::REBOOTINGONREQUEST };
    for (const StateRow &row : states()) {
        SCOPED_TRACE(row.label.toStdString());
        ASSERT_TRUE(walkTo(row.label));
        EXPECT_EQ(handler->getState(), row.tag);
        EXPECT_EQ(handler->isRebooting(), rebooting.contains(row.tag));
        EXPECT_EQ(handler->isConnected(), row.tag != WatchHandler::INITIAL);
    }
}

// A command or settings action without an edge from the current state changes nothing, and
// offers nothing to hold.
TEST_F(WatchMachineTest, signalsWithoutAnEdgeFromTheCurrentStateAreIgnored)
{
    start();
    // Holds bare pointers into the byte arrays of names, so names must stay alive and unchanged
    // for as long as this list is used.
    QList<const char *> handlerSignals;
    const QMetaObject &meta = WatchHandler::staticMetaObject;
    QList<QByteArray> names;
    // Beginning at IDeviceHandler's own methods covers its signals and those of WatchHandler, but
    // leaves out what QObject declares.
    for (int i = IDeviceHandler::staticMetaObject.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // Only signals without parameters can be sent by name alone. The added "2" gives the form
        // of SIGNAL(), for example "2deviceAdded()".
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
            names.append("2" + method.methodSignature());
    }
    for (const QByteArray &name : qAsConst(names))
        handlerSignals.append(name.constData());
    const QList<const char *> settingsSignals { SIGNAL(factoryReset()), SIGNAL(hardwareReset()),
        SIGNAL(specialWatchName()), SIGNAL(firmwareUpdate()), SIGNAL(updateGolfMaps()) };

    // Signals the handler turns into others of its own: the music page falls back to the lost
    // storage page, the settings page's golf request is the handler's golf update.
    const QHash<QString, QString> relayed { { "requestShowMusicPage()", "showLostStorage()" },
        { "updateGolfMaps()", "golfGlobalUpdate()" } };
    // Keyed by source state without regard to the sender, so a name the state hears from one
    // sender is left out for the other as well.
    QHash<QString, QSet<QString>> listened;
    for (const EdgeRow &edge : edges())
        listened[edge.source].insert(signature(edge.signal));

    for (const StateRow &row : states()) {
        SCOPED_TRACE(row.label.toStdString());
        ASSERT_TRUE(walkTo(row.label));
        const QSet<QString> own = listened.value(row.label);
        // A failed ASSERT in here leaves only the lambda; the loop over the states goes on.
        const auto tryAll = [&](const QList<const char *> &list, bool fromSettings) {
            for (const char *signal : list) {
                const QString name = signature(signal);
                // Skips signals that may rightly move the machine, directly or through the
                // handler's translation: a state with an edge on golfGlobalUpdate() is not tried
                // with updateGolfMaps().
                if (own.contains(name) || own.contains(relayed.value(name)))
                    continue;
                pending = 0;
                ASSERT_TRUE(fromSettings ? sendSettings(signal) : send(signal)) << name.toStdString();
                // Transitions run from the event loop, so without this the label would be compared
                // before an unwanted transition had its chance to happen.
                TestSupport::deliverPostedEvents();
                EXPECT_EQ(label(), row.label) << name.toStdString();
                EXPECT_EQ(pending, 0) << name.toStdString();
            }
        };
        tryAll(handlerSignals, false);
        tryAll(settingsSignals, true);
    }
}

TEST_F(WatchMachineTest, gatedEdgesWaitForTheirBlockerAndTheRestartDoesNot)
{
    start();
    // From here the blockers offered by gated transitions are kept in held instead of being let
    // go, so a gated edge stays open until held is cleared.
    holdBlockers = true;
    ASSERT_TRUE(send(SIGNAL(deviceAdded())));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(label(), "INITIAL");
    // One blocker was offered and kept, which is why the machine is still in INITIAL although the
    // signal has arrived.
    EXPECT_EQ(held.size(), 1);
    held.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "GETDEVINFO"; }, TestSupport::waitBound()));

    // Opens a second gated edge and leaves it held, so the restart below has to overtake a waiting
    // transition.
    ASSERT_TRUE(sendOwn(SIGNAL(DeviceOK())));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(label(), "GETDEVINFO");
    emit handler->restartStateMachine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "INITIAL"; }, TestSupport::waitBound()));
    // The held edge's source is gone: its release moves nothing.
    held.clear();
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(label(), "INITIAL");
}

// The normal road of a registered, up-to-date watch, as the handler's states walk it.
TEST_F(WatchMachineTest, theRoadLeadsFromInitialToCharged)
{
    start();
    // Each row starts where the row before ended, so the order matters: a new stop on the road
    // means changing two rows here as well as the tag list and the count below.
    const struct
    {
        const char *from;
        Sender sender;
        const char *signal;
        const char *to;
    } road[] = {
        { "INITIAL", Sender::Handler, SIGNAL(deviceAdded()), "GETDEVINFO" },
        { "GETDEVINFO", Sender::Own, SIGNAL(DeviceOK()), "GETDEVPREFS" },
        { "GETDEVPREFS", Sender::Own, SIGNAL(GotPreferenceInfo()), "GETDEVCONFIG" },
        { "GETDEVCONFIG", Sender::Own, SIGNAL(ConfigOK()), "CHECKREGISTRATION" },
        { "CHECKREGISTRATION", Sender::Own, SIGNAL(Registered()), "GETKIVALOSETTINGS" },
        { "GETKIVALOSETTINGS", Sender::Own, SIGNAL(Done()), "CHECKINGORVANE" },
        { "CHECKINGORVANE", Sender::Own, SIGNAL(orvaneCompatible()), "CHECKINGFIRMWARE (normal check)" },
        { "CHECKINGFIRMWARE (normal check)", Sender::Own, SIGNAL(firmwareOK()), "FIXUPWATCH" },
        { "FIXUPWATCH", Sender::Own, SIGNAL(Done()), "UPLOADSTEPS (first pass)" },
        { "UPLOADSTEPS (first pass)", Sender::Own, SIGNAL(finishedWithoutErrors()),
            "UPLOADWORKOUTS (first pass)" },
        { "UPLOADWORKOUTS (first pass)", Sender::Own, SIGNAL(finishedWithoutErrors()), "ISGOLF" },
        { "ISGOLF", Sender::Own, SIGNAL(NotGolf()), "QUICKFIX" },
        { "QUICKFIX", Sender::Own, SIGNAL(Done()), "UPLOADUSAGEDATA" },
        { "UPLOADUSAGEDATA", Sender::Own, SIGNAL(done()), "UPLOADANON" },
        { "UPLOADANON", Sender::Own, SIGNAL(Done()), "PROCESSMANIFEST" },
        { "PROCESSMANIFEST", Sender::Own, SIGNAL(Done()), "UPLOADREQUESTED" },
        { "UPLOADREQUESTED", Sender::Own, SIGNAL(finishedWithoutErrors()), "MUSICFIRSTTIMEUSE" },
        { "MUSICFIRSTTIMEUSE", Sender::Own, SIGNAL(Continue()), "CHARGING" },
        { "CHARGING", Sender::Own, SIGNAL(charged()), "CHARGED" },
    };
    for (const auto &step : road)
        ASSERT_TRUE(take(edge(step.from, step.sender, step.signal, step.to))) << step.from;

    QStringList tags;
    // Cuts the label at its first space, so "CHECKINGFIRMWARE (normal check)" becomes
    // "CHECKINGFIRMWARE".
    for (const QString &name : entered)
        tags.append(name.section(QLatin1Char(' '), 0, 0));
    EXPECT_EQ(tags.join(' ').toStdString(),
        "GETDEVINFO GETDEVPREFS GETDEVCONFIG CHECKREGISTRATION GETKIVALOSETTINGS CHECKINGORVANE "
        "CHECKINGFIRMWARE FIXUPWATCH UPLOADSTEPS UPLOADWORKOUTS ISGOLF QUICKFIX UPLOADUSAGEDATA UPLOADANON "
        "PROCESSMANIFEST UPLOADREQUESTED MUSICFIRSTTIMEUSE CHARGING CHARGED");
    // One for each of the 19 steps, so every edge on this road is gated.
    EXPECT_EQ(pending, 19);
    EXPECT_EQ(log.linesOf("WatchHandler::onStateEntered").last().toStdString(),
        "Information|SYSTEST-1 - CHARGED, 100 ");
}

// The production states, the stand-ins among them: every connection of the tables is made.
TEST_F(WatchMachineTest, aFullBuildConnectsEveryRow)
{
    QStringList messages;
    // Set before the handler is installed and cleared only after the previous one is back, so the
    // handler never writes through a pointer to a list that is gone.
    qtMessages = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    start(WatchStateFactory());
    qInstallMessageHandler(previous);
    qtMessages = nullptr;

    EXPECT_EQ(handler->getState(), WatchHandler::INITIAL);
    // Empty logs from the machine's configuration and from the gated transitions' constructor mean
    // neither reported a connection problem.
    EXPECT_EQ(lines(log.linesOf("WatchHandler::configureStateMachine")), "");
    EXPECT_EQ(lines(log.linesOf("GatedStateTransition::GatedStateTransition")), "");
    // Keeps only messages that speak of connections, signals, slots or transitions, so unrelated
    // Qt output during the build does not fail the test.
    EXPECT_EQ(lines(messages.filter(QRegularExpression("connect|signal|slot|[Tt]ransition"))), "");
    const QList<ErrorState *> pages
        = handler->getStateMachine().findChildren<ErrorState *>(QString(), Qt::FindDirectChildrenOnly);
    // The search is by type, so this shows that the production factory made a real ErrorState for
    // each error row.
    EXPECT_EQ(pages.size(), errorRows().size());
}
