/*
 * Checks HandlerErrors::errorData, the lookup from an error type to the texts, buttons, commands
 * and menu flag of its page. The wanted pages are written out by hand in a table, and the first
 * test walks it, looks each type up and compares field by field. The other tests reach the same
 * lookup from other sides: two pages with their ids spelled out in full, numbers that have no
 * page, and the button count by enum number. A change to a page or to the enum's numbering
 * therefore has to be made here as well.
 */
#include "ErrorData.h"
#include "HandlerErrors.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using W = WatchStatus;

// One wanted page. The rows are filled by position, so a field moved or inserted here shifts the
// values of the whole table.
struct ExpectedRow
{
    HandlerErrors::Type type;
    // Wanted result of HandlerErrors::toString, and without its E_ also the middle part of the
    // title and description ids.
    const char *key;
    const char *actionButton; // without "ORVANE_WATCHWINDOW_"; null is no button
    W::Command actionCommand;
    const char *cancelButton;
    W::Command cancelCommand;
    bool menuKept;
};

// The error pages as the window must draw them.
const ExpectedRow expectedRows[] = {
    {HandlerErrors::E_WATCH_CONNECTION, "E_WATCH_CONNECTION", nullptr, W::NO_COMMAND, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_RECOVERY_MODE, "E_RECOVERY_MODE", "RESET_BUTTON", W::PERFORM_FACTORY_RESET, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_VOLUME_BROKEN_PROBLEM, "E_VOLUME_BROKEN_PROBLEM", "OK_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_INT_VOLUME_PROBLEM, "E_INT_VOLUME_PROBLEM", "RESET_BUTTON", W::PERFORM_FACTORY_RESET, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_EXT_VOLUME_PROBLEM, "E_EXT_VOLUME_PROBLEM", "FORMAT_BUTTON", W::FORMAT_MUSIC_VOLUME, "LATER_BUTTON", W::CONTINUE_FROM_ERROR, false},
    {HandlerErrors::E_TRY_REBOOT_PROBLEM, "E_TRY_REBOOT_PROBLEM", "REBOOT_BUTTON", W::REBOOT_WATCH, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_CONFIG_PROBLEM, "E_CONFIG_PROBLEM", "RESET_BUTTON", W::PERFORM_FACTORY_RESET, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_CONFIG_FATAL_PROBLEM, "E_CONFIG_FATAL_PROBLEM", "RESET_BUTTON", W::PERFORM_FACTORY_RESET, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM, "E_CONFIG_UNAVAILABLE_PROBLEM", "GOTIT_BUTTON", W::SKIP_TO_CHARGING, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, "E_CONFIG_UNAVAILABLE_TIME_PROBLEM", "GOTIT_BUTTON", W::SKIP_TO_CHARGING, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_ORVANE_NOT_COMPATIBLE, "E_ORVANE_NOT_COMPATIBLE", "GOTIT_BUTTON", W::QUIT_ORVANE_UPDATE, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_FIRMWARE_CHECK_FAILED, "E_FIRMWARE_CHECK_FAILED", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_GET_KIVALO_USER, "E_GET_KIVALO_USER", "SIGNIN_BUTTON", W::START_REGISTRATION, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_REGISTRATION_ERROR, "E_REGISTRATION_ERROR", "SIGNIN_BUTTON", W::START_REGISTRATION, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_NETWORK_ERROR, "E_NETWORK_ERROR", "TRYAGAIN_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_UPLOAD_WORKOUT_ERROR, "E_UPLOAD_WORKOUT_ERROR", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, "TRYAGAIN_BUTTON", W::RETRY_UPLOADS, true},
    {HandlerErrors::E_UPLOAD_STEP_ERROR, "E_UPLOAD_STEP_ERROR", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, "TRYAGAIN_BUTTON", W::RETRY_UPLOADS, true},
    {HandlerErrors::E_QUICKFIX_ERROR, "E_QUICKFIX_ERROR", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_PROCESS_MANIFEST_ERROR, "E_PROCESS_MANIFEST_ERROR", nullptr, W::NO_COMMAND, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_INTERNAL_ERROR, "E_INTERNAL_ERROR", "QUIT_BUTTON", W::QUIT_ORVANE_UPDATE, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_FIX_MAPS, "E_FIX_MAPS", "FIX_GOLF_MAPS_BUTTON", W::FIX_GOLF_MAPS, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_FIX_COURSE_INDEX, "E_FIX_COURSE_INDEX", "FIX_COURSE_INDEX_BUTTON", W::FIX_COURSE_INDEX, "RESET_BUTTON", W::PERFORM_FACTORY_RESET, false},
    {HandlerErrors::E_ORVANE_UNSUPPORTED_OS, "E_ORVANE_UNSUPPORTED_OS", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_CANNOT_CONNECT, "E_CANNOT_CONNECT", nullptr, W::NO_COMMAND, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_REST_SYNC_ERROR, "E_REST_SYNC_ERROR", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_ORVANE_DOWNLOAD_FAILED, "E_ORVANE_DOWNLOAD_FAILED", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM, "E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM", "GOTIT_BUTTON", W::QUIT_ORVANE_UPDATE, nullptr, W::NO_COMMAND, false},
    {HandlerErrors::E_CRASH_REPORT_NOT_SENT, "E_CRASH_REPORT_NOT_SENT", "GOTIT_BUTTON", W::CONTINUE_FROM_ERROR, nullptr, W::NO_COMMAND, true},
    {HandlerErrors::E_WATCH_REFUSED, "E_WATCH_REFUSED", nullptr, W::NO_COMMAND, nullptr, W::NO_COMMAND, true},
};

// Builds the id a button must have: OK_BUTTON becomes ORVANE_WATCHWINDOW_OK_BUTTON. A null name
// yields a null array, not merely an empty one, which matches the isNull checks in the test below.
QByteArray fullButton(const char *name)
{
    return name ? QByteArray("ORVANE_WATCHWINDOW_") + name : QByteArray();
}

TEST(HandlerErrors, everyErrorPageHasItsRow)
{
    // Types 1 to 29 have a page, so a new error type needs a row above and a new count here.
    // Without the count a forgotten row would simply go untested.
    ASSERT_EQ(std::size(expectedRows), 29u);
    for (const ExpectedRow &expected : expectedRows) {
        SCOPED_TRACE(expected.key);
        EXPECT_EQ(HandlerErrors::toString(expected.type), QString::fromLatin1(expected.key));
        const ErrorData *row = HandlerErrors::errorData(expected.type);
        // Has to stop the test, because the lines below read through the pointer.
        ASSERT_NE(row, nullptr);
        // Drops the two characters E_, so E_FIX_MAPS gives FIX_MAPS and the title id
        // ORVANE_WATCHWINDOW_ERROR_FIX_MAPS_T.
        const QByteArray name = QByteArray(expected.key).mid(2);
        EXPECT_EQ(row->titleId, "ORVANE_WATCHWINDOW_ERROR_" + name + "_T");
        EXPECT_EQ(row->descriptionId, "ORVANE_WATCHWINDOW_ERROR_" + name + "_D");
        EXPECT_EQ(row->actionButtonId, fullButton(expected.actionButton));
        // QByteArray compares a null array equal to an empty one, so the comparison above would
        // let an empty id pass for no button.
        EXPECT_EQ(row->actionButtonId.isNull(), expected.actionButton == nullptr);
        EXPECT_EQ(row->cancelButtonId, fullButton(expected.cancelButton));
        EXPECT_EQ(row->cancelButtonId.isNull(), expected.cancelButton == nullptr);
        EXPECT_EQ(row->actionCommand, expected.actionCommand);
        EXPECT_EQ(row->cancelCommand, expected.cancelCommand);
        EXPECT_EQ(row->showMenuButtons, expected.menuKept);
    }
}

// Spells the ids out in full, so a mistake in how the test above joins its strings would still
// show.
TEST(HandlerErrors, idsFollowTheKeyName)
{
    const ErrorData *connection = HandlerErrors::errorData(HandlerErrors::E_WATCH_CONNECTION);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->titleId, "ORVANE_WATCHWINDOW_ERROR_WATCH_CONNECTION_T");
    EXPECT_EQ(connection->descriptionId, "ORVANE_WATCHWINDOW_ERROR_WATCH_CONNECTION_D");
    const ErrorData *os = HandlerErrors::errorData(HandlerErrors::E_ORVANE_UNSUPPORTED_OS);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->titleId, "ORVANE_WATCHWINDOW_ERROR_ORVANE_UNSUPPORTED_OS_T");
    EXPECT_EQ(os->descriptionId, "ORVANE_WATCHWINDOW_ERROR_ORVANE_UNSUPPORTED_OS_D");
}

