/*
 * Builds each QML file of the compiled-in folder in a window, draws it, and fails on any warning
 * it causes. The file list is read from the folder, so a new page is covered without touching the
 * test.
 */
#include "QmlTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The compiled-in QML folder, as the pages reach it.
QStringList qmlFiles()
{
    return QDir(QStringLiteral(":/qml")).entryList({ QStringLiteral("*.qml") }, QDir::Files, QDir::Name);
}

} // namespace

TEST(QmlFiles, everyFileOfTheFolderBuildsWithoutAWarning)
{
    QmlTest::prepare();
    const QStringList files = qmlFiles();
    // Without these names an empty or incomplete folder would pass, since the loop below would
    // have little or nothing to do.
    for (const char *expected : { "Orvane.qml", "Page.qml", "SupportLinks.qml", "MarlekButton.qml",
             "RegularButton.qml", "SmallButton.qml", "IconButton.qml", "MarlekCheckBox.qml",
             "MarlekRadioButton.qml", "MKScrollView.qml", "MKText.qml", "SVGImage.qml", "LinkWithIcon.qml",
             "ColumnLayoutWithMargins.qml", "CircularProgressBar.qml", "SettingsPage.qml", "SettingsFooterLink.qml",
             "MusicPage.qml", "PlaylistView.qml" })
        EXPECT_TRUE(files.contains(QLatin1String(expected))) << expected;

    for (const QString &file : files) {
        // A new engine for each file keeps its warnings apart from those of the others; the guard
        // is declared after it and so goes first.
        QQmlEngine engine;
        QmlTest::WarningGuard warnings(engine);
        // The file's base name is its QML type name, found because the test document is given a
        // URL in the same folder.
        const QString type = QFileInfo(file).baseName();
        // The window page is a window itself; every other file goes into one.
        const QByteArray qml = type == QLatin1String("Orvane")
            ? QByteArray("import QtQuick 2.15\nOrvane {}\n")
            : "import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
              "Window { width: 960; height: 593; visible: true\n  "
                + type.toUtf8() + " {}\n}\n";
        QString error;
        std::unique_ptr<QObject> object(QmlTest::createInQmlFolder(engine, qml, &error));
        EXPECT_TRUE(object) << file.toStdString() << ": " << error.toStdString();
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        ASSERT_TRUE(window) << file.toStdString();
        EXPECT_TRUE(QmlTest::waitFor([window] { return window->isExposed(); })) << file.toStdString();
        // A frame drawn, so bindings that only run while painting have run too.
        QmlTest::grab(window);
        // Destroyed before the messages are read, so warnings raised during teardown count too.
        object.reset();
        EXPECT_EQ(warnings.messages(), QStringList()) << file.toStdString();
    }
}
