#pragma once

// A watch handler with real shared objects (store, uploaders, a recording update manager) on a
// scripted watch view, its fallback configuration served by a local server, and helpers that
// walk its machine along the tables' edges.

#include "ConfigService.h"
#include "DeviceDetails.h"
#include "FakeUpdateManager.h"
#include "HttpServer.h"
#include "ManualRetryUploader.h"
#include "PendingUploadsStore.h"
#include "PostedEvents.h"
#include "QProxyTimer.h"
#include "QueuedUploader.h"
#include "RetryUploader.h"
#include "ScriptedStates.h"
#include "SettingsController.h"
#include "TestWait.h"
#include "Uploader.h"
#include "WatchHandler.h"
#include "WatchStateTable.h"
#include "WorkflowTest.h"

#include <QHash>
#include <QMap>
#include <QMetaMethod>
#include <QQueue>
#include <QTest>
#include <memory>

// The watch view, also recording the plug events the handler hands on.
class PlugRecordingView : public FakeSessionView
{
public:
    void onDeviceAdded(const DeviceDetails &details) override
    {
        requests.append("added " + QString::fromStdWString(details.serialNumber));
    }
    void onDeviceRemoved(const DeviceDetails &details) override
    {
        requests.append("removed " + QString::fromStdWString(details.serialNumber));
    }
};

class WatchHandlerTest : public WorkflowTest
{
protected:
    using Edge = WatchStateTable::EdgeRow;

    WatchHandlerTest()
    {
        ConfigService::setNumNetworkRetries(1);
        server.answer(
            "/config.json", TestSupport::Reply(200, R"({"env": "prod"})").contentType("application/json"));
        writePrefs("[App]\nPreferencesTokenKey=R4T8M2W6Q1Z5\nPalloURL="
            + server.url("/config.json").toEncoded() + "\n");
    }
    ~WatchHandlerTest() override
    {
        handler.reset();
        TestSupport::deliverPostedEvents();
        ConfigService::setNumNetworkRetries(5);
    }

    static DeviceDetails plugged()
    {
        DeviceDetails details;
        details.serialNumber = L"SYSTEST-1";
        details.connectionKind = 0;
        return details;
    }

    // A handler on scripted states, except for the classes in `real`.
    WatchHandler &start(const QList<WatchStateTable::StateClass> &real = {})
    {
        return start(ScriptedStateFactory(real));
    }
    WatchHandler &start(const IWatchStateFactory &states)
    {
        handler.reset(new WatchHandler(watchData, session, store, queuedUploader, retryUploader,
            manualRetryUploader, updateManager, states));
        watch(*handler);
        return *handler;
    }
    // Records what `watched` enters and how many transitions it offers to hold.
    void watch(WatchHandler &watched)
    {
        QObject::connect(&watched.getStateMachine(), &TaggedStateMachineBase::enteredState, &watched,
            [this, &watched] { entered.append(labelOf(watched)); });
        QObject::connect(&watched, &IDeviceHandler::stateTransitionPending, &watched,
            [this](QSharedPointer<StateTransitionBlocker> blocker) {
                ++pending;
                if (holdBlockers)
                    held.append(blocker);
            });
    }

    static QString labelOf(const WatchHandler &watched)
    {
        const QAbstractState *state = watched.getStateMachine().currentState();
        return state ? state->objectName() : QString();
    }
    QString label() const { return labelOf(*handler); }
    QAbstractState *state(const QString &name) const
    {
        return handler->getStateMachine().findChild<QAbstractState *>(name, Qt::FindDirectChildrenOnly);
    }

    QObject *senderOf(const WatchHandler &watched, const Edge &edge) const
    {
        switch (edge.sender) {
        case WatchStateTable::Sender::Own:
            return watched.getStateMachine().findChild<QAbstractState *>(
                edge.source, Qt::FindDirectChildrenOnly);
        case WatchStateTable::Sender::Handler:
            return const_cast<WatchHandler *>(&watched);
        case WatchStateTable::Sender::Settings:
            return watched.getSettingsController().data();
        }
        return nullptr;
    }

