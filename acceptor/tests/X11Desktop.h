#pragma once

// The X display a desktop test runs on, seen from outside the program: its tray, the windows
// of a process, and input as a person gives it (XTEST), so that the program cannot tell the
// test from a user.

#include <QList>
#include <QString>

#include <memory>

class X11Desktop
{
public:
    using WindowId = unsigned long;

    // The display of $DISPLAY; isOpen() is false without one.
    X11Desktop();
    ~X11Desktop();

    X11Desktop(const X11Desktop &) = delete;
    X11Desktop &operator=(const X11Desktop &) = delete;

    bool isOpen() const;

    // A property of the root window, which the server keeps until it resets or ends.
    void markRoot(const char *name) const;
    bool rootMarked(const char *name) const;

    // What QSystemTrayIcon::isSystemTrayAvailable() asks on X: has the tray selection an owner.
    bool trayAvailable() const;

    // Every window, top-level or embedded, whose _NET_WM_PID is `pid`.
    QList<WindowId> windowsOf(qint64 pid) const;
    // Of those, the one embedded into another client's window (the tray); 0 when there is none.
    WindowId trayIconOf(qint64 pid) const;
    // Of those, a mapped top-level window with this title; 0 when there is none.
    WindowId topLevelNamed(qint64 pid, const QString &title) const;

    // Of those, a mapped top-level override-redirect window (a popup menu); 0 when there is none.
    WindowId popupOf(qint64 pid) const;

    // The window manager's close: WM_DELETE_WINDOW of the WM_PROTOCOLS message.
    void askToClose(WindowId window) const;
    // A click of `button` (1 left, 3 right) at the middle of the window.
    void clickMiddle(WindowId window, unsigned int button) const;
    // A press and release of each key, by keysym name ("Up", "Return").
    void typeKeys(const QList<const char *> &keys) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
