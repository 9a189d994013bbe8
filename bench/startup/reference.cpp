// The reference of bench_startup: a bare QGuiApplication showing one empty QML window. Prints
// "shown <ms since the epoch>" once the window is created and visible, then idles until killed.

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.12\nimport QtQuick.Window 2.12\nWindow { visible: true; width: 480; height: 360 }\n",
        QUrl());
    QObject *window = component.create();
    if (!qobject_cast<QQuickWindow *>(window))
        return 1;
    std::printf("shown %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    return app.exec();
}
