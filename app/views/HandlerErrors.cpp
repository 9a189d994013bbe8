/*
 * Builds, once at load, the lookup from an error type to the ids, commands and menu setting of its
 * page, and answers queries from it. The compact rows hold only what can't be derived; the title
 * and description ids come from the enum's key name, so a new page needs an enum key, a row here
 * and translations under the derived ids. Lookups don't change the table, so the pointers they
 * give out stay good until the library is unloaded.
 */
#include "HandlerErrors.h"

#include "ErrorData.h"
#include "ViewProperties_p.h"

#include <QMap>

namespace {

using Command = WatchStatus::Command;

// Names for the showMenuButtons column, so that a row can be read without counting its fields.
const bool Kept = true;
const bool Hidden = false;

// Buttons are named without the common "ORVANE_WATCHWINDOW_" prefix; null is no button.
struct Row
{
    // The order of the fields matters, as the rows below are filled in by position.
    HandlerErrors::Type type;
    const char *actionButton;
    // NO_COMMAND goes with a null button, here and on the cancel side.
    Command actionCommand;
    const char *cancelButton;
    Command cancelCommand;
    bool showMenuButtons;
    // The action button's label on the application's own page, where the command asks again.
    const char *applicationActionButton = nullptr;
};

// One row per type: a second one would replace the first when the map is built. The cancel side is
// a second choice and not always a way out: for both upload errors it retries, and for
// E_FIX_COURSE_INDEX it sends PERFORM_FACTORY_RESET.
const Row rows[] = {
    {HandlerErrors::E_WATCH_CONNECTION, nullptr, WatchStatus::NO_COMMAND, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_RECOVERY_MODE, "RESET_BUTTON", WatchStatus::PERFORM_FACTORY_RESET, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_VOLUME_BROKEN_PROBLEM, "OK_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_INT_VOLUME_PROBLEM, "RESET_BUTTON", WatchStatus::PERFORM_FACTORY_RESET, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_EXT_VOLUME_PROBLEM, "FORMAT_BUTTON", WatchStatus::FORMAT_MUSIC_VOLUME, "LATER_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, Hidden},
    {HandlerErrors::E_TRY_REBOOT_PROBLEM, "REBOOT_BUTTON", WatchStatus::REBOOT_WATCH, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_CONFIG_PROBLEM, "RESET_BUTTON", WatchStatus::PERFORM_FACTORY_RESET, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_CONFIG_FATAL_PROBLEM, "RESET_BUTTON", WatchStatus::PERFORM_FACTORY_RESET, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM, "GOTIT_BUTTON", WatchStatus::SKIP_TO_CHARGING, nullptr, WatchStatus::NO_COMMAND, Kept, "TRYAGAIN_BUTTON"},
    {HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, "GOTIT_BUTTON", WatchStatus::SKIP_TO_CHARGING, nullptr, WatchStatus::NO_COMMAND, Kept, "TRYAGAIN_BUTTON"},
    {HandlerErrors::E_ORVANE_NOT_COMPATIBLE, "GOTIT_BUTTON", WatchStatus::QUIT_ORVANE_UPDATE, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_FIRMWARE_CHECK_FAILED, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_GET_KIVALO_USER, "SIGNIN_BUTTON", WatchStatus::START_REGISTRATION, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_REGISTRATION_ERROR, "SIGNIN_BUTTON", WatchStatus::START_REGISTRATION, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_NETWORK_ERROR, "TRYAGAIN_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_UPLOAD_WORKOUT_ERROR, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, "TRYAGAIN_BUTTON", WatchStatus::RETRY_UPLOADS, Kept},
    {HandlerErrors::E_UPLOAD_STEP_ERROR, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, "TRYAGAIN_BUTTON", WatchStatus::RETRY_UPLOADS, Kept},
    {HandlerErrors::E_QUICKFIX_ERROR, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_PROCESS_MANIFEST_ERROR, nullptr, WatchStatus::NO_COMMAND, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_INTERNAL_ERROR, "QUIT_BUTTON", WatchStatus::QUIT_ORVANE_UPDATE, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_FIX_MAPS, "FIX_GOLF_MAPS_BUTTON", WatchStatus::FIX_GOLF_MAPS, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_FIX_COURSE_INDEX, "FIX_COURSE_INDEX_BUTTON", WatchStatus::FIX_COURSE_INDEX, "RESET_BUTTON", WatchStatus::PERFORM_FACTORY_RESET, Hidden},
    {HandlerErrors::E_ORVANE_UNSUPPORTED_OS, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_CANNOT_CONNECT, nullptr, WatchStatus::NO_COMMAND, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_REST_SYNC_ERROR, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Kept},
    // This version still works: the user goes on with it.
    {HandlerErrors::E_ORVANE_DOWNLOAD_FAILED, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM, "GOTIT_BUTTON", WatchStatus::QUIT_ORVANE_UPDATE, nullptr, WatchStatus::NO_COMMAND, Hidden},
    {HandlerErrors::E_CRASH_REPORT_NOT_SENT, "GOTIT_BUTTON", WatchStatus::CONTINUE_FROM_ERROR, nullptr, WatchStatus::NO_COMMAND, Kept},
    {HandlerErrors::E_WATCH_REFUSED, nullptr, WatchStatus::NO_COMMAND, nullptr, WatchStatus::NO_COMMAND, Kept},
};

// A null name gives a null id, not the bare prefix, because a null id is what marks a missing
// button. "OK_BUTTON" becomes "ORVANE_WATCHWINDOW_OK_BUTTON".
QByteArray buttonId(const char *name)
{
    return name ? QByteArrayLiteral("ORVANE_WATCHWINDOW_") + name : QByteArray();
}

// Runs while the library is being loaded, so it may use only what is ready by then; the rows are
// made of constants and are.
QMap<HandlerErrors::Type, ErrorData> buildTable()
{
    QMap<HandlerErrors::Type, ErrorData> table;
    for (const Row &row : rows) {
        // "E_WATCH_CONNECTION" -> "ORVANE_WATCHWINDOW_ERROR_WATCH_CONNECTION_T" / "_D"
        const QByteArray stem = "ORVANE_WATCHWINDOW_ERROR_"
            + HandlerErrors::toString(row.type).toLatin1().mid(2);
        ErrorData data;
        data.titleId = stem + "_T";
        data.descriptionId = stem + "_D";
        data.actionButtonId = buttonId(row.actionButton);
        data.cancelButtonId = buttonId(row.cancelButton);
        // For E_CONFIG_UNAVAILABLE_PROBLEM this is the TRYAGAIN_BUTTON id while actionButtonId is
        // the GOTIT_BUTTON one; both labels go with the same SKIP_TO_CHARGING command. Rows that
        // leave the field out get a null id here.
        data.applicationActionButtonId = buttonId(row.applicationActionButton);
        data.showMenuButtons = row.showMenuButtons;
        data.actionCommand = row.actionCommand;
        data.cancelCommand = row.cancelCommand;
        table.insert(row.type, data);
    }
    return table;
}

// Filled when the library is loaded; read-only from then on.
const QMap<HandlerErrors::Type, ErrorData> errorTable = buildTable();

} // namespace

// buildTable derives page ids from this name, so renaming an enum key also renames the title and
// description ids that the translations must have.
QString HandlerErrors::toString(Type type)
{
    return enumKeyName(type);
}

const ErrorData *HandlerErrors::errorData(Type type)
{
    // constFind gives access to the stored entry, whose address can be handed out; value() would
    // return a temporary copy. The caller doesn't own the entry and must not delete it.
    const auto it = errorTable.constFind(type);
    return it == errorTable.constEnd() ? nullptr : &it.value();
}