    // Emits `signal` (SIGNAL() form) on `object`, a text argument as given.
    static bool emitSignal(QObject *object, const char *signal, const QString &text = QString())
    {
        if (!object)
            return false;
        const QMetaObject *meta = object->metaObject();
        const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signal + 1).constData());
        if (index < 0)
            return false;
        const QMetaMethod method = meta->method(index);
        if (method.parameterCount() == 0)
            return method.invoke(object, Qt::DirectConnection);
        if (method.parameterCount() == 1 && method.parameterType(0) == QMetaType::QString)
            return method.invoke(object, Qt::DirectConnection, Q_ARG(QString, text));
        return false;
    }

    // Sends the edge's signal from its sender and waits for its target's entry.
    bool take(const Edge &edge, const QString &text = QString()) { return take(*handler, edge, text); }
    bool take(WatchHandler &watched, const Edge &edge, const QString &text = QString())
    {
        const int before = entered.size();
        if (!emitSignal(senderOf(watched, edge), edge.signal, text))
            return false;
        return QTest::qWaitFor([&] { return entered.size() > before && labelOf(watched) == edge.target; },
            TestSupport::waitBound());
    }
    // Emits a signal of the handler, or of the current state.
    bool send(const char *signal) { return emitSignal(handler.get(), signal); }
    bool sendOwn(const char *signal) { return emitSignal(state(label()), signal); }
    bool sendSettings(const char *signal)
    {
        return emitSignal(handler->getSettingsController().data(), signal);
    }

    // The edges of a shortest road from INITIAL to every state. A road that meets no error page
    // and asks nothing in Settings comes first: one through an update that failed, say, would
    // be another visit than the one walked to, and its pages would rightly tell that.
    static const QHash<QString, QList<Edge>> &roads()
    {
        static const QHash<QString, QList<Edge>> found = roadsAlong(WatchStateTable::edges());
        return found;
    }
    // Of roads equally short, the one whose edges stand first in `edges`: every run walks the
    // same roads. (Taken in a hash's order, which changes from run to run, one run in a few
    // walked to a reset through the course summary, a state that moves on by itself on a
    // watch without golf when it runs for real.)
    static QHash<QString, QList<Edge>> roadsAlong(const QVector<Edge> &edges)
    {
        QHash<QString, QList<Edge>> paths { { QStringLiteral("INITIAL"), {} } };
        QStringList found { QStringLiteral("INITIAL") };
        for (const bool everyEdge : { false, true }) {
            QHash<QString, QList<Edge>> out;
            for (const Edge &edge : edges) {
                if (everyEdge
                    || (edge.sender != WatchStateTable::Sender::Settings
                        && !edge.target.startsWith(QLatin1String("ERRORSTATE"))))
                    out[edge.source].append(edge);
            }
            // Nearest first, from every state found so far: the roads of the first pass stay,
            // the second adds the shortest to what they left out.
            QMap<int, QQueue<QString>> byLength;
            for (const QString &state : qAsConst(found))
                byLength[paths.value(state).size()].enqueue(state);
            while (!byLength.isEmpty()) {
                const auto nearest = byLength.begin();
                const QString from = nearest->dequeue();
                if (nearest->isEmpty())
                    byLength.erase(nearest);
                for (const Edge &edge : out.value(from)) {
                    if (paths.contains(edge.target))
                        continue;
                    paths.insert(edge.target, paths.value(from) + QList<Edge> { edge });
                    found.append(edge.target);
                    byLength[paths.value(edge.target).size()].enqueue(edge.target);
                }
            }
        }
        return paths;
    }
    // From INITIAL (after a restart) along the shortest road to `target`.
    bool walkTo(const QString &target) { return walkTo(*handler, target); }
    bool walkTo(WatchHandler &watched, const QString &target)
    {
        if (!roads().contains(target))
            return false;
        if (labelOf(watched) != QLatin1String("INITIAL")) {
            emit watched.restartStateMachine();
            if (!QTest::qWaitFor(
                    [&] { return labelOf(watched) == QLatin1String("INITIAL"); }, TestSupport::waitBound()))
                return false;
        }
        for (const Edge &edge : roads().value(target)) {
            if (!take(watched, edge)) {
                // Which step of the road did not come, for the report of the walk that failed.
                ADD_FAILURE() << "on the road to " << target.toStdString() << ": " << edge.source.toStdString()
                              << " --" << (edge.signal + 1) << "--> " << edge.target.toStdString()
                              << " did not come (at " << labelOf(watched).toStdString() << ")";
                return false;
            }
        }
        return true;
    }
    static Edge edge(
        const QString &source, WatchStateTable::Sender sender, const char *signal, const QString &target)
    {
        return { source, sender, signal, target, true };
    }

    TestSupport::HttpServer server;
    QSharedPointer<PlugRecordingView> session { new PlugRecordingView };
    QSharedPointer<PendingUploadsStore> store { new PendingUploadsStore(dir.filePath("store")) };
    QSharedPointer<Uploader> uploader { new Uploader(store) };
    QSharedPointer<QueuedUploader> queuedUploader { new QueuedUploader(uploader, watchData) };
    QSharedPointer<RetryUploader> retryUploader { new RetryUploader(store, uploader,
        QString::fromLatin1(kMuid), {}, QSharedPointer<Util::IProxyTimer>(new Util::QProxyTimer)) };
    QSharedPointer<ManualRetryUploader> manualRetryUploader { new ManualRetryUploader(145) };
    QSharedPointer<FakeUpdateManager> updateManager { new FakeUpdateManager };
    std::unique_ptr<WatchHandler> handler;

    QStringList entered;
    int pending = 0;
    bool holdBlockers = false;
    QList<QSharedPointer<StateTransitionBlocker>> held;
};
