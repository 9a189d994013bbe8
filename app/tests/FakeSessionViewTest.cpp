/*
 * Checks the session double that workflow tests use in place of a watch. It notes every request by
 * name, stays silent until told to answer, then emits its preset fields as signals, or an error
 * for a kind of request told to fail. The three phases run on one view, so the counts at the end
 * add up over all of them.
 */
#include "WorkflowTest.h"


using Request = FakeSessionView::Request;

TEST(FakeSessionView, recordsAndAnswersDeviceInfoAndSettingsRequests)
{
    FakeSessionView view;
    QList<FitnessDeviceInfo> infos;
    QList<SessionSettings> settings;
    QList<int> errors;
    QObject::connect(&view, &IFilteredSessionManager::sessionDeviceInfo, &view,
        [&](const FitnessDeviceInfo &info) { infos << info; });
    QObject::connect(&view, &IFilteredSessionManager::sessionGotSettings, &view,
        [&](const SessionSettings &got) { settings << got; });
    QObject::connect(&view, &IFilteredSessionManager::sessionError, &view,
        [&](const SessionError &error) { errors << error.mType; });

    // Unanswered by default.
    view.onGetDeviceInfo();
    view.onGetSettings(SessionSettings().retrieveBatteryInfo());
    EXPECT_EQ(view.requests.join(',').toStdString(), "deviceinfo,settings");
    EXPECT_EQ(infos.count() + settings.count(), 0);
    EXPECT_TRUE(view.lastSettingsRequest.hasBatteryInfo());

    view.setAnswering(FakeSessionView::Answering::AtOnce);
    view.deviceInfo.setSwVersion("2.0.1");
    view.battery = { 42, true, false };
    view.watchTime = 1700000000;
    view.onGetDeviceInfo();
    view.onGetSettings(SessionSettings().retrieveBatteryInfo());
    view.onGetSettings(SessionSettings().retrieveTime());
    // No event loop runs between the requests and this count, so AtOnce has to emit within the
    // call itself.
    ASSERT_EQ(infos.count(), 1);
    EXPECT_EQ(infos.first().getSwVersion(), "2.0.1");
    ASSERT_EQ(settings.count(), 2);
    const SessionSettings battery = settings.at(0);
    EXPECT_TRUE(battery.hasBatteryInfo());
    // An answer carries just the part that was asked for, although the view has both a battery and
    // a time set.
    EXPECT_FALSE(battery.hasTime());
    EXPECT_EQ(battery.getBatteryPercent(), 42);
    EXPECT_TRUE(battery.getBatteryCharging());
    const SessionSettings time = settings.at(1);
    EXPECT_FALSE(time.hasBatteryInfo());
    EXPECT_EQ(time.getTime(), 1700000000);

    view.failRequests(Request::DeviceInfo, 2);
    view.failRequests(Request::Settings, 15);
    view.onGetDeviceInfo();
    view.onGetSettings(SessionSettings().retrieveBatteryInfo());
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors, QList<int>({ 2, 15 }));
    // Silent and failed requests are recorded too: device info 1 + 1 + 1 = 3, settings 1 + 2 + 1 =
    // 4.
    EXPECT_EQ(view.requestsOf(Request::DeviceInfo).size(), 3);
    EXPECT_EQ(view.requestsOf(Request::Settings).size(), 4);
}
