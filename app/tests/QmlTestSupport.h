#pragma once

#include "TempDir.h"
#include "TestPrinters.h"

#include <QImage>
#include <QHash>
#include <QList>
#include <QQmlError>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QUrl>
#include <QtGlobal>
#include <functional>

class QObject;
class QQmlEngine;
class QQuickWindow;

// Readable string lists in failure messages.
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '{';
    for (int i = 0; i < list.size(); ++i)
        *out << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *out << '}';
}

namespace QmlTest {

// The process-wide configuration's user-data folder is one of the test's own while the object
// lives: what a window stores or links to (its language, the crash folder) lands there.
class OwnUserData
{
public:
    OwnUserData();
    ~OwnUserData();
    OwnUserData(const OwnUserData &) = delete;
    OwnUserData &operator=(const OwnUserData &) = delete;

    QString path() const { return m_folder.path(); }

private:
    TestSupport::TempDir m_folder;
};

// Registers the module "Orvane" 1.0 as the user-interface factory does, and picks the software
// scene graph (offscreen runs have no OpenGL) unless QT_QUICK_BACKEND names one.
void prepare();

// Answers the id-based lookups of qsTrId and qtTrId from a table.
class IdTranslator : public QTranslator
{
public:
    explicit IdTranslator(QHash<QString, QString> texts = {});

    void set(const QString &id, const QString &text) { m_texts.insert(id, text); }
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override;
    bool isEmpty() const override { return false; }

private:
    QHash<QString, QString> m_texts;
};

// Collects every Qt warning (and worse) and every QML warning of `engine` while it lives; a
// test fails when messages() is not empty.
class WarningGuard
{
public:
    explicit WarningGuard(QQmlEngine &engine);
    ~WarningGuard();

    QStringList messages() const;
    // Forgets the messages collected so far (those a test provoked on purpose).
    void clear();
    // Leaves out, from now on, messages holding `text`: notices of the offscreen platform
    // about what only a desktop has ("This plugin does not support raise()").
    void ignore(const QString &text);

private:
    QMetaObject::Connection m_connection;
    QtMessageHandler m_previous;
    QStringList m_ignored;
};

// Creates the QML text `qml` as a document of the qrc folder "/qml/", so the pages'
// components resolve by file name; null (with the errors in `error`) when it does not build.
QObject *createInQmlFolder(QQmlEngine &engine, const QByteArray &qml, QString *error = nullptr);

// What `window` shows. The software scene graph of the offscreen platform has no image of its
// own (QQuickWindow::grabWindow() is empty there); the screen copies the window's backing store.
QImage grab(QQuickWindow *window);

// The first descendant of `root` with this object name.
QObject *find(QObject *root, const char *objectName);

// Waits, bounded, until `condition` holds, delivering events meanwhile.
bool waitFor(const std::function<bool()> &condition);

// Asks `window` for a frame and waits, at most `msecs`, until one is swapped (on the render
// thread or this one).
bool waitForNextFrame(QQuickWindow *window, int msecs);

// Waits, bounded, until the animations of `window` (object and visual children) have ended:
// every Behavior's property holds the value it animates to, no flickable's content moves, and
// no animation with a count of loops runs (one that loops for ever runs as long as its
// condition holds), still so after the next frame.
bool waitForAnimationsToEnd(QQuickWindow *window);

} // namespace QmlTest