TEST(HandlerErrors, noRowForNoErrorNorOutsideTheEnum)
{
    // 0 is E_NO_ERROR, which has a name but no page; 30 is one past the last type, and the
    // negative numbers lie below the enum.
    for (int value : {0, 30, -1, -25})
        EXPECT_EQ(HandlerErrors::errorData(HandlerErrors::Type(value)), nullptr) << value;
}

TEST(HandlerErrors, buttonCountsOfThePages)
{
    // Needs a type that has a page, as it reads the row at once; a button counts when its id is
    // not null.
    const auto buttons = [](HandlerErrors::Type type) {
        const ErrorData *row = HandlerErrors::errorData(type);
        return int(!row->actionButtonId.isNull()) + int(!row->cancelButtonId.isNull());
    };
    for (int type = 1; type <= 29; ++type) {
        int expected = 1;
        // By number: 1, 19, 24 and 29 are E_WATCH_CONNECTION, E_PROCESS_MANIFEST_ERROR,
        // E_CANNOT_CONNECT and E_WATCH_REFUSED, without buttons. 5, 16, 17 and 22 are
        // E_EXT_VOLUME_PROBLEM, the two upload errors and E_FIX_COURSE_INDEX, with an action and a
        // cancel button.
        if (type == 1 || type == 19 || type == 24 || type == 29)
            expected = 0;
        else if (type == 5 || type == 16 || type == 17 || type == 22)
            expected = 2;
        EXPECT_EQ(buttons(HandlerErrors::Type(type)), expected) << type;
    }
}

} // namespace
