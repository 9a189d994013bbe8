// A widget program that opens its first window as the tray's menu does (a popup, which on X
// loads the platform's OpenGL integration and driver), then leaves the allocations of its own
// that its argument names. The leak checks of the suite must name each of those, under the
// suppressions that hide the system libraries' own.
//   menu-leak-probe none|block|object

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

} // namespace

int main(int argc, char *argv[])
{
    const char *leak = argc > 1 ? argv[1] : "none";
    QApplication application(argc, argv);
    {
        QMenu menu;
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
