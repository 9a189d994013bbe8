/*
 * Two tests pin the handler interface: one checks the order in which the meta-object lists its
 * methods, the other drives a handler through base-class calls, slots invoked by name and emitted
 * signals. RecordingFactory makes a RecordingHandler, which keeps what it is told in public
 * fields; the second test downcasts to it and reads them. Both tests share commandSignals, first
 * to build the expected signatures and then to fire the commands one after another.
 */
#include "IDeviceHandler.h"
#include "IDeviceHandlerFactory.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The smallest handler: records what the interface tells it.
class RecordingHandler : public IDeviceHandler
{
public:
    QWeakPointer<const WatchStatus> getWatchStatus() const override { return {}; }
    bool isRebooting() const override { return rebooting; }
    // Derived from the list of serial numbers, so adding and then removing the same serial brings
    // it back to false. removeAll() also drops a serial that was added twice.
    bool isConnected() const override { return !devices.isEmpty(); }

    void onDeviceAdded(const DeviceDetails &details) override { devices.append(details.serialNumber); }
    void onDeviceRemoved(const DeviceDetails &details) override { devices.removeAll(details.serialNumber); }
    void onStorageAdded(const MassStorageInfo &info) override { disks.append(info.mountPath); }
    void onStorageRemoved(const MassStorageInfo &info) override { disks.removeAll(info.mountPath); }
    void onInformationResponse(QJsonObject response) override { answers.append(response); }
    void onRetryUploads() override { ++retries; }

    bool rebooting = false;
    QList<std::wstring> devices;
    QStringList disks;
    QList<QJsonObject> answers;
    int retries = 0;
};

class RecordingFactory : public IDeviceHandlerFactory
{
public:
    // The id ends up solely in the object name, which is how the test can tell that the factory
    // was given the right one.
    QSharedPointer<IDeviceHandler> createHandler(const QString &muid) const override
    {
        QSharedPointer<IDeviceHandler> handler(new RecordingHandler);
        handler->setObjectName(muid);
        return handler;
    }
};

// The order counts: the first test compares it with the meta-object, which numbers signals in
// declaration order. A name added to the interface belongs at the same position here.
const char *const commandSignals[] = { "skipFirmwareUpdate", "performFirmwareUpdate", "quitOrvaneUpdate",
    "performOrvaneUpdate", "performFactoryReset", "performDeviceReboot", "startRegistration", "resumeRegistration",
    "declineRegistration", "confirmDeclineRegistration", "performMusicScan", "skipMusicScan", "formatMusicVolume",
    "showLostStorage", "requestShowMusicPage", "ejectStorage", "performCustomRegister", "quitCustomRegister",
    "fixGolfMaps", "fixCourseIndex", "golfGlobalUpdate", "retryUploads", "continueFromError", "skipToCharging" };

} // namespace

TEST(DeviceHandler, metaObjectListsTheSignalsThenTheSlotsInOrder)
{
    QStringList expected = { "stateTransitionPending(QSharedPointer<StateTransitionBlocker>)",
        "requestInformation(QJsonObject)", "requestQuit()" };
    for (const char *name : commandSignals)
        expected.append(QString::fromLatin1(name) + "()");
    expected += QStringList { "onDeviceAdded(DeviceDetails)", "onDeviceRemoved(DeviceDetails)",
        "onStorageAdded(MassStorageInfo)", "onStorageRemoved(MassStorageInfo)", "onInformationResponse(QJsonObject)",
        "onRetryUploads()" };

    const QMetaObject &meta = IDeviceHandler::staticMetaObject;
    QStringList methods;
    // Starting at methodOffset() leaves out what is inherited from QObject, such as destroyed()
    // and deleteLater().
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods.append(QString::fromLatin1(meta.method(i).methodSignature()));
    EXPECT_EQ(methods, expected);
    // Three signals with their own signatures or roles plus the 24 commands make 27, at offsets 0
    // to 26. Offset 26 is therefore the last signal and 27 the first slot, onDeviceAdded.
    EXPECT_EQ(meta.method(meta.methodOffset() + 26).methodType(), QMetaMethod::Signal);
    EXPECT_EQ(meta.method(meta.methodOffset() + 27).methodType(), QMetaMethod::Slot);
}

