#pragma once

#include "music_export.h"

#include <QObject>
#include <QPointer>
#include <QProcess>

class QTimer;

// Tells where the user's iTunes library XML lies. Here start() answers "ONLY_WINDOWS" at once;
// the search through the iTunes preferences runs only when its slots are invoked.
class MUSIC_EXPORT ITunesLibraryLocator : public QObject
{
    Q_OBJECT

public:
    explicit ITunesLibraryLocator(QObject *parent = nullptr);

    void start();
    QString getLibraryPath() const;
    // `dir` ends in "/"; "iTunes Music Library.xml" before "iTunes Library.xml".
    bool tryLibraryPathInDirectory(const QString &dir, QString &path) const;
    // In the home folder's "Music/iTunes/".
    bool tryDefaultLibraryPath(QString &path) const;
    // The preferences file the search reads (nothing in the application sets one).
    void setPreferencesFile(const QString &path);
    QString getPreferencesFile() const { return m_prefsFile; }
    void getLibraryPathFromPrefs();

signals:
    void Done(QString aLibraryPath);
    void Error();

public slots:
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onTimeout();

private:
    QPointer<QProcess> m_converter;
    QPointer<QTimer> m_searchTimer;
    QString m_prefsFile;
    QString m_libraryPath;
};
