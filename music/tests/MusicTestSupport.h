#pragma once

#include "FilePlaylist.h"
#include "IPlaylistFinder.h"
#include "MassStorageInfo.h"
#include "SmallDisk.h"
#include "TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace MusicTest {

// A watch disk as the application sees one: the simulated watch's "MassStorage" folder in a
// fresh temporary folder, its mount path ending in "/".
class WatchDisk
{
public:
    WatchDisk();

    QString root() const { return m_root; }
    MassStorageInfo info() const;
    // Writes a file below the root and returns its absolute path.
    QString write(const QString &relative, const QByteArray &bytes = QByteArray("x")) const;
    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;
    // Every file below the root, relative to it, sorted.
    QStringList files() const;
    QString watchFolder() const { return m_dir.path(); }

private:
    TestSupport::TempDir m_dir;
    QString m_root;
};

// Every file below `folder`, relative to it, sorted; hidden ones too.
QStringList filesBelow(const QString &folder);

// A computer playlist of the titles, each item at `folder` + title + ".mp3".
QSharedPointer<FilePlaylist> filePlaylist(const QString &name, const QStringList &titles, const QString &folder = QString());

// A finder that runs a function on the discovery thread, which reports through `report`.
class ScriptedFinder : public IPlaylistFinder
{
    Q_OBJECT

public:
    using Script = std::function<void(ScriptedFinder &)>;
    ScriptedFinder(const QString &name, Script script)
        : m_name(name)
        , m_script(std::move(script))
    { }

    QString getName() const override { return m_name; }
    void onStart() override { m_script(*this); }
    void onStop() override { }
    void report(const IPlaylistPtr &playlist) { emit foundPlaylist(playlist); }

private:
    QString m_name;
    Script m_script;
};

// Writes `size` bytes that differ from track to track (by `seed`) and returns the path.
QString writeTrack(const QString &path, int size, int seed = 0);

// The threads of this process whose name is `name` (Qt names them after the QThread object).
int threadCount(const QString &name);

// A computer playlist whose item `gate` holds a thread other than the main one that asks for its
// title the second time (the first is the copy's room check), until released (at most 10 s): a
// copy stands still right after it has copied that track.
class GatedPlaylist : public FilePlaylist
{
    Q_OBJECT

public:
    GatedPlaylist(const QString &name, int gate);
    ~GatedPlaylist() override;

    QString getItemName(int index) const override;
    // Runs the event loop (bounded) until a copy stands at the gate.
    bool waitUntilHeld() const;
    void release();

private:
    const int m_gate;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable bool m_held = false;
    mutable int m_asked = 0;
    bool m_released = false;
};

// A small disk of its own (TestSupport::SmallDisk) as the watch disk.
inline MassStorageInfo watchDiskOn(const TestSupport::SmallDisk &disk)
{
    return { QStringLiteral("SMALL1"), QStringLiteral("SMALL"), disk.root() };
}

} // namespace MusicTest

#include <QSet>
#include <ostream>

// Readable failure messages for the text containers the tests compare.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << (list.isEmpty() ? std::string("{}") : "{ \"" + list.join("\", \"").toStdString() + "\" }");
}
inline void PrintTo(const QSet<QString> &set, std::ostream *os)
{
    QStringList sorted = set.values();
    sorted.sort();
    PrintTo(sorted, os);
}
