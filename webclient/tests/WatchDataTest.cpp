/*
 * Checks WatchData, a bundle of device info, preferences and the ConfigService made from the two.
 * Both parts must be seeded before getConfigService() gives a service, and a later seed of either
 * drops that service, so the configuration has to be fetched again. The getters return weak
 * pointers; a test that needs an object for longer takes a strong reference. When the current
 * service has been configured the bundle emits configured(), which the tests wait for or count
 * with a QSignalSpy.
 */
#include "ConfigServiceTestSupport.h"
#include "FitnessDeviceInfo.h"
#include "Preferences.h"
#include "ServiceKeys.h"
#include "TestWait.h"
#include "WatchData.h"

#include <QSignalSpy>

using TestSupport::Reply;

namespace {

const QString muid = QStringLiteral("MUID-7");
const QByteArray document = R"({"service:activity_upload": "https://up.example/upload"})";

// Serves the configuration document at /config.json for each test and provides the seed and fetch
// steps in the order the bundle needs.
class WatchDataTest : public ConfigServiceTest
{
protected:
    WatchDataTest() { server.answer("/config.json", Reply(200, document).contentType("application/json")); }

    // Only the device's MUID can be varied; the preferences always get the common one.
    static void seedBoth(WatchData &data, const QString &deviceMuid = muid)
    {
        data.seedFitnessDeviceInfo(FitnessDeviceInfo(deviceMuid.toStdWString()));
        data.seedPreferences(Preferences(muid));
    }

