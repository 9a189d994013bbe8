/*
 * Pins what HandlerState offers its subclasses, and the names and numbers of HandlerErrors::Type.
 * The progress test counts signals with a spy, and the slot test calls by name through the base
 * class, so both see the state as an outside caller does. The last test ties each enum number to
 * its key text.
 */
#include "HandlerErrors.h"
#include "HandlerState.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(HandlerState, progressNotifiesOnChangeOrWhenForced)
{
    // Starting at -1 makes the first setProgress(-1) below a call without a change, which must
    // stay silent.
    HandlerState state(-1);
    EXPECT_EQ(state.getProgress(), -1);
    QSignalSpy progress(&state, &HandlerState::progress);

    state.setProgress(-1);
    EXPECT_EQ(progress.count(), 0);
    state.setProgress(40);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(state.getProgress(), 40);
    state.setProgress(40, false);
    EXPECT_EQ(progress.count(), 1);
    // The second argument forces the signal although the value stays 40, so the count goes from 1
    // to 2.
    state.setProgress(40, true);
    EXPECT_EQ(progress.count(), 2);
    EXPECT_EQ(state.getProgress(), 40);
}

TEST(HandlerState, informationResponseIsAVirtualSlot)
{
    class Asking : public HandlerState
    {
    public:
        Asking()
            : HandlerState(0)
        { }
        void onInformationResponse(QJsonObject response) override { answer = response; }
        QJsonObject answer;
    };

    Asking asking;
    HandlerState &base = asking;
    const QJsonObject answer { { "name", "Watch" } };
    // The name is looked up in the base's meta-object and the call then goes through the virtual
    // function, so the override runs without a Q_OBJECT of its own. Both sides share a thread, so
    // the answer is there on return.
    ASSERT_TRUE(QMetaObject::invokeMethod(&base, "onInformationResponse", Q_ARG(QJsonObject, answer)));
    EXPECT_EQ(asking.answer.value("name").toString(), "Watch");

    // The base ignores the answer.
    HandlerState plain(0);
    EXPECT_TRUE(QMetaObject::invokeMethod(&plain, "onInformationResponse", Q_ARG(QJsonObject, QJsonObject())));
}

TEST(HandlerErrors, keyNamesOfEveryType)
{
    const char *const keys[] = { "E_NO_ERROR", "E_WATCH_CONNECTION", "E_RECOVERY_MODE", "E_VOLUME_BROKEN_PROBLEM",
        "E_INT_VOLUME_PROBLEM", "E_EXT_VOLUME_PROBLEM", "E_TRY_REBOOT_PROBLEM", "E_CONFIG_PROBLEM",
        "E_CONFIG_FATAL_PROBLEM", "E_CONFIG_UNAVAILABLE_PROBLEM", "E_CONFIG_UNAVAILABLE_TIME_PROBLEM",
        "E_ORVANE_NOT_COMPATIBLE", "E_FIRMWARE_CHECK_FAILED", "E_GET_KIVALO_USER", "E_REGISTRATION_ERROR",
        "E_NETWORK_ERROR", "E_UPLOAD_WORKOUT_ERROR", "E_UPLOAD_STEP_ERROR", "E_QUICKFIX_ERROR",
        "E_PROCESS_MANIFEST_ERROR", "E_INTERNAL_ERROR", "E_FIX_MAPS", "E_FIX_COURSE_INDEX", "E_ORVANE_UNSUPPORTED_OS",
        "E_CANNOT_CONNECT", "E_REST_SYNC_ERROR", "E_ORVANE_DOWNLOAD_FAILED", "E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM",
        "E_CRASH_REPORT_NOT_SENT", "E_WATCH_REFUSED" };
    const QMetaEnum type = QMetaEnum::fromType<HandlerErrors::Type>();
    ASSERT_EQ(type.keyCount(), 30);
    for (int value = 0; value < 30; ++value) {
        // key() and value() take an index, not an enum value; agreement at each index shows that
        // the numbering runs from 0 without gaps.
        EXPECT_STREQ(type.key(value), keys[value]);
        EXPECT_EQ(type.value(value), value);
        EXPECT_EQ(HandlerErrors::toString(HandlerErrors::Type(value)), keys[value]);
    }
    EXPECT_EQ(HandlerErrors::toString(HandlerErrors::E_ORVANE_UNSUPPORTED_OS), "E_ORVANE_UNSUPPORTED_OS");
    EXPECT_EQ(HandlerErrors::toString(HandlerErrors::Type(23)), "E_ORVANE_UNSUPPORTED_OS");
    // One past the last type has no key and gives an empty text.
    EXPECT_EQ(HandlerErrors::toString(HandlerErrors::Type(30)), QString());
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<HandlerErrors::Type>()), "HandlerErrors::Type");
}
