/*
 * Turns the data of a WatchStatus into what the QML window shows, and sends button presses back as
 * commands. Static tables give each state a default page, onGotWatchInfo() and onGotWatchPrefs()
 * adapt the stored copy to the device, and currentPage() adds the overrides of the moment.
 * updatePage() and updateProgress() then write the result into QML objects found by name. init()
 * has to run first: it fills the table, loads the QML, connects the signals and waits in a nested
 * event loop, during which the window may be deleted.
 */
#include "WatchWindow.h"

#include "ErrorData.h"
#include "HandlerErrors.h"
#include "InformationReq.h"
#include "Locales.h"
#include "Logger.h"
#include "MusicViewModel.h"
#include "OpenUrl.h"
#include "RequestFailure.h"
#include "RestingText.h"
#include "SettingsViewModel.h"
#include "StateTransitionBlocker.h"
#include "SystemConfig.h"
#include "UILocale.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJSValue>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

using S = WatchStatus;

// One row per display state: the stem of its two text ids and how the page looks.
struct PageRow
{
    // The key in m_pages, so a state has one row; a second one would replace the first on insert.
    WatchStatus::State state;
    const char *titleId;
    const char *textId;
    const char *illustration;
    // True puts the picture into the container of the second web view and leaves the first picture
    // blank; false does the reverse.
    bool container;
    bool settings;
    // Not enough by itself: updatePage() also asks isMusic(), and on an error page the row's
    // showMenuButtons.
    bool music;
    bool textInput;
    const char *watchIcon;
    // One of the names in colourClasses, turned by classesOf() into the class names that
    // updateProgress() passes on.
    const char *colour;
};

// Builds both text ids from one stem, so CHARGED gives ORVANE_WATCHWINDOW_CHARGED_T for the title
// and ORVANE_WATCHWINDOW_CHARGED_D for the text. The stem need not equal the state's name:
// HARDWARE_RESET uses TURNING_OFF.
#define ORVANE_PAGE(state, stem, ...) \
    { S::state, "ORVANE_WATCHWINDOW_" stem "_T", "ORVANE_WATCHWINDOW_" stem "_D", __VA_ARGS__ }