    // Seeds the bundle, fetches its service's configuration and waits for configured().
    bool configure(WatchData &data)
    {
        // Seeding comes first, as there is no service without it. It also drops a service from
        // before, so each call of configure() works on a new one.
        seedBoth(data);
        QSignalSpy configured(&data, &WatchData::configured);
        // The strong reference keeps the service alive while the event loop runs.
        const QSharedPointer<ConfigService> service = data.getConfigService().toStrongRef();
        if (!service)
            return false;
        service->getConfiguration(server.url("/config.json").toString());
        // Exactly one configured() is accepted; a repeated signal makes this fail as well.
        return configured.wait(TestSupport::waitBound()) && configured.count() == 1 && data.isConfigured();
    }
};

TEST_F(WatchDataTest, theServiceIsMadeOnlyAfterBothSeeds)
{
    WatchData data(muid);
    EXPECT_FALSE(data.getDeclinedRegistration());
    EXPECT_TRUE(data.getFitnessDeviceInfo().isNull());
    EXPECT_TRUE(data.getPreferences().isNull());

    data.seedFitnessDeviceInfo(FitnessDeviceInfo(muid.toStdWString()));
    EXPECT_TRUE(data.getConfigService().isNull());
    // Asking too early gives a null pointer and a log line, so callers have to check the result.
    EXPECT_EQ(log.linesOf("WatchData::getConfigService()"),
        QStringList("Error|The device info and preferences have not been seeded yet."));

    Preferences prefs(muid);
    // The answer of getDeclinedRegistration() comes from the preferences; before they are seeded
    // it is false.
    prefs.SetDeclinedRegistration(true);
    data.seedPreferences(prefs);
    EXPECT_TRUE(data.getDeclinedRegistration());
    const QSharedPointer<ConfigService> service = data.getConfigService().toStrongRef();
    ASSERT_TRUE(service);
    // The service is made on the first request and then kept: a second call returns the same
    // object.
    EXPECT_EQ(data.getConfigService().toStrongRef(), service);
    EXPECT_FALSE(service->isConfigured());
    EXPECT_FALSE(service->isChecking());
    EXPECT_EQ(service->getMUID(), muid);
    EXPECT_EQ(service->getCurOrvaneVersion(), SystemConfig::ApplicationVersion());
    EXPECT_FALSE(data.isConfigured());
    EXPECT_EQ(data.shortSummaryString(), "MUID : MUID-7, Config URL Not Configured");
    // Still the one line from the early call; the calls after both seeds added none.
    EXPECT_EQ(log.linesOf("WatchData::getConfigService()").size(), 1);
}

TEST_F(WatchDataTest, everySeedDropsTheService)
{
    WatchData data(muid);
    ASSERT_TRUE(configure(data));
    EXPECT_EQ(data.shortSummaryString(), "MUID : MUID-7, Config URL " + server.url("/config.json").toString());

    // The plus turns each lambda into a plain function pointer. Lambdas have types of their own,
    // and the list can be deduced only if its elements share one type.
    const auto reseeds = {
        +[](WatchData &d) { d.seedPreferences(Preferences(muid)); },
        +[](WatchData &d) { d.seedFitnessDeviceInfo(FitnessDeviceInfo(muid.toStdWString())); },
    };
    for (auto reseed : reseeds) {
        const QWeakPointer<ConfigService> before = data.getConfigService();
        // A holder keeps its service alive; the bundle carries a new one all the same.
        QSharedPointer<ConfigService> held = before.toStrongRef();
        const QSharedPointer<Preferences> heldPrefs = data.getPreferences().toStrongRef();
        reseed(data);
        EXPECT_FALSE(data.isConfigured());
        const QSharedPointer<ConfigService> after = data.getConfigService().toStrongRef();
        ASSERT_TRUE(after);
        // The old service is still held here, so the new one cannot have been given the same
        // address and the comparison means something.
        EXPECT_NE(after, held);
        EXPECT_FALSE(after->isConfigured());
        EXPECT_TRUE(held->isConfigured());
        ASSERT_TRUE(heldPrefs);
        held.reset();
        // With the test's reference gone the old service is destroyed, which shows that the bundle
        // kept none.
        EXPECT_TRUE(before.isNull());
        // The next round needs a configured bundle to start from, since the reseed left this one
        // unconfigured.
        ASSERT_TRUE(configure(data));
    }
}

// A MUID that differs from the bundle's is reported but not refused: the objects are stored as
// given, the bundle keeps its own MUID and a service is still made.
TEST_F(WatchDataTest, aMismatchedMuidIsLoggedAndKept)
{
    WatchData data(muid);
    data.seedFitnessDeviceInfo(FitnessDeviceInfo(L"OTHER-1"));
    data.seedPreferences(Preferences("OTHER-2"));
    EXPECT_EQ(log.linesOf("WatchData::seedFitnessDeviceInfo"), QStringList("Error|Unexpected uid: OTHER-1!=MUID-7"));
    EXPECT_EQ(log.linesOf("WatchData::seedPreferences"), QStringList("Error|Unexpected uid: OTHER-2!=MUID-7"));
    EXPECT_EQ(data.getFitnessDeviceInfo().toStrongRef()->getMUID(), L"OTHER-1");
    EXPECT_EQ(data.getPreferences().toStrongRef()->getMUID(), "OTHER-2");
    EXPECT_EQ(data.getMUID(), muid);
    EXPECT_FALSE(data.getConfigService().isNull());

    log.clear();
    seedBoth(data);
    EXPECT_TRUE(log.linesOf("WatchData::seedFitnessDeviceInfo").isEmpty());
    EXPECT_TRUE(log.linesOf("WatchData::seedPreferences").isEmpty());
}

TEST_F(WatchDataTest, assertConfiguredNamesTheCaller)
{
    ConfigService::setNumNetworkRetries(1);
    server.answer("/broken", 500, "no");
    const QSharedPointer<WatchData> data = QSharedPointer<WatchData>::create(muid);
    QSignalSpy configured(data.data(), &WatchData::configured);

    // The first argument is used as the function name of the log line, so the message appears
    // under the caller and not under WatchData.
    EXPECT_FALSE(WatchData::assertConfigured("UploadState::onEntry", QSharedPointer<WatchData>()));
    EXPECT_FALSE(WatchData::assertConfigured("UploadState::onEntry", data));
    seedBoth(*data);
    const QSharedPointer<ConfigService> service = data->getConfigService().toStrongRef();
    ASSERT_TRUE(service);
    const Outcome outcome = fetch(*service, server.url("/broken"));
    ASSERT_TRUE(outcome.replied);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(WatchData::assertConfigured("UploadState::onEntry", data));
    EXPECT_EQ(configured.count(), 0);
    // One line for each refusal: the null pointer, the bundle without seeds and the bundle whose
    // fetch failed.
    EXPECT_EQ(log.linesOf("UploadState::onEntry"),
        QStringList({ "Error|Watch data object null or not configured.", "Error|Watch data object null or not configured.",
            "Error|Watch data object null or not configured." }));

    log.clear();
    ASSERT_TRUE(fetch(*service, server.url("/config.json")).ok);
    // The failed fetch emitted nothing, so the count of 1 belongs to this fetch alone.
    EXPECT_EQ(configured.count(), 1);
    EXPECT_TRUE(WatchData::assertConfigured("UploadState::onEntry", data));
    EXPECT_TRUE(log.linesOf("UploadState::onEntry").isEmpty());
}

TEST_F(WatchDataTest, aDroppedServiceNoLongerSpeaksForTheBundle)
{
    ConfigService::setNumNetworkRetries(1);
    server.answer("/broken", 500, "no");
    WatchData data(muid);
    seedBoth(data);
    // Held on purpose: configure() seeds again and the bundle drops this service, but the
    // reference keeps it able to fetch.
    const QSharedPointer<ConfigService> old = data.getConfigService().toStrongRef();
    ASSERT_TRUE(configure(data));
    // Created after configure(), so the signal of that fetch is not counted.
    QSignalSpy configured(&data, &WatchData::configured);

    // The old service's failed fetch is no configured() of the bundle's current service.
    ASSERT_FALSE(fetch(*old, server.url("/broken")).ok);
    // A success of the old service must stay unheard too, or the bundle would announce a
    // configuration it does not hold.
    ASSERT_TRUE(fetch(*old, server.url("/config.json")).ok);
    EXPECT_EQ(configured.count(), 0);
    EXPECT_TRUE(data.isConfigured());
}

TEST_F(WatchDataTest, aCopyHoldsItsOwnObjectsAndNoUploadRequests)
{
    WatchData original(muid);
    ASSERT_TRUE(configure(original));
    original.setSendAnonymousData(true);
    // The flag says whether the file is to be deleted: true is logged as DELETE, false as KEEP.
    original.addUploadRequest("0x0000002a", true);
    original.addUploadRequest("0x00000100", false);
    EXPECT_EQ(log.linesOf("WatchData::addUploadRequest"),
        QStringList({ "Information|File: 0x0000002a (DELETE)", "Information|File: 0x00000100 (KEEP)" }));
    const QSharedPointer<ConfigService> originalService = original.getConfigService().toStrongRef();

    WatchData copy(original);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.getMUID(), muid);
    EXPECT_TRUE(copy.getSendAnonymousData());
    EXPECT_TRUE(copy.getUploadRequests().isEmpty());
    EXPECT_EQ(original.getUploadRequests().size(), 2);
    EXPECT_TRUE(copy.isConfigured());
    const QSharedPointer<ConfigService> copyService = copy.getConfigService().toStrongRef();
    ASSERT_TRUE(copyService);
    // The copy gets a service of its own with the configuration already in it, so it needs no new
    // fetch. The network access object is the one thing both services share.
    EXPECT_NE(copyService, originalService);
    EXPECT_EQ(copyService->getNetworkAccess(), originalService->getNetworkAccess());
    EXPECT_EQ(copyService->getServiceUrl(CSKey::activity_upload), "https://up.example/upload");
    EXPECT_EQ(copyService->getConfigUrl(), originalService->getConfigUrl());
    EXPECT_NE(copy.getPreferences().toStrongRef(), original.getPreferences().toStrongRef());
    // Equal in value but, by the line before, a different object.
    EXPECT_EQ(*copy.getPreferences().toStrongRef(), *original.getPreferences().toStrongRef());
    EXPECT_NE(copy.getFitnessDeviceInfo().toStrongRef(), original.getFitnessDeviceInfo().toStrongRef());

