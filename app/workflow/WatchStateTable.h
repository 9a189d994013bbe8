#pragma once

// The watch machine as data: its states, its edges and the relays between the states and the
// handler. WatchHandler::configureStateMachine() builds the machine from these rows alone.

#include "HandlerErrors.h"
#include "WatchHandler.h"
#include "hearth_export.h"

#include <QString>
#include <QVector>

namespace WatchStateTable {

// The class a state row is made of.
enum class StateClass {
    Plain, // QState
    Handler, // HandlerState; argument: its progress
    GetDeviceInfo,
    GetDevicePrefs,
    GetDeviceConfig,
    CheckKivaloRegistration,
    GetKivaloSettings,
    FirstTimeUse,
    KivaloRegistration,
    OrvaneUpdateCheck,
    OrvaneUpdateAvailable,
    OrvaneUpdateDownload,
    FirmwareCheck,
    FirmwareUpdate, // argument: FirmwareOnReset | FirmwareGolfFix
    IsGolf,
    UploadSteps,
    RetryUploadSteps,
    UploadWorkouts,
    RetryUploadWorkouts,
    UploadUsageData,
    RebootWatch,
    Charging,
    ResetDevice, // argument: 1 for the user's reset
    HardwareResetDevice,
    UpdateQuickFix,
    FixUpWatch,
    UploadAnonymous,
    ProcessManifest,
    UploadRequested,
    ProcessCourseSummary, // argument: 1 for the global update
    FixCourseSummary,
    MusicFirstTimeUse,
    MusicScanningPlaylist,
    ProcessWatchName,
    DeregisterWatch,
    ProcessConfigUrl,
    RegistrationDeclined,
    Error, // ErrorState; argument: its HandlerErrors::Type
    OSUnsupported,
};

enum FirmwareFlags { FirmwareOnReset = 1, FirmwareGolfFix = 2 };

struct StateRow
{
    WatchHandler::StateTag tag;
    // Unique; also the state's objectName.
    QString label;
    StateClass cls;
    int arg;
};

// Who emits an edge's signal: the source state itself, the handler or its settings controller.
enum class Sender { Own, Handler, Settings };

struct EdgeRow
{
    QString source;
    Sender sender;
    // In SIGNAL() form; a literal, so it outlives the machine.
    const char *signal;
    QString target;
    // Gated edges wait for the user interface's blocker; plain ones are taken at once.
    bool gated;
};

// A connection made together with the states. An empty label means the handler; `member` is
// in SIGNAL() or SLOT() form.
struct RelayRow
{
    QString from;
    const char *signal;
    QString to;
    const char *member;
};

// One edge into an error page, with the page's own way out beside the shared ones.
struct ErrorExit
{
    Sender sender;
    const char *signal;
    QString target;
};

struct ErrorRow
{
    QString source;
    const char *signal;
    HandlerErrors::Type type;
    QVector<ErrorExit> exits;
    // The unsupported-OS notice: no reset, hardware-reset or special-name edges.
    bool osUnsupported;
};

// The states that wait for the user and get a reset confirmation of their own.
HEARTH_EXPORT QStringList waitingStates();
HEARTH_EXPORT QVector<ErrorRow> errorRows();
// The label of the error page of `row`, and of the reset confirmation of the state `label`.
HEARTH_EXPORT QString errorLabel(const ErrorRow &row);
HEARTH_EXPORT QString confirmResetLabel(const QString &label);

HEARTH_EXPORT QVector<StateRow> states();
HEARTH_EXPORT QVector<EdgeRow> edges();
HEARTH_EXPORT QVector<RelayRow> relays();

// "DeviceOK()" of "2DeviceOK()".
HEARTH_EXPORT QString signature(const char *signalOrSlot);

} // namespace WatchStateTable
