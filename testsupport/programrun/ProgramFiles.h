#pragma once

// The files a run of the program from outside is given: its user-data folder and the folder
// of simulated watches it reads with --watches.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>

namespace TestSupport {

// The key the program ships in its application.ini.
constexpr char kShippedTokenKey[] = "R4T8M2W6Q1Z5";

// Folders made as needed.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Bytes that no compression or cache makes cheaper, the same for every `seed`.
QByteArray randomBytes(int size, unsigned seed);

// Milliseconds since the epoch, on the clock the program's log uses.
qint64 nowMs();

// Resident memory of a process in KiB, 0 when it is gone.
qint64 residentKb(qint64 pid);

// The system's environment with the offscreen platform (which has no OpenGL) and no choice of
// Qt Quick renderer: the program draws in software unless told otherwise.
QProcessEnvironment offscreenEnvironment();

// A user-data folder whose terms were accepted before, with `prefs` as its prefs.ini.
bool writeUserData(const QString &appData, const QByteArray &prefs);

// A simulated watch plugged in at the program's start: its device description and `files`
// (name, bytes) in its folder below `watches`.
bool writeWatch(const QString &watches, const QString &muid, const QByteArray &devinfo,
    const QList<QPair<QString, QByteArray>> &files = {});

// A watch's preferences document with its account tokens, scrambled as the program scrambles
// them with the shipped key; `configUrl` and `watchName` set when given.
QByteArray watchPreferences(const QString &muid, const QString &token, const QString &secret,
    const QString &configUrl = QString(), const QString &watchName = QString());

} // namespace TestSupport
