/*
 * Inspects and drives an X display through Xlib and XTEST over the one connection the constructor
 * opens. Window searches start in windowsOf, which walks the tree from the root window and
 * compares each window's pid property; the tray, title and popup lookups filter that list and
 * return the first hit, or 0. Property changes, messages and input are followed by a sync, so the
 * server has taken them in before the method returns. isOpen must be true before the other methods
 * are called, since they hand the display straight to Xlib.
 */
#include "X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <functional>

struct X11Desktop::Private
{
    Display *display = nullptr;

    Atom atom(const char *name) const { return XInternAtom(display, name, False); }

    // Asks for a single item, so a longer 32-bit property yields its first value and an empty one
    // yields false. The data is read as unsigned long because Xlib returns format-32 items as
    // longs, even where a long has 64 bits. On false, value is left as it was.
    bool cardinal(Window window, Atom property, unsigned long &value) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        const int status = XGetWindowProperty(
            display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
        const bool found = status == Success && data && count == 1 && format == 32;
        if (found)
            value = *reinterpret_cast<unsigned long *>(data);
        if (data)
            XFree(data);
        return found;
    }

    // Existence is told by the returned type, which stays None for a property the window does not
    // have; the contents do not matter, so an empty property counts too.
    bool hasProperty(Window window, Atom property) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        const int status = XGetWindowProperty(
            display, window, property, 0, 2, False, AnyPropertyType, &type, &format, &count, &after, &data);
        if (data)
            XFree(data);
        return status == Success && type != None;
    }

    // Visits a window before its children. The child list is Xlib's allocation and is freed once
    // the recursion over it is done.
    void walk(Window window, const std::function<void(Window)> &visit) const
    {
        visit(window);
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i)
            walk(children[i], visit);
        if (children)
            XFree(children);
    }

    // Gives 0 when the query fails and also for the root window, which has no parent.
    Window parentOf(Window window) const
    {
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        return parent;
    }

    // Only direct children of the root count; a window that a window manager has reparented into a
    // frame does not.
    bool isTopLevel(Window window) const { return parentOf(window) == DefaultRootWindow(display); }

    // Waits until the server has processed the requests, which is more than emptying the output
    // buffer; False keeps queued events.
    void flush() const { XSync(display, False); }
};

X11Desktop::X11Desktop()
    : d(new Private)
{
    d->display = XOpenDisplay(nullptr);
}

X11Desktop::~X11Desktop()
{
    if (d->display)
        XCloseDisplay(d->display);
}

bool X11Desktop::isOpen() const
{
    return d->display != nullptr;
}

void X11Desktop::markRoot(const char *name) const
{
    // Format 32 makes Xlib read an array of longs, so a 32-bit integer would be too small here on
    // 64-bit platforms.
    const unsigned long value = 1;
    XChangeProperty(d->display, DefaultRootWindow(d->display), d->atom(name), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(&value), 1);
    d->flush();
}

bool X11Desktop::rootMarked(const char *name) const
{
    // An atom the server does not know, as after a reset, cannot name a property.
    const Atom atom = XInternAtom(d->display, name, True);
    unsigned long value = 0;
    // None is ruled out first, since asking for a property by that atom is a protocol error.
    return atom != None && d->cardinal(DefaultRootWindow(d->display), atom, value) && value == 1;
}

bool X11Desktop::trayAvailable() const
{
    // Each screen has its own tray selection: screen 0 asks for _NET_SYSTEM_TRAY_S0.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(d->display));
    return XGetSelectionOwner(d->display, d->atom(name.constData())) != None;
}

// Parents come before their descendants and siblings from the bottom of the stack upwards, which
// decides the hit when several windows would fit a lookup.
QList<X11Desktop::WindowId> X11Desktop::windowsOf(qint64 pid) const
{
    QList<WindowId> found;
    const Atom pidAtom = d->atom("_NET_WM_PID");
    d->walk(DefaultRootWindow(d->display), [&](Window window) {
        unsigned long value = 0;
        if (d->cardinal(window, pidAtom, value) && qint64(value) == pid)
            found.append(window);
    });
    return found;
}

X11Desktop::WindowId X11Desktop::trayIconOf(qint64 pid) const
{
    // Qt marks every window of its own as embeddable; the tray's is the one that was embedded.
    const Atom embedded = d->atom("_XEMBED_INFO");
    for (WindowId window : windowsOf(pid)) {
        if (!d->isTopLevel(window) && d->hasProperty(window, embedded))
            return window;
    }
    return 0;
}

X11Desktop::WindowId X11Desktop::topLevelNamed(qint64 pid, const QString &title) const
{
    for (WindowId window : windowsOf(pid)) {
        XWindowAttributes attributes;
        // The order matters: attributes is filled only by a successful call, and map_state is read
        // after it.
        if (!d->isTopLevel(window) || !XGetWindowAttributes(d->display, window, &attributes)
            || attributes.map_state != IsViewable)
            continue;
        char *name = nullptr;
        if (XFetchName(d->display, window, &name) && name) {
            // The result is kept so that the name can be freed before either way out.
            const bool same = QString::fromUtf8(name) == title;
            XFree(name);
            if (same)
                return window;
        }
    }
    return 0;
}

X11Desktop::WindowId X11Desktop::popupOf(qint64 pid) const
{
    for (WindowId window : windowsOf(pid)) {
        XWindowAttributes attributes;
        if (d->isTopLevel(window) && XGetWindowAttributes(d->display, window, &attributes)
            && attributes.map_state == IsViewable && attributes.override_redirect)
            return window;
    }
    return 0;
}

void X11Desktop::askToClose(WindowId window) const
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = d->atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(d->atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(d->display, window, False, NoEventMask, &event);
    d->flush();
}

void X11Desktop::clickMiddle(WindowId window, unsigned int button) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d->display, window, &attributes))
        return;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The middle is turned into root coordinates, which the fake motion needs: a 200x100 window
    // with its origin at (30, 40) gives (130, 90).
    XTranslateCoordinates(d->display, window, DefaultRootWindow(d->display), attributes.width / 2,
        attributes.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(d->display, DefaultScreen(d->display), x, y, CurrentTime);
    // A fake button event carries no position and lands where the pointer is, so the move has to
    // be complete first.
    d->flush();
    XTestFakeButtonEvent(d->display, button, True, CurrentTime);
    XTestFakeButtonEvent(d->display, button, False, CurrentTime);
    d->flush();
}

void X11Desktop::typeKeys(const QList<const char *> &keys) const
{
    for (const char *key : keys) {
        // Only the key itself is pressed, with no modifier held.
        const KeyCode code = XKeysymToKeycode(d->display, XStringToKeysym(key));
        XTestFakeKeyEvent(d->display, code, True, CurrentTime);
        XTestFakeKeyEvent(d->display, code, False, CurrentTime);
        d->flush();
    }
}