TEST(DeviceHandler, drivenThroughTheInterfaceAndItsSignalsByName)
{
    const RecordingFactory factory;
    // Going through a const reference to the interface shows that making a handler needs neither
    // the concrete factory nor a mutable one.
    const IDeviceHandlerFactory &makers = factory;
    QSharedPointer<IDeviceHandler> handler = makers.createHandler("SYSTEST1");
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->objectName(), "SYSTEST1");
    EXPECT_TRUE(handler->getWatchStatus().isNull());
    EXPECT_FALSE(handler->isConnected());
    EXPECT_FALSE(handler->isRebooting());

    DeviceDetails watch;
    watch.serialNumber = L"SYSTEST1";
    MassStorageInfo disk;
    disk.mountPath = "/media/watch/";
    // As the device maintainer calls them: by slot name, with the value types.
    ASSERT_TRUE(QMetaObject::invokeMethod(handler.data(), "onDeviceAdded", Q_ARG(DeviceDetails, watch)));
    // The type name inside Q_ARG has to match the slot's signature, or invokeMethod() returns
    // false. Handler and test share a thread, so the slot runs before the call returns and its
    // effect can be checked at once.
    ASSERT_TRUE(QMetaObject::invokeMethod(handler.data(), "onStorageAdded", Q_ARG(MassStorageInfo, disk)));
    EXPECT_TRUE(handler->isConnected());
    handler->onInformationResponse(QJsonObject { { "watchName", "Mine" } });
    handler->onRetryUploads();
    handler->onStorageRemoved(disk);
    handler->onDeviceRemoved(watch);
    EXPECT_FALSE(handler->isConnected());

    // RecordingHandler has no Q_OBJECT, so qobject_cast is not available for it. The static cast
    // holds because RecordingFactory makes no other type.
    auto *recorder = static_cast<RecordingHandler *>(handler.data());
    EXPECT_TRUE(recorder->disks.isEmpty());
    ASSERT_EQ(recorder->answers.size(), 1);
    EXPECT_EQ(recorder->answers.first().value("watchName").toString(), "Mine");
    EXPECT_EQ(recorder->retries, 1);

    // Every command reaches a receiver connected by signal name.
    QObject receiver;
    for (const char *name : commandSignals) {
        SCOPED_TRACE(name);
        // The leading "2" is what the SIGNAL() macro puts before a signature, for example
        // "2ejectStorage()". The spy needs it, while indexOfSignal() below takes the bare
        // signature.
        const QByteArray signal = QByteArray("2") + name + "()";
        QSignalSpy spy(handler.data(), signal.constData());
        ASSERT_TRUE(spy.isValid());
        const int index = handler->metaObject()->indexOfSignal(QByteArray(name) + "()");
        ASSERT_GE(index, 0);
        // Invoking a signal's meta-method emits it. With a direct connection this happens inside
        // the call, so the spy can be read without running an event loop.
        handler->metaObject()->method(index).invoke(handler.data(), Qt::DirectConnection);
        EXPECT_EQ(spy.count(), 1);
    }
    QSignalSpy quit(handler.data(), SIGNAL(requestQuit()));
    emit handler->requestQuit();
    EXPECT_EQ(quit.count(), 1);
    QSignalSpy information(handler.data(), SIGNAL(requestInformation(QJsonObject)));
    emit handler->requestInformation(QJsonObject { { "request", "watchName" } });
    ASSERT_EQ(information.count(), 1);
    // The spy keeps a list of emissions, each a list of arguments: the first first() picks the
    // emission, the second its only argument.
    EXPECT_EQ(information.first().first().toJsonObject().value("request").toString(), "watchName");
}