    // The clone reports to the copy alone.
    server.answer("/second.json", Reply(200, document).contentType("application/json"));
    QSignalSpy copyConfigured(&copy, &WatchData::configured);
    QSignalSpy originalConfigured(&original, &WatchData::configured);
    ASSERT_TRUE(fetch(*copyService, server.url("/second.json")).ok);
    EXPECT_EQ(copyConfigured.count(), 1);
    EXPECT_EQ(originalConfigured.count(), 0);

    const QSharedPointer<Preferences> copyPrefs = copy.getPreferences().toStrongRef();
    Preferences renamed(muid);
    renamed.SetWatchName("Renamed");
    // Reseeding drops the original's service and replaces its preferences. The copy keeps the
    // objects it had, with the watch name still empty.
    original.seedPreferences(renamed);
    original.seedFitnessDeviceInfo(FitnessDeviceInfo(L"MUID-7"));
    EXPECT_EQ(copy.getPreferences().toStrongRef(), copyPrefs);
    EXPECT_EQ(copyPrefs->GetWatchName(), "");
    EXPECT_EQ(copy.getConfigService().toStrongRef(), copyService);
    EXPECT_TRUE(copy.isConfigured());
    EXPECT_FALSE(original.isConfigured());

    // Assignment replaces everything and brings no requests; self-assignment changes nothing.
    WatchData assigned("OTHER");
    assigned.addUploadRequest("0x00000001", true);
    // The MUID is taken over as well. The target's own upload request is cleared, and the two of
    // the original are not brought along.
    assigned = original;
    EXPECT_EQ(assigned.getMUID(), muid);
    EXPECT_TRUE(assigned.getUploadRequests().isEmpty());
    EXPECT_EQ(assigned.getPreferences().toStrongRef()->GetWatchName(), "Renamed");
    // The original lost its configured service when it was reseeded above, and the assignment
    // carries that state over.
    EXPECT_FALSE(assigned.isConfigured());
    WatchData &self = original;
    // An ordinary assignment would empty the upload requests; assigned to itself, the bundle keeps
    // both.
    original = self;
    EXPECT_EQ(original.getUploadRequests().size(), 2);
    EXPECT_EQ(original.getPreferences().toStrongRef()->GetWatchName(), "Renamed");
    original.clearUploadRequests();
    EXPECT_TRUE(original.getUploadRequests().isEmpty());

    // A copy of an empty bundle stays empty.
    const WatchData empty(muid);
    // Copying must cope with parts that were never seeded: they stay null and no service is made
    // up for them.
    WatchData emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.getFitnessDeviceInfo().isNull());
    EXPECT_TRUE(emptyCopy.getPreferences().isNull());
    EXPECT_FALSE(emptyCopy.isConfigured());
}

} // namespace