// Every State value has a row here, and a new one needs its own: for a state without a page,
// updatePage(), updateProgress() and both button handlers return without doing anything.
const PageRow pageRows[] = {
    ORVANE_PAGE(NOT_CONNECTED, "NOTCONNECTED", "il_connect_device", false, true, false, false, "usb", "green"),
    ORVANE_PAGE(CONNECTED, "CONNECTED", "blank", false, true, true, false, "usb", "green"),
    ORVANE_PAGE(PREPARING, "PREPARING", "il_updating", true, true, true, false, "transfer", "blue"),
    ORVANE_PAGE(TRANSFERING, "TRANSFERRING", "il_updating", true, false, false, false, "transfer", "blue"),
    ORVANE_PAGE(EXPORTING, "SYNCING", "il_updating", true, false, false, false, "transfer", "blue"),
    ORVANE_PAGE(UPDATING_QUICKFIX, "UPDATING_QUICKFIX", "il_updating", true, false, false, false, "transfer", "blue"),
    ORVANE_PAGE(FINISHING, "TIDYINGUP", "il_updating", true, false, false, false, "transfer", "blue"),
    ORVANE_PAGE(CHARGING, "CHARGING", "il_ready", true, true, true, false, "charge", "yellow"),
    ORVANE_PAGE(CHARGED, "CHARGED", "il_ready", true, true, true, false, "tick", "yellow"),
    ORVANE_PAGE(ORVANE_UPDATE_AVAILABLE, "ORVANE_UPDATE_AVAILABLE", "il_desktop_update", false, true, true, false, "vdownload", "purple"),
    ORVANE_PAGE(ORVANE_UPDATE_DOWNLOADING, "ORVANE_UPDATE_DOWNLOADING", "il_updating", true, false, false, false, "vdownload", "purple"),
    ORVANE_PAGE(WATCH_UPDATE_AVAILABLE, "WATCH_UPDATE_AVAILABLE", "il_watch_update", false, true, true, false, "download", "purple"),
    ORVANE_PAGE(WATCH_UPDATE_REQUIRED, "WATCH_UPDATE_REQUIRED", "il_watch_update", false, true, true, false, "download", "purple"),
    ORVANE_PAGE(WATCH_UPDATING, "WATCH_UPDATING", "il_updating", true, false, false, false, "download", "purple"),
    ORVANE_PAGE(REBOOTING_AFTER_UPDATE, "WATCH_UPDATE_ONGOING", "il_updating", true, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(REGISTRATION_REQUIRED, "REGISTRATION_REQUIRED", "il_get_started", false, true, true, false, "usb", "yellow"),
    ORVANE_PAGE(REGISTRATION_INPROGRESS, "REGISTRATION_INPROGRESS", "blank", false, true, true, false, "blank", "yellow"),
    ORVANE_PAGE(WAIT_ON_REBOOT, "WAIT_ON_REBOOT", "il_updating", true, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(FACTORY_RESET, "FACTORY_RESET", "il_updating", true, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(REBOOTING_AFTER_RESET, "FACTORY_RESET_ONGOING", "il_updating", true, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(MUSIC_FIRST_TIME_USE, "MUSIC_FIRST_TIME_USE", "il_playlist", true, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(MUSIC_SCANNING_PLAYLST, "MUSIC_SCANNING_PLAYLST", "il_playlist", true, false, false, false, "music", "purple"),
    ORVANE_PAGE(MUSIC_LOST_STORAGE, "LOST_STORAGE", "il_music", false, false, false, false, "transfer", "blue"),
    ORVANE_PAGE(GET_CUSTOM_CONFIG, "REGISTER_CUSTOM_CONFIG", "il_updating", false, false, false, true, "vdownload", "blue"),
    ORVANE_PAGE(REGISTERING_CUSTOM_CONFIG, "REGISTERING_CUSTOM_CONFIG", "il_updating", false, false, false, false, "vdownload", "blue"),
    ORVANE_PAGE(GOLF_PROCESS_COURSES, "GOLF_PROCESS_COURSES", "blank", false, false, false, false, "transfer", "blue"),
    ORVANE_PAGE(CONFIRM_GOLF_GLOBALUPDATE, "CONFIRM_GOLF_GLOBALUPDATE", "il_reset-golfwatch", false, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(GOLF_GLOBAL_UPDATE, "GOLF_GLOBAL_UPDATE", "blank", false, false, false, false, "transfer", "blue"),
    ORVANE_PAGE(CHECK_LEGAL, "CHECK_LEGAL", "il_licenseAgreement", false, false, false, false, "usb", "green"),
    ORVANE_PAGE(CRASH_REPORT, "CRASH_REPORT", "il_desktop_error", false, true, false, false, "usb", "green"),
    ORVANE_PAGE(CRASH_REPORT_UPLOAD, "CRASH_REPORT_UPLOAD", "blank", false, true, false, false, "transfer", "green"),
    ORVANE_PAGE(CONFIRM_RESET, "CONFIRM_RESET", "il_desktop_error", false, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(HARDWARE_RESET, "TURNING_OFF", "il_updating", true, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(HARDWARE_RESET_READY, "TURNED_OFF", "il_desktop_error", false, false, false, false, "transfer", "purple"),
    ORVANE_PAGE(ERROR_STATE, "ERROR_STATE", "il_desktop_error", false, true, true, false, "transfer", "purple"),
    ORVANE_PAGE(CONTACTING_SERVER, "CONTACTING_SERVER", "blank", false, true, true, false, "transfer", "blue"),
    ORVANE_PAGE(REGISTRATION_DECLINED, "REGISTRATION_DECLINED", "il_get_started", false, true, true, false, "usb", "yellow"),
};

#undef ORVANE_PAGE

// Text id and command of a page's two buttons. They are independent of each other: an empty text
// id does not disable the command, and NO_COMMAND makes a press do nothing.
struct ButtonRow
{
    WatchStatus::State state;
    const char *actionId;
    WatchStatus::Command action;
    const char *cancelId;
    WatchStatus::Command cancel;
};

// These rows are laid over the pages made from pageRows, so each state here needs a row there as
// well; pages[row.state] would otherwise create a page without picture or texts. ERROR_STATE is
// absent because its buttons come from ErrorData.
const ButtonRow buttonRows[] = {
    { S::ORVANE_UPDATE_AVAILABLE, "ORVANE_WATCHWINDOW_DO_SW_UPDATE_BUTTON", S::PERFORM_ORVANE_UPDATE,
        "ORVANE_WATCHWINDOW_QUIT_BUTTON", S::QUIT_ORVANE_UPDATE },
    { S::WATCH_UPDATE_AVAILABLE, "ORVANE_WATCHWINDOW_DO_SW_UPDATE_BUTTON", S::PERFORM_WATCH_UPDATE,
        "ORVANE_WATCHWINDOW_SKIP_BUTTON", S::SKIP_WATCH_UPDATE },
    { S::WATCH_UPDATE_REQUIRED, "ORVANE_WATCHWINDOW_DO_SW_UPDATE_BUTTON", S::PERFORM_WATCH_UPDATE, "", S::NO_COMMAND },
    // No cancel button: the footer button sends the command.
    { S::REGISTRATION_REQUIRED, "ORVANE_WATCHWINDOW_REGISTER_BUTTON", S::START_REGISTRATION, "",
        S::DECLINE_REGISTRATION },
    { S::REGISTRATION_INPROGRESS, "", S::NO_COMMAND, "ORVANE_WATCHWINDOW_STARTAGAIN_BUTTON",
        S::RESUME_REGISTRATION },
    { S::MUSIC_FIRST_TIME_USE, "ORVANE_WATCHWINDOW_DO_MUSIC_SCAN_BUTTON", S::PERFORM_MUSIC_SCAN,
        "ORVANE_WATCHWINDOW_NOTNOW_BUTTON", S::SKIP_MUSIC_SCAN },
    { S::MUSIC_LOST_STORAGE, "ORVANE_WATCHWINDOW_OK_BUTTON", S::SKIP_TO_CHARGING, "", S::NO_COMMAND },
    { S::GET_CUSTOM_CONFIG, "ORVANE_WATCHWINDOW_DO_CUSTOM_REGISTER_BUTTON", S::PERFORM_CUSTOM_REGISTER,
        "ORVANE_WATCHWINDOW_QUIT_CUSTOM_REGISTER_BUTTON", S::QUIT_CUSTOM_REGISTER },
    { S::CONFIRM_GOLF_GLOBALUPDATE, "ORVANE_WATCHWINDOW_FIX_GOLF_MAPS_BUTTON", S::FIX_GOLF_MAPS,
        "ORVANE_WATCHWINDOW_NOTNOW_BUTTON", S::CONTINUE_FROM_ERROR },
    { S::CHECK_LEGAL, "ORVANE_WATCHWINDOW_ACCEPT_LEGAL_BUTTON", S::ACCEPT_LEGAL,
        "ORVANE_WATCHWINDOW_REJECT_LEGAL_BUTTON", S::REJECT_LEGAL },
    { S::CRASH_REPORT, "ORVANE_WATCHWINDOW_SEND_BUTTON", S::SEND_CRASH_REPORT, "ORVANE_WATCHWINDOW_NOTNOW_BUTTON",
        S::CONTINUE_FROM_ERROR },
    { S::CONFIRM_RESET, "ORVANE_WATCHWINDOW_RESET_BUTTON", S::PERFORM_FACTORY_RESET,
        "ORVANE_WATCHWINDOW_NOTNOW_BUTTON", S::CONTINUE_FROM_ERROR },
    { S::REGISTRATION_DECLINED, "ORVANE_WATCHWINDOW_REGISTER_BUTTON", S::START_REGISTRATION,
        "ORVANE_WATCHWINDOW_NOTHANKS_BUTTON", S::CONFIRM_DECLINE_REGISTRATION },
};

// The states whose progress view shows the computer whatever the device.
const WatchStatus::State laptopStates[] = {
    S::ORVANE_UPDATE_AVAILABLE,
    S::ORVANE_UPDATE_DOWNLOADING,
    S::REGISTRATION_INPROGRESS,
    S::GET_CUSTOM_CONFIG,
    S::REGISTERING_CUSTOM_CONFIG,
    S::CONTACTING_SERVER,
    S::CRASH_REPORT_UPLOAD,
};

// Also the mark by which onGotWatchInfo() recognises the pages whose picture must not change to
// the connected device.
const char *const laptopDevice = "laptop_device";

// The three style classes of a colour, as static strings.
struct ColourClasses
{
    const char *colour;
    const char *stroke;
    const char *fill;
    const char *lead;
};

const ColourClasses colourClasses[] = {
    { "green", "greenstroke", "greenfill", "greenlead" },
    { "blue", "bluestroke", "bluefill", "bluelead" },
    { "purple", "purplestroke", "purplefill", "purplelead" },
    { "yellow", "yellowstroke", "yellowfill", "yellowlead" },
};

// Compares by content, as the colour in a page row and the one in this table are separate
// literals. An unknown name gives the first entry, green, so the returned reference is valid in
// any case.
const ColourClasses &classesOf(const char *colour)
{
    for (const ColourClasses &classes : colourClasses) {
        if (qstrcmp(classes.colour, colour) == 0)
            return classes;
    }
    return colourClasses[0];
}

// The start-up logo: shown by the first window of a run, unless the run started without its
// splash (then a window opened later shows its page at once).
bool logoDue = true;

// What getObject() returns for a missing QML object, so that callers need no null check. Setting a
// property on it has no visible effect, and connecting one of its signals by name fails with a
// warning from Qt.
QObject *emptyObject()
{
    // Kept until the process ends: missing objects of any window resolve to it.
    static QObject *const empty = new QObject;
    return empty;
}

// A null root simply finds nothing. The search covers all levels below root, but not root itself.
QObject *findDescendant(QObject *root, const char *name)
{
    return root ? root->findChild<QObject *>(QLatin1String(name)) : nullptr;
}

// Replaces every "%1" of `text` by `value`, which is plain text going into rich text. Without a
// value, a "%1" that ends its sentence after a colon goes with the colon, so that the sentence
// still reads whole: "cannot be reached: %1" reads "cannot be reached.".
// A link of `text` to the address `placeholder` stands for: with no address it goes, words
// and all, as words drawn as a link that lead nowhere would mislead.
QString fillLink(QString text, const QString &placeholder, const QString &url)
{
    // The pattern takes the spaces before the link too, so that \"See the notes LINK.\" ends as
    // \"See the notes.\" The placeholder is escaped because it becomes part of a regular
    // expression.
    if (url.isEmpty()) {
        const QRegularExpression link(
            QStringLiteral("\\s*<a href='%1'>[^<]*</a>").arg(QRegularExpression::escape(placeholder)));
        return text.remove(link);
    }
    return text.replace(placeholder, url.toHtmlEscaped());
}

QString fillEscaped(QString text, const QString &value)
{
    // Links go first: a %1 used as an address has to leave with its link before the next step
    // looks for a %1 left over in the running text.
    if (value.isEmpty()) {
        text = fillLink(text, QStringLiteral("%1"), value);
        // The optional full stop is consumed, so \"Failed: %1. Try again\" becomes \"Failed. Try
        // again\" and not one with two stops. The lookahead wants a space, a tag or the end; a %1
        // followed by a comma, say, is left to the final replace, which puts nothing in its place.
        static const QRegularExpression dangling(QStringLiteral("\\s*:\\s*%1\\.?(?=\\s|<|$)"));
        text.replace(dangling, QStringLiteral("."));
    }
    return text.replace(QStringLiteral("%1"), value.toHtmlEscaped());
}

// An error's detail as its page shows it: on one line, and a reply body's worth cut short.
QString shownDetail(const QString &detail)
{
    constexpr int kLongest = 200;
    const QString line = detail.simplified();
    // Measured after line breaks and runs of spaces have become single spaces. A line of 200
    // characters stays whole; one of 250 becomes its first 199 and the ellipsis, 200 in all.
    return line.size() <= kLongest ? line : line.left(kLongest - 1) + QChar(0x2026);
}

} // namespace

// The weak pointer is promoted once. If the status is already gone, m_status is null, which the
// slots check before they use it. No QML is loaded until init().
WatchWindow::WatchWindow(const QWeakPointer<const WatchStatus> &status)
    : m_status(status.toStrongRef())
{ }

// Disconnecting comes before the releases, so that nothing set off by letting go of the blocker or
// the status can call into a window that is half gone. The log line goes first because it reads
// m_status.
WatchWindow::~WatchWindow()
{
    logStatus("WatchWindow::~WatchWindow");
    disconnectFromWatchStatus();
    m_pages.clear();
    m_heldBlocker.reset();
    m_status.reset();
}

// Works from the static tables alone: first a page for each row, then the buttons laid over them.
// The result holds no knowledge of a device yet.
QMap<WatchStatus::State, WatchWindow::PageData> WatchWindow::defaultPageTable()
{
    QMap<WatchStatus::State, PageData> pages;
    for (const PageRow &row : pageRows) {
        PageData page;
        page.illustration = row.illustration;
        page.containerIllustration = row.container;
        page.titleId = row.titleId;
        page.textId = row.textId;
        page.showSettingsButton = row.settings;
        page.showMusicButton = row.music;
        page.showTextInput = row.textInput;
        page.progressDevice = std::find(std::begin(laptopStates), std::end(laptopStates), row.state)
                != std::end(laptopStates)
            ? laptopDevice
            : "unknown_device";
        page.watchIcon = row.watchIcon;
        const ColourClasses &classes = classesOf(row.colour);
        page.strokeClass = classes.stroke;
        page.fillClass = classes.fill;
        page.leadClass = classes.lead;
        // The two resting pages carry the extra link; getAdditionalTextParameter() gives its
        // address for the same two states.
        if (row.state == S::CHARGING || row.state == S::CHARGED)
            page.additionalTextId = "ORVANE_WATCHWINDOW_KIVALOLINK_TEXT";
        pages.insert(row.state, page);
    }
    for (const ButtonRow &row : buttonRows) {
        PageData &page = pages[row.state];
        page.actionButtonTextId = row.actionId;
        page.actionCommand = row.action;
        page.cancelButtonTextId = row.cancelId;
        page.cancelCommand = row.cancel;
    }
    return pages;
}

// The status may know its device before this window listens to it, and gotWatchInfo() has then
// already been sent. The pictures of that device are therefore applied by a direct call.
void WatchWindow::initialisePageData()
{
    m_pages = defaultPageTable();
    if (m_status && m_status->getDeviceType() != S::UnknownDeviceType) {
        Logger::LogInformation("WatchWindow::initialisePageData", QStringLiteral("Got watch info => update UI"));
        onGotWatchInfo();
    }
}

// Returns false when the QML cannot be loaded, and also when the window was deleted during one of
// the waits. In the second case the caller's pointer no longer points to an object, so after false
// it must not be used without knowing which case it was.
bool WatchWindow::init(QQmlEngine *engine)
{
    initialisePageData();

    const auto fail = [](const QString &error) {
        qWarning("%s", qPrintable(error));
        Logger::LogError(0, "WatchWindow::init", QStringLiteral("Failed to load qml: %1").arg(error));
        return false;
    };
    auto *component = new QQmlComponent(engine, this);
    component->loadUrl(QUrl(QStringLiteral("qrc:///qml/Orvane.qml")));
    // Any state but ready ends here, one still loading included, as nothing below waits for the
    // component.
    if (!component->isReady())
        return fail(component->errorString());
    QObject *root = component->create();
    m_window = qobject_cast<QQuickWindow *>(root);
    // create() may give null, or a root object that is no window. Only the second leaves something
    // to delete, and deleting null does nothing.
    if (!m_window) {
        const QString error = root ? QStringLiteral("the page is not a window") : component->errorString();
        delete root;
        return fail(error);
    }
    // The object parent, not a parent window: the window stays top-level.
    m_window->QObject::setParent(this);

    // The flags are changed rather than replaced, which keeps those the QML has set. With
    // CustomizeWindowHint the title bar gets the buttons asked for, and maximise is not among
    // them.
    Qt::WindowFlags flags = m_window->flags();
    flags &= ~Qt::WindowMaximizeButtonHint;
    flags |= Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint
        | Qt::WindowCloseButtonHint;
    m_window->setFlags(flags);

    Logger::LogTrace("WatchWindow::init",
        QStringLiteral("Window size %1, %2 - w %3, h %4")
            .arg(m_window->width())
            .arg(m_window->height())
            .arg(m_window->minimumWidth())
            .arg(m_window->minimumHeight()));
    m_window->resize(m_window->minimumSize());

    // Settles the locale and draws the page a first time, before a status signal can ask for a
    // redraw. Later changes of language come through localeReady.
    onLanguageChanged();
    connect(&Locales::instance(), &Locales::localeReady, this, &WatchWindow::onLanguageChanged);

    if (m_status)
        connectToWatchStatus();

    // Connected by name, as the objects are known here only as plain QObjects and their signals
    // have no C++ member to point at. The names and signatures must match the QML: a mismatch
    // shows as a warning while running, not when building.
    connect(getObject("actionButton"), SIGNAL(clicked()), this, SLOT(onActionButton()));
    connect(getObject("cancelButton"), SIGNAL(clicked()), this, SLOT(onCancelButton()));
    // Shares the slot of the cancel button, so the footer button sends the page's cancel command.
    connect(getObject("footerButton"), SIGNAL(clicked()), this, SLOT(onCancelButton()));
    connect(getObject("textInput"), SIGNAL(editingFinished()), this, SLOT(onTextInputChange()));
    connect(m_window, SIGNAL(stackViewChanged()), this, SLOT(onStackedViewChanged()));
    connect(m_window, SIGNAL(showMusicPage()), this, SLOT(onRequestShowMusicPage()));
    connect(m_window, SIGNAL(ejectStorage()), this, SLOT(onEjectStorage()));
    connect(getObject("Page"), SIGNAL(ejectFailureAnswered()), this, SLOT(onEjectFailureAnswered()));
    connect(getObject("Page"), SIGNAL(storageReasonAnswered()), this, SLOT(onStorageReasonAnswered()));
    // By name: the close event's type is private to Qt Quick.
    connect(m_window, SIGNAL(closing(QQuickCloseEvent *)), this, SLOT(onCloseWindow()));
    connect(m_window, SIGNAL(closeWindow()), this, SLOT(onCloseWindow()));
    connect(m_window, &QWindow::screenChanged, this, &WatchWindow::onScreenChanged);
    m_window->raise();
    m_window->requestActivate();

    // Both waits run the event loop: the owner may delete this window meanwhile (a watch
    // unplugged), and then init must not touch it again.
    QPointer<WatchWindow> alive(this);
    // While this is set, onCloseWindow() only notes the request. An owner could answer
    // closeWindow() by deleting the window, which would then happen in the middle of a wait.
    m_initialising = true;
    if (!logoDue) {
        updatePage(true);
        // The wait ends with progressViewLoaded(), after 10000 ms, or when the window is
        // destroyed, whichever comes first. It is there because updateProgress() below runs a
        // script in the progress view, which has to be loaded for that.
        QEventLoop loop;
        QObject *page = tryObject("Page");
        if (page)
            connect(page, SIGNAL(progressViewLoaded()), &loop, SLOT(quit()));
        QTimer *timer = startWaitTimer("progressViewWait", 10000, &loop);
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        if (!alive)
            return false;
        // Must stay behind the check of alive: the timer is a child of the window and was deleted
        // with it if the window is gone.
        delete timer;
    } else {
        showLogoScreen();
        if (!alive)
            return false;
        // Drawn in full after the logo, whose blank picture and empty texts it replaces.
        updatePage(true);
    }
    m_initialising = false;
    // updatePage() does not send the progress, so the current value follows separately.
    updateProgress();
    // A close asked for during the waits is passed on now. It is queued so that init() has
    // returned before the owner acts on it, and Qt drops the call if the window is deleted first.
    // The id is read when the call runs, not when it is queued.
    if (m_closeAskedInInit) {
        m_closeAskedInInit = false;
        QMetaObject::invokeMethod(
            this, [this] { emit closeWindow(m_status ? m_status->getMuID() : QString()); }, Qt::QueuedConnection);
    }
    return true;
}

// Shared by all windows of the run and read by init(), so it has to be set before init() to have
// an effect.
void WatchWindow::setStartupLogoDue(bool due)
{
    logoDue = due;
}

void WatchWindow::showLogoScreen()
{
    // Cleared before the wait, so that a second window opened while this event loop runs does not
    // show the logo too.
    logoDue = false;
    // onLanguageChanged() has already filled the page once; its texts, buttons and picture are
    // taken away to leave the logo alone.
    setProperty("Page", "progress", 0);
    setProperty("Page", "illustrationUrl1", QStringLiteral("qrc:///resources/blank.svg"));
    setProperty("Page", "showLogo", true);
    setProperty("Page", "showSettingsButton", false);
    setProperty("Page", "showMusicButton", false);
    setProperty("Page", "showTextInput", false);
    setProperty("Page", "message", QString());
    setProperty("Page", "subMessage", QString());

    QPointer<WatchWindow> alive(this);
    {
        // Lasts 3000 ms, or less if the window is destroyed. Signals are still served meanwhile,
        // so a change of status may write to the page under the logo; init() draws the page again
        // afterwards.
        QEventLoop loop;
        QTimer *timer = startWaitTimer("logoWait", 3000, &loop);
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
        if (alive)
            delete timer;
    }
    if (alive)
        setProperty("Page", "showLogo", false);
}

// Something else may end the wait before the timeout, and the timer would then still be running.
// The caller therefore deletes it after the wait, provided the window still exists.
QTimer *WatchWindow::startWaitTimer(const char *name, int ms, QEventLoop *loop)
{
    // A named child, so that a wait's timer can be seen from outside; it goes with the window.
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, loop, &QEventLoop::quit);
    timer->start(ms);
    return timer;
}

// This window is the receiver of each connection, which lets disconnectFromWatchStatus() cut them
// with one call. The id and the name are written here because updatePage() does not touch them.
void WatchWindow::connectToWatchStatus()
{
    const WatchStatus *status = m_status.data();
    connect(status, &WatchStatus::statusChanged, this, &WatchWindow::onWatchStatusChanged);
    connect(status, &WatchStatus::stateTransitionPending, this, &WatchWindow::onStateTransitionPending);
    connect(status, &WatchStatus::requestInformation, this, &WatchWindow::onRequestInformation);
    connect(status, &WatchStatus::watchNameChanged, this, &WatchWindow::onChangeUIWatchName);
    connect(status, &WatchStatus::showMusicPage, this, &WatchWindow::onShowMusicPage);
    connect(status, &WatchStatus::gotWatchInfo, this, &WatchWindow::onGotWatchInfo);
    connect(status, &WatchStatus::gotWatchPrefs, this, &WatchWindow::onGotWatchPrefs);
    connect(status, &WatchStatus::storageConnectedChanged, this, &WatchWindow::onStorageConnectedChanged);
    connect(status, &WatchStatus::supportLinksChanged, this, &WatchWindow::updateSupportLinks);
    connect(status, &WatchStatus::musicErrorChanged, this, &WatchWindow::onMusicErrorChanged);
    setProperty("Page", "watchMuid", status->getMuID());
    setProperty("Page", "watchName", status->getWatchName());
}

// The settings model is a sender of its own, so the first disconnect does not cover it. It is
// reached through m_status, which must therefore still be set.
void WatchWindow::disconnectFromWatchStatus()
{
    if (!m_status)
        return;
    disconnect(m_status.data(), nullptr, this, nullptr);
    if (const QSharedPointer<SettingsViewModel> settings = m_status->getSettingsViewModel())
        disconnect(settings.data(), nullptr, this, nullptr);
}

// Moves the window to another status. The old signals are cut first, then the blocker and the
// storage reason are dropped, as both belong to the old status; the new one is connected before it
// is drawn. A pointer whose status is gone leaves m_status null, with no connection and no redraw.
void WatchWindow::switchWatchStatus(const QWeakPointer<const WatchStatus> &status)
{
    disconnectFromWatchStatus();
    m_heldBlocker.reset();
    m_storageReasonShown = false;
    // An open settings or music page holds a model of the old status, so it is taken off the stack
    // before that status is let go.
    if (tryObject("settingsPage") || tryObject("musicPage")) {
        QVariant ignored;
        QMetaObject::invokeMethod(
            getObject("stackView"), "pop", Q_RETURN_ARG(QVariant, ignored), Q_ARG(QVariant, QVariant()));
    }
    m_status = status.toStrongRef();
    if (m_status) {
        connectToWatchStatus();
        updatePage(false);
        updateProgress();
    }
}

// Null in every state but ERROR_STATE, so one call tells both whether an error page is up and
// which row describes it.
const ErrorData *WatchWindow::currentErrorRow() const
{
    if (!m_status || m_status->getState() != S::ERROR_STATE)
        return nullptr;
    return HandlerErrors::errorData(m_status->getErrorType());
}

// Returns a copy, so that the overrides of the moment do not stay in m_pages. updatePage() and the
// button handlers all read it, which keeps a changed button text and its command together. The
// caller must have checked m_status and that the state has a page.
WatchWindow::PageData WatchWindow::currentPage() const
{
    PageData page = m_pages.value(m_status->getState());
    // While the account's settings are asked for, the page names what it waits for: the
    // service, not the device.
    if (m_status->getState() == S::TRANSFERING && m_status->isWaitingForAccount()) {
        page.titleId = "ORVANE_WATCHWINDOW_READING_ACCOUNT_T";
        page.textId = "ORVANE_WATCHWINDOW_READING_ACCOUNT_D";
    }
    // An update this version can do without: the user may go on with it instead of quitting.
    if (m_status->getState() == S::ORVANE_UPDATE_AVAILABLE && !m_status->isOrvaneUpdateRequired()) {
        page.textId = "ORVANE_WATCHWINDOW_ORVANE_UPDATE_OPTIONAL_D";
        page.cancelButtonTextId = "ORVANE_WATCHWINDOW_NOTNOW_BUTTON";
        page.cancelCommand = S::CONTINUE_FROM_ERROR;
    }
    return page;
}

// Writes the page, progress excepted. The texts start from currentPage() and may be replaced, in
// this order, by the resting sentences, the ejected storage, the error row and the crash-report
// counts; the parameter and the retry line follow, and then texts and buttons go to QML. With
// full, the second web view gets a new address and loads its container page; without it, a script
// swaps the picture in the page already loaded. Does nothing without a status or for a state
// without a page.
void WatchWindow::updatePage(bool full)
{
    if (!m_status || !m_pages.contains(m_status->getState()))
        return;
    const S::State state = m_status->getState();
    const PageData page = currentPage();

    const QString illustration
        = QStringLiteral("qrc:///resources/%1.svg").arg(QString::fromLatin1(page.illustration));
    const QString blank = QStringLiteral("qrc:///resources/blank.svg");
    setProperty("Page", "illustrationUrl1", page.containerIllustration ? blank : illustration);
    const QString container = page.containerIllustration ? illustration : blank;
    if (full)
        setProperty("Page", "illustrationUrl2",
            QStringLiteral("qrc:///resources/illustration_container.html#%1").arg(container));
    else
        runJavaScript("webView2", QStringLiteral("setImage('%1')").arg(container));

    setProperty("Page", "showTextInput", page.showTextInput);

    bool music = page.showMusicButton && m_status->isMusic();
    // getStorageConnected() is false without a music model, so a music device whose storage has
    // not been seen gets the music button but no eject button.
    const bool eject = music ? m_status->getStorageConnected() : false;
    bool settings = page.showSettingsButton;

    QString title = getMessageText(QString::fromLatin1(page.titleId));
    QString text = getMessageText(QString::fromLatin1(page.textId));
    QString actionId = QString::fromLatin1(page.actionButtonTextId);
    QString cancelId = QString::fromLatin1(page.cancelButtonTextId);

    // A resting page tells the visit as it went: RestingText decides what it says.
    const bool resting = state == S::CHARGING || state == S::CHARGED;
    if (resting) {
        // Each sentence gets its own parameter here, which is why the general %1 step below leaves
        // resting pages out. The table's text is replaced even when there is no sentence.
        QStringList sentences;
        for (const RestingText::Sentence &sentence : RestingText::sentences(*m_status))
            sentences.append(fillEscaped(getMessageText(sentence.id), sentence.parameter));
        text = sentences.join(QLatin1Char(' '));
    }

    // Gone because the user ejected it: the page says so, not that it was lost.
    const QSharedPointer<MusicViewModel> musicModel = m_status->getMusicViewModel();
    if (state == S::MUSIC_LOST_STORAGE && musicModel && musicModel->storageEjected()) {
        title = getMessageText(QStringLiteral("ORVANE_WATCHWINDOW_EJECTED_STORAGE_T"));
        text = getMessageText(QStringLiteral("ORVANE_WATCHWINDOW_EJECTED_STORAGE_D"));
    }

    if (const ErrorData *row = currentErrorRow()) {
        title = getMessageText(QString::fromUtf8(row->titleId));
        // Of as many activities as the failure is of: one is told as one, a number not known as
        // several (without a number the catalogue gives its first form, the one of one).
        const int count = m_status->getErrorCount();
        text = getMessageText(QString::fromUtf8(row->descriptionId), count > 0 ? count : 2);
        const bool application = m_status->getDeviceType() == S::UnknownDeviceType;
        // With no device known, the error may have an action text of its own. The command does not
        // depend on this: onActionButton() takes it from the same row in both cases.
        actionId = QString::fromUtf8(application && !row->applicationActionButtonId.isEmpty()
                ? row->applicationActionButtonId
                : row->actionButtonId);
        cancelId = QString::fromUtf8(row->cancelButtonId);
        // A row can take the menu buttons away, but cannot bring them to a page that has none.
        settings = settings && row->showMenuButtons;
        music = music && row->showMenuButtons;
        const HandlerErrors::Type type = m_status->getErrorType();
        if (type == HandlerErrors::E_NETWORK_ERROR) {
            // A null actionButtonId keeps the text of the row's button. The command stays the
            // row's own whichever text is shown.
            const NetworkPage network = networkPage();
            title = getMessageText(QString::fromLatin1(network.titleId));
            text = getMessageText(QString::fromLatin1(network.textId));
            // A catalogue without the step leaves the page's sentence as it is.
            const QString step = getMessageText(QString::fromLatin1(network.stepId));
            // getMessageText() returns the id itself when it finds no text, which is how a missing
            // step is recognised.
            if (step != QLatin1String(network.stepId))
                text += QLatin1Char(' ') + step;
            if (network.actionButtonId)
                actionId = QString::fromLatin1(network.actionButtonId);
        } else if (type == HandlerErrors::E_FIRMWARE_CHECK_FAILED) {
            // No sync before a busy service's time checks for the software: the page says when.
            const bool until = !m_status->getErrorFailure().busyUntil().isEmpty();
            // After a reset there is one text with a busy time and one without. Otherwise a busy
            // time alone changes the text, and without one the row's description stands.
            if (m_status->isErrorAfterReset())
                text = getMessageText(until
                        ? QStringLiteral("ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_ON_RESET_BUSY_UNTIL_D")
                        : QStringLiteral("ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_ON_RESET_D"));
            else if (until)
                text = getMessageText(QStringLiteral("ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_BUSY_UNTIL_D"));
        }
        // The support address has a place of its own, %2, as fillEscaped() further down deals with
        // %1 only.
        if (type == HandlerErrors::E_FIRMWARE_CHECK_FAILED)
            text = fillLink(text, QStringLiteral("%2"), SystemConfig::GetCustomerSupportUrl(QString()));
    }

    // The crash-report pages speak of as many reports as there are (one at least, as a page
    // is shown only for some), and after a send of those that went.
    const int crashReports = qMax(1, m_status->getCrashReports());
    if (state == S::CRASH_REPORT || state == S::CRASH_REPORT_UPLOAD) {
        // Looked up again because the first lookup above had no number; with 3 reports the
        // catalogue can now give its plural form.
        title = getMessageText(QString::fromLatin1(page.titleId), crashReports);
        text = getMessageText(QString::fromLatin1(page.textId), crashReports);
    }
    const ErrorData *errorRow = currentErrorRow();
    if (errorRow && m_status->getErrorType() == HandlerErrors::E_CRASH_REPORT_NOT_SENT) {
        // With 2 delivered and 1 kept, two sentences are joined, the first counting the 2 that
        // went and the second the 1 that stayed. With none delivered, the row's description counts
        // those kept.
        const int sent = m_status->getSentCrashReports();
        title = getMessageText(QString::fromUtf8(errorRow->titleId), crashReports);
        text = sent > 0 ? getMessageText(QStringLiteral("ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_PARTLY_SENT_D"), sent)
                + QLatin1Char(' ')
                + getMessageText(QStringLiteral("ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_OTHERS_NOT_SENT_D"), crashReports)
                        : getMessageText(QString::fromUtf8(errorRow->descriptionId), crashReports);
    }

    // Comes after the choices above, so that whichever text won gets its parameter.
    // getMessageParameter() is asked only when the text has a place for it.
    if (!resting && text.contains(QLatin1String("%1")))
        text = fillEscaped(text, getMessageParameter());
    // A page that came back after a retry would look as if nothing ran.
    if (currentErrorRow() && m_status->getRetriedAt().isValid()) {
        // Added after the general %1 step and filled by itself, for example with 14:05:09, so that
        // its %1 cannot receive the error's detail.
        text += QStringLiteral("<br/>")
            + fillEscaped(getMessageText(QStringLiteral("ORVANE_WATCHWINDOW_RETRIED_AT_TEXT")),
                m_status->getRetriedAt().time().toString(QStringLiteral("HH:mm:ss")));
    }

    setProperty("Page", "message", title);
    setProperty("Page", "subMessage", text);
    setProperty("Page", "actionButtonTextId", actionId);
    setProperty("Page", "cancelButtonTextId", cancelId);
    // Written on each redraw, so that leaving REGISTRATION_REQUIRED takes the footer text away
    // again.
    setProperty("Page", "footerButtonTextId",
        state == S::REGISTRATION_REQUIRED ? QStringLiteral("ORVANE_WATCHWINDOW_NOTHANKS_BUTTON") : QString());

    QString additional = getMessageText(QString::fromLatin1(page.additionalTextId));
    if (additional.contains(QLatin1String("%1")))
        additional = fillEscaped(additional, getAdditionalTextParameter());
    setProperty("Page", "additionalText", additional);

    setProperty("Page", "showSettingsButtonMarker", m_status->firmwareUpdateAvailable());
    setProperty("Page", "showSettingsButton", settings);
    setProperty("Page", "showMusicButton", music);
    setProperty("Page", "showEjectButton", eject);
    updateStorageReason(music, eject);
    // Called here as well as by its signal, so that after a switch of status the page shows that
    // status's eject failure, or none.
    onMusicErrorChanged();

    // These two belong to the window itself, which a search by name among its children does not
    // find; hence the direct access with its own null check.
    if (m_window) {
        m_window->setProperty("serverFlag", m_status->getServerFlag());
        m_window->setProperty("serverEnvironment", m_status->getServerEnvironment());
    }

    updateSupportLinks();

    // The first picture was already set above and is blanked again where the welcome text is
    // shown. The other branch switches that text off for the remaining pages.
    if (state == S::CHECK_LEGAL && SystemConfig::IsUpgradingV1toV2()) {
        setProperty("Page", "showWelcomeText", true);
        setProperty("Page", "illustrationUrl1", blank);
    } else {
        setProperty("Page", "showWelcomeText", false);
    }
}

// Runs with each redraw and also on supportLinksChanged(), because links can arrive without a
// change of page.
void WatchWindow::updateSupportLinks()
{
    if (!m_status)
        return;
    // A service that answered it is busy was reached, though it gave no links: the panel says
    // so, not that they open once it has been reached.
    const HandlerErrors::Type type = currentErrorRow() ? m_status->getErrorType() : HandlerErrors::E_NO_ERROR;
    const bool busy = type == HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM
        || type == HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM
        || (type == HandlerErrors::E_NETWORK_ERROR && m_status->getErrorFailure().isBusy())
        || m_status->hasOutcome(S::NOT_SYNCED);
    // Set before the early return below, so that it is right also while no links are known.
    setProperty("supportLinks", "serviceBusy", busy);
    // False, not an empty map, until a configuration has given the links: the panel tells
    // the two apart.
    if (!m_status->supportLinksKnown()) {
        setProperty("supportLinks", "supportLinks", false);
        return;
    }
    // Copied into a QVariantMap, which QML reads as an object with the keys as its property names.
    QVariantMap links;
    const QMap<QString, QString> supportLinks = m_status->getSupportLinks();
    for (auto it = supportLinks.cbegin(); it != supportLinks.cend(); ++it)
        links.insert(it.key(), it.value());
    setProperty("supportLinks", "supportLinks", links);
}

// Sends the progress as a property of the page and as a script call to the progress view. It reads
// the stored page, since the overrides of currentPage() change texts and buttons, none of which is
// used here. CHARGED at 100 on a watch gives setProgress(100, 'yellowfill', 'yellowstroke',
// 'yellowlead', 'tick', 'watch_device').
void WatchWindow::updateProgress()
{
    if (!m_status || !m_pages.contains(m_status->getState()))
        return;
    const PageData &page = m_pages[m_status->getState()];
    const int progress = m_status->getProgress();
    setProperty("Page", "progress", progress);
    runJavaScript("progressView",
        QStringLiteral("setProgress(%1, '%2', '%3', '%4', '%5', '%6');")
            .arg(QString::number(progress), QString::fromLatin1(page.fillClass),
                QString::fromLatin1(page.strokeClass), QString::fromLatin1(page.leadClass),
                QString::fromLatin1(page.watchIcon), QString::fromLatin1(page.progressDevice)));
}

// Looks a text up under two keys and takes the first that exists. For id X with a band connected
// these are X_BAND and then X; with no device known, X and then X_WATCH. If neither has a text,
// the id itself comes back, so a gap in the catalogue shows on the page and callers can test for
// it. An empty id gives an empty text.
QString WatchWindow::getMessageText(const QString &id, int n)
{
    if (id.isEmpty())
        return QString();
    // qtTrId() hands the id back when it finds nothing, so a result equal to the key means there
    // is no text.
    const auto translated = [n](const QString &key) {
        const QByteArray utf8 = key.toUtf8();
        QString text = qtTrId(utf8.constData(), n);
        // A text with one form only is found without the number.
        if (text == key && n >= 0)
            text = qtTrId(utf8.constData());
        return text == key ? QString() : text;
    };
    const bool band = m_status && m_status->getDeviceType() == S::Band;
    // Whatever is not a band takes the _WATCH form, a puck included.
    const QString suffixed = id + (band ? QStringLiteral("_BAND") : QStringLiteral("_WATCH"));
    // A text that speaks of the device has a form of its own for a connected one; the
    // application's pages, with none, read the plain form.
    const bool connected = m_status && m_status->getDeviceType() != S::UnknownDeviceType;
    for (const QString &key : connected ? QStringList { suffixed, id } : QStringList { id, suffixed }) {
        const QString text = translated(key);
        if (!text.isEmpty())
            return text;
    }
    return id;
}

// Chooses the ids for E_NETWORK_ERROR in two rounds: title and text by what failed, then the step
// by its cause. A software download is tested first, as its page names the missing download
// whatever the cause. If no branch applies, title and text stay as NetworkPage starts them. Both
// callers have checked m_status.
WatchWindow::NetworkPage WatchWindow::networkPage() const
{
    const RequestFailure failure = m_status->getErrorFailure();
    // Two questions, because a service may say it is busy without naming a time; where there is
    // one, the step that tells it is preferred.
    const bool busy = failure.isBusy();
    const bool until = !failure.busyUntil().isEmpty();
    NetworkPage page;
    if (m_status->isErrorOfSoftwareDownload()) {
        // The service answered, or could not be reached, for the software's files: the page
        // says what did not happen, whatever the cause.
        const bool reset = m_status->isErrorAfterReset();
        page.titleId = "ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_T";
        page.textId = reset ? "ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_ON_RESET_D"
                            : "ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_D";
        // Its way on syncs again, and no sync before the service's time offers the update: the
        // button says it goes on, and the page when the update comes.
        if (until) {
            page.stepId = reset ? "ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_ON_RESET_BUSY_UNTIL"
                                : "ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_BUSY_UNTIL";
            page.actionButtonId = "ORVANE_WATCHWINDOW_GOTIT_BUTTON";
            // Leaves before the steps below, which would replace stepId with the general sentence
            // for a busy service.
            return page;
        }
    } else if (busy) {
        // A service that answered it is busy was reached: its page says it is busy.
        page.titleId = "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_UNAVAILABLE_T";
        page.textId = "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_UNAVAILABLE_D";
    } else if (failure.isAnswer()) {
        page.titleId = "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_ANSWER_T";
        page.textId = "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_ANSWER_D";
    }
    // What the user can do, for each kind of cause; Try again asks again at once (an update's
    // page: it syncs again, and the update is offered anew).
    const bool update = m_status->isErrorOfSoftwareDownload() && !m_status->isErrorAfterReset();
    // The first match wins, so the order counts: a named time, busy without a time, another
    // answer, the proxy, and the connection for whatever is left.
    if (until)
        page.stepId = "ORVANE_WATCHWINDOW_ERROR_STEP_BUSY_UNTIL";
    else if (busy)
        page.stepId = "ORVANE_WATCHWINDOW_ERROR_STEP_UNAVAILABLE";
    else if (failure.isAnswer())
        page.stepId = update ? "ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_ANSWER" : "ORVANE_WATCHWINDOW_ERROR_STEP_ANSWER";
    else if (failure.isProxy())
        page.stepId = "ORVANE_WATCHWINDOW_ERROR_STEP_PROXY";
    else
        page.stepId = "ORVANE_WATCHWINDOW_ERROR_STEP_CONNECTION";
    // A service not found: its own words name the check the step names, which goes on to the
    // button in the same sentence.
    if (failure.namesWhatToCheck())
        page.detailId = "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_NOT_FOUND_DETAIL";
    return page;
}

// Gives the value for the %1 of the current page's text. An empty result is allowed: fillEscaped()
// then drops the link or the colon that depends on it. This is what happens to the support links
// as long as no configuration has given them.
QString WatchWindow::getMessageParameter()
{
    if (!m_status)
        return QString();
    switch (m_status->getState()) {
    case S::WATCH_UPDATE_AVAILABLE:
    case S::WATCH_UPDATE_REQUIRED:
    case S::WATCH_UPDATING:
        return m_status->getSupportLinks().value(QStringLiteral("RELEASENOTES"));
    case S::REGISTRATION_DECLINED:
        return m_status->getSupportLinks().value(QStringLiteral("UNREGISTERED_DEVICES"));
    case S::CRASH_REPORT:
        // Turned into a file address, as a bare path is not something a link can open.
        return QUrl::fromLocalFile(SystemConfig::GetMinidumpPath()).toString();
    case S::ERROR_STATE:
        switch (m_status->getErrorType()) {
        case HandlerErrors::E_CONFIG_FATAL_PROBLEM:
            return m_status->getConfigUrl();
        case HandlerErrors::E_INTERNAL_ERROR:
            return SystemConfig::GetCustomerSupportUrl(QString());
        case HandlerErrors::E_WATCH_CONNECTION:
        case HandlerErrors::E_WATCH_REFUSED:
            return m_status->getSupportLinks().value(QStringLiteral("FAQ"));
        case HandlerErrors::E_NETWORK_ERROR:
            // The same function chose the page's step, so the detail and the step cannot speak of
            // different causes. Without an id of its own, the failure is shown in its own words.
            if (const char *detailId = networkPage().detailId)
                return getMessageText(QString::fromLatin1(detailId));
            return shownDetail(m_status->getErrorInfo());
        default:
            return shownDetail(m_status->getErrorInfo());
        }
    default:
        return QString();
    }
}

QString WatchWindow::getAdditionalTextParameter()
{
    if (m_status && (m_status->getState() == S::CHARGING || m_status->getState() == S::CHARGED))
        return m_status->getUserHomePageURL();
    return QString();
}

// statusChanged() does not say what changed, so page and progress are both written again.
void WatchWindow::onWatchStatusChanged()
{
    logStatus("WatchWindow::onWatchStatusChanged");
    updatePage(false);
    updateProgress();
}

// The storage bears on the page's texts and buttons, not on the progress, which is left alone.
void WatchWindow::onStorageConnectedChanged()
{
    updatePage(false);
}

// Shows a failed eject and no other error of the model. In the remaining cases, a missing model
// included, empty texts take an earlier message down.
void WatchWindow::onMusicErrorChanged()
{
    const QSharedPointer<MusicViewModel> model = m_status ? m_status->getMusicViewModel() : nullptr;
    const bool failed = model && model->errorState() == MusicViewModel::EjectError;
    setProperty("Page", "ejectFailureTitle", failed ? model->errorTitle() : QString());
    setProperty("Page", "ejectFailureText", failed ? model->errorText() : QString());
    setProperty("Page", "ejectFailureButton", failed ? model->errorButton() : QString());
}

// The state is checked again, as the error may have gone between the message and the answer.
// errorAction() is a signal of the model, emitted here on its behalf.
void WatchWindow::onEjectFailureAnswered()
{
    const QSharedPointer<MusicViewModel> model = m_status ? m_status->getMusicViewModel() : nullptr;
    if (model && model->errorState() == MusicViewModel::EjectError)
        emit model->errorAction();
}

void WatchWindow::onChangeUIWatchName(QString name)
{
    Logger::LogInformation("WatchWindow::onChangeUIWatchName", QStringLiteral("Name:%1").arg(name));
}

// Needs m_status, which both callers have checked. Slots connected directly have run by the time
// the emit returns and may have changed the state, so the callers do nothing more after this.
void WatchWindow::sendCommand(WatchStatus::Command command, const char *category)
{
    Logger::LogInformation(category, S::commandToQString(command));
    emit m_status->action(command);
}

// The command is looked up when the button is pressed, from the same sources as its text: the
// current page, or the error row on an error page.
void WatchWindow::onActionButton()
{
    if (!m_status || !m_pages.contains(m_status->getState()))
        return;
    WatchStatus::Command command = currentPage().actionCommand;
    if (const ErrorData *row = currentErrorRow())
        command = row->actionCommand;
    if (command == S::NO_COMMAND)
        return;
    // The release notes open before the command goes out, because a slot answering the command may
    // already move the state on.
    if (m_status->getState() == S::WATCH_UPDATE_REQUIRED)
        OpenUrl::open(QUrl(m_status->getSupportLinks().value(QStringLiteral("RELEASENOTES"))));
    sendCommand(command, "WatchWindow::onActionButton");
}

// Serves the cancel and the footer button. For an update that is not required, currentPage() has
// replaced QUIT_ORVANE_UPDATE by CONTINUE_FROM_ERROR, so the same press goes on instead of
// quitting.
void WatchWindow::onCancelButton()
{
    if (!m_status || !m_pages.contains(m_status->getState()))
        return;
    WatchStatus::Command command = currentPage().cancelCommand;
    if (const ErrorData *row = currentErrorRow())
        command = row->cancelCommand;
    if (command == S::NO_COMMAND)
        return;
    sendCommand(command, "WatchWindow::onCancelButton");
}

// A press only asks for the music page. The page is pushed by onShowMusicPage(), once the status
// emits showMusicPage().
void WatchWindow::onRequestShowMusicPage()
{
    if (!m_status)
        return;
    // Without its disk the music cannot be reached from any page: the button tells why, where
    // it was pressed, and the page under it goes on.
    if (m_status->isMusic() && !m_status->getStorageConnected()) {
        const QSharedPointer<MusicViewModel> model = m_status->getMusicViewModel();
        Logger::LogInformation("WatchWindow::onRequestShowMusicPage",
            QStringLiteral("Music storage %1: telling why").arg(!model ? "not found" : model->storageEjected() ? "ejected" : "not connected"));
        m_storageReasonShown = true;
        // Reads back the button states that updatePage() wrote last, so the reason obeys the same
        // rule here as on the next redraw.
        updateStorageReason(getProperty("Page", "showMusicButton").toBool(), getProperty("Page", "showEjectButton").toBool());
        return;
    }
    emit m_status->action(S::SHOW_MUSIC_PAGE);
}

// Passing false for the music button makes the call write three empty texts, which takes the
// reason down.
void WatchWindow::onStorageReasonAnswered()
{
    m_storageReasonShown = false;
    updateStorageReason(false, false);
}

// Writes the three texts of the storage reason, or empties them. The flag can only go down here;
// onRequestShowMusicPage() is what raises it. While the music button is shown without the eject
// button, the reason survives redraws.
void WatchWindow::updateStorageReason(bool music, bool eject)
{
    // Gone with the button, or once the disk is back: there is nothing left to tell.
    m_storageReasonShown = m_storageReasonShown && music && !eject;
    // The music service comes with the first disk: without it, no disk was seen yet.
    const QSharedPointer<MusicViewModel> model = m_status ? m_status->getMusicViewModel() : nullptr;
    // The ids are those of the full pages: LOST_STORAGE gives the texts of the MUSIC_LOST_STORAGE
    // page, EJECTED_STORAGE those that updatePage() puts there after an eject.
    const QString stem = !model            ? QStringLiteral("NO_STORAGE")
        : model->storageEjected()          ? QStringLiteral("EJECTED_STORAGE")
                                           : QStringLiteral("LOST_STORAGE");
    const auto text = [&](const QString &id) { return m_storageReasonShown ? getMessageText(id) : QString(); };
    setProperty("Page", "storageReasonTitle", text(QStringLiteral("ORVANE_WATCHWINDOW_%1_T").arg(stem)));
    setProperty("Page", "storageReasonText", text(QStringLiteral("ORVANE_WATCHWINDOW_%1_D").arg(stem)));
    setProperty("Page", "storageReasonButton", text(QStringLiteral("ORVANE_WATCHWINDOW_OK_BUTTON")));
}

void WatchWindow::onEjectStorage()
{
    if (m_status)
        emit m_status->action(S::EJECT_STORAGE);
}

// Draws the new status first, then keeps a reference to the blocker for 1000 ms if the progress is
// 100, so that the full progress can be seen before the next state. The resting states are not
// held, nor is a progress below 100; no reference is kept then.
void WatchWindow::onStateTransitionPending(QSharedPointer<StateTransitionBlocker> blocker)
{
    onWatchStatusChanged();
    if (!m_status || m_status->getProgress() != 100 || m_status->getState() == S::CHARGED
        || m_status->getState() == S::CHARGING)
        return;
    logStatus("WatchWindow::onStateTransitionPending");
    Logger::LogTrace("WatchWindow::onStateTransitionPending", QStringLiteral("Blocked"));
    m_heldBlocker = blocker;
    // One timer per hold, a named child so that the running holds can be seen from outside.
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("holdTimer"));
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1000);
    // The timeout does two things: it releases the blocker and it removes the timer. The removal
    // is deferred, since the timer is still emitting its own signal at that moment.
    connect(timer, &QTimer::timeout, this, &WatchWindow::onReleasePendingTransition);
    connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
    timer->start();
}

// Dropping the reference is the release. If switchWatchStatus() has already dropped it, the reset
// does nothing.
void WatchWindow::onReleasePendingTransition()
{
    logStatus("WatchWindow::onReleasePendingTransition");
    Logger::LogTrace("WatchWindow::onReleasePendingTransition", QStringLiteral("Released"));
    m_heldBlocker.reset();
}

// GET_CUSTOM_CONFIG is the one state whose row shows the text input, so the text is passed on in
// that state alone. A signal that arrives in another state is logged and ignored.
void WatchWindow::onTextInputChange()
{
    if (!m_status)
        return;
    const QString text = getProperty("Page", "textInput").toString();
    Logger::LogInformation("WatchWindow::onTextInputChange",
        QStringLiteral("WatchState: %1 textInput: %2").arg(int(m_status->getState())).arg(text));
    if (m_status->getState() == S::GET_CUSTOM_CONFIG) {
        Logger::LogInformation(
            "WatchWindow::onTextInputChange", QStringLiteral("Pass registationURL the textInput: %1").arg(text));
        emit m_status->changeRegistrationURL(text);
    } else {
        Logger::LogInformation("WatchWindow::onTextInputChange", QStringLiteral("Ignore textInput change"));
    }
}

// The answer is made at once and emitted on the status that asked, so a directly connected asker
// has it when its own emit returns.
void WatchWindow::onRequestInformation(QJsonObject req)
{
    if (!m_status)
        return;
    emit m_status->informationResponse(InformationReq::processRequest(req, m_status));
}

// Fits the stored pages to the connected device; they show from the next redraw on. A puck has its
// own update and progress pictures but takes the watch's for errors and resets. The table must be
// filled before, as m_pages[...] creates an empty page for a missing state.
void WatchWindow::onGotWatchInfo()
{
    if (!m_status)
        return;
    const S::DeviceType type = m_status->getDeviceType();
    const char *update = type == S::Band ? "il_band_update" : type == S::Puck ? "il_puck_update" : "il_watch_update";
    const char *error = type == S::Band ? "il_band_error" : "il_watch_error";
    const char *device = type == S::Band ? "band_device" : type == S::Puck ? "puck_device" : "watch_device";
    const char *reset = m_status->isGolf() ? "il_reset-golfwatch" : type == S::Band ? "il_reset-band" : "il_reset-watch";

    m_pages[S::WATCH_UPDATE_AVAILABLE].illustration = update;
    m_pages[S::WATCH_UPDATE_REQUIRED].illustration = update;
    m_pages[S::ERROR_STATE].illustration = error;
    for (PageData &page : m_pages) {
        if (qstrcmp(page.progressDevice, laptopDevice) != 0)
            page.progressDevice = device;
    }
    m_pages[S::CONFIRM_RESET].illustration = reset;
    m_pages[S::HARDWARE_RESET_READY].illustration = reset;
    if (m_status->isMusic()) {
        m_pages[S::CONFIRM_RESET].titleId = "ORVANE_WATCHWINDOW_CONFIRM_RESET_MUSIC_T";
        m_pages[S::CONFIRM_RESET].textId = "ORVANE_WATCHWINDOW_CONFIRM_RESET_MUSIC_D";
    }
    // Tested after music, so a device that is both gets the golf texts. This agrees with the
    // choice of the reset picture, where golf also comes first.
    if (m_status->isGolf()) {
        m_pages[S::CONFIRM_RESET].titleId = "ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_T";
        m_pages[S::CONFIRM_RESET].textId = "ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_D";
    }
}

// With registration declined, both pages speak of preparing instead of transferring and syncing.
// The other case writes the table's own ids back, so a later change of the answer is followed in
// both directions.
void WatchWindow::onGotWatchPrefs()
{
    if (!m_status)
        return;
    const bool declined = m_status->getDeclinedRegistration();
    m_pages[S::TRANSFERING].titleId = declined ? "ORVANE_WATCHWINDOW_PREPARING_T" : "ORVANE_WATCHWINDOW_TRANSFERRING_T";
    m_pages[S::TRANSFERING].textId = declined ? "ORVANE_WATCHWINDOW_PREPARING_D" : "ORVANE_WATCHWINDOW_TRANSFERRING_D";
    m_pages[S::EXPORTING].titleId = declined ? "ORVANE_WATCHWINDOW_PREPARING_T" : "ORVANE_WATCHWINDOW_SYNCING_T";
    m_pages[S::EXPORTING].textId = declined ? "ORVANE_WATCHWINDOW_PREPARING_D" : "ORVANE_WATCHWINDOW_SYNCING_D";
}

// Hands the models to pages that QML has just created. Each page is looked up by name and skipped
// if it is not there, so the slot can run on any change of the stack.
void WatchWindow::onStackedViewChanged()
{
    if (QObject *settingsPage = tryObject("settingsPage")) {
        if (m_status) {
            if (const QSharedPointer<SettingsViewModel> settings = m_status->getSettingsViewModel()) {
                // The status owns the model; the engine must never collect it.
                QQmlEngine::setObjectOwnership(settings.data(), QQmlEngine::CppOwnership);
                settingsPage->setProperty("settings", QVariant::fromValue(settings.data()));
                // Emitted after the model has been set, so that the page is already attached to it
                // when loading starts.
                emit settings->loadSettings();
            }
        }
    }
    if (QObject *musicPage = tryObject("musicPage")) {
        if (m_status) {
            const QSharedPointer<MusicViewModel> music = m_status->getMusicViewModel();
            if (music)
                QQmlEngine::setObjectOwnership(music.data(), QQmlEngine::CppOwnership);
            // Written without a model too: the page then gets a null object.
            musicPage->setProperty("musicModel", QVariant::fromValue(static_cast<QObject *>(music.data())));
        }
    }
}

// The music page needs its model right after the push, so the slot is called directly instead of
// relying on stackViewChanged() alone. Should the signal run it again, the music page gets the
// same model once more.
void WatchWindow::onShowMusicPage()
{
    QVariant ignored;
    QMetaObject::invokeMethod(getObject("stackView"), "push", Q_RETURN_ARG(QVariant, ignored),
        Q_ARG(QVariant, QStringLiteral("qrc:///qml/MusicPage.qml")));
    onStackedViewChanged();
}

// pop removes whatever is on top, so it is called only while a settings page exists.
void WatchWindow::onLeaveSettingsPage()
{
    if (tryObject("settingsPage")) {
        QVariant ignored;
        QMetaObject::invokeMethod(
            getObject("stackView"), "pop", Q_RETURN_ARG(QVariant, ignored), Q_ARG(QVariant, QVariant()));
    }
}

// Stores the effective locale, applies it and redraws the page, since its texts are looked up here
// and not in QML. If storing fails, the locale is applied all the same and a warning is logged.
void WatchWindow::onLanguageChanged()
{
    // Made first: its start-up fallback gives Locales a locale on a fresh install. Never an
    // empty text: stored, it would have the next start write the system locale again.
    UILocale *uiLocale = UILocale::getInstance();
    const QString locale = uiLocale->effectiveLocale();
    Logger::LogInformation("WatchWindow::onLanguageChanged", QStringLiteral("New: %1").arg(locale));
    // A choice in Settings was stored there first; this one is the start's or the fallback's.
    if (!SystemConfig::SetLocale(locale))
        Logger::LogWarning("WatchWindow::onLanguageChanged", QStringLiteral("%1 is used until the application closes only").arg(locale));
    uiLocale->setLocale(locale);
    updatePage(false);
}

void WatchWindow::onScreenChanged(QScreen *screen)
{
    Q_UNUSED(screen)
    updatePage(true);
    // Both web views are asked to load again, and the progress is sent after that because
    // updatePage() does not include it.
    QMetaObject::invokeMethod(getObject("webView1"), "reload");
    QMetaObject::invokeMethod(getObject("webView2"), "reload");
    updateProgress();
}

// Reached from the system's close button and from the QML's own request. Nothing is destroyed
// here: the owner is told which window by its id, which is empty without a status.
void WatchWindow::onCloseWindow()
{
    const QString id = m_status ? m_status->getMuID() : QString();
    Logger::LogInformation("WatchWindow::onCloseWindow", QStringLiteral("%1").arg(id));
    if (m_initialising) {
        m_closeAskedInInit = true;
        return;
    }
    emit closeWindow(id);
}

QWindow *WatchWindow::window()
{
    return m_window;
}

void WatchWindow::logStatus(const char *category)
{
    if (!m_status)
        return;
    Logger::LogTrace(category,
        QStringLiteral("%1 - %2, %3")
            .arg(m_status->getMuID(), S::stateToQString(m_status->getState()),
                QString::number(m_status->getProgress())));
}

// The quiet lookup, for objects that may rightly be absent, such as the settings and music pages,
// which come and go with the stack.
QObject *WatchWindow::tryObject(const char *name) const
{
    return findDescendant(m_window, name);
}

// For objects that ought to exist: a missing one is logged, and the shared empty object is
// returned instead of null so that chained calls still work.
QObject *WatchWindow::getObject(const char *name) const
{
    if (QObject *object = tryObject(name))
        return object;
    Logger::LogError(0, "WatchWindow::getObject", QStringLiteral("Cannot get object %1").arg(QString::fromLatin1(name)));
    return emptyObject();
}

void WatchWindow::setProperty(const char *object, const char *property, const QVariant &value)
{
    getObject(object)->setProperty(property, value);
}

// An unknown property gives an invalid QVariant, which toBool() reads as false and toString() as
// an empty text.
QVariant WatchWindow::getProperty(const char *object, const char *property) const
{
    return getObject(object)->property(property);
}

// Scripts go through the view's experimental object; where there is none, the script is dropped
// without a log entry. The empty QJSValue stands where a callback would go, as no caller needs the
// result.
void WatchWindow::runJavaScript(const char *object, const QString &script)
{
    QObject *experimental = getProperty(object, "experimental").value<QObject *>();
    if (!experimental)
        return;
    QMetaObject::invokeMethod(
        experimental, "evaluateJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, QJSValue()));
}
