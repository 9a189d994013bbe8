// A widget program that opens its first window as the tray's menu does (a popup, which on X
// loads the platform's OpenGL integration and driver), then leaves the allocations of its own
// that its argument names. The leak checks of the suite must name each of those, under the
// suppressions that hide the system libraries' own. "painted" leaves its block from the menu's
// paint handler, which the platform plugin's event delivery calls: a suppression that names a
// whole Qt library would hide it there.
//   menu-leak-probe none|block|object|painted

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

class ObjectOfOurOwn : public QObject
{
    Q_OBJECT
};

__attribute__((noinline)) void leakABlockOfOurOwn()
{
    new char[77];
}

__attribute__((noinline)) void leakAnObjectOfOurOwn()
{
    new ObjectOfOurOwn;
}

__attribute__((noinline)) void leakABlockWhilePainting()
{
    new char[91];
}

class Menu : public QMenu
{
public:
    explicit Menu(bool leakWhilePainting)
        : m_leakWhilePainting(leakWhilePainting)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (m_leakWhilePainting) {
            m_leakWhilePainting = false;
            leakABlockWhilePainting();
        }
        QMenu::paintEvent(event);
    }

private:
    bool m_leakWhilePainting;
};

} // namespace

int main(int argc, char *argv[])
{
    const char *leak = argc > 1 ? argv[1] : "none";
    QApplication application(argc, argv);
    {
        Menu menu(std::strcmp(leak, "painted") == 0);
        menu.addAction(QStringLiteral("Exit"));
        menu.popup(QPoint(20, 20));
        const QDeadlineTimer deadline(60000);
        while (!(menu.windowHandle() && menu.windowHandle()->isExposed()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!menu.windowHandle() || !menu.windowHandle()->isExposed()) {
            std::fputs("menu-leak-probe: the menu was never shown\n", stderr);
            return 2;
        }
        menu.close();
    }
    if (std::strcmp(leak, "block") == 0)
        leakABlockOfOurOwn();
    else if (std::strcmp(leak, "object") == 0)
        leakAnObjectOfOurOwn();
    return 0;
}

#include "MenuLeakProbe.moc"
