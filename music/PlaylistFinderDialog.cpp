/*
 * Turns a file picked by the user into a library search. onStart() only queues the dialog; its
 * gotPath signal later reaches onGotPath(), which creates an iTunes XML finder for that path,
 * forwards its playlists as this finder's own and starts it.
 */
#include "PlaylistFinderDialog.h"

#include "GetFileDialog.h"
#include "Logger.h"
#include "PlaylistFinderITunesXML.h"

#include <QCoreApplication>

PlaylistFinderDialog::PlaylistFinderDialog(QObject *parent)
    : IPlaylistFinder(parent)
{ }

PlaylistFinderDialog::~PlaylistFinderDialog()
{
    if (m_libraryFinder)
        m_libraryFinder->deleteLater();
}

QString PlaylistFinderDialog::getName() const
{
    return QStringLiteral("Dialog");
}

void PlaylistFinderDialog::onStart()
{
    auto *dialog = new GetFileDialog(QStringLiteral("Choose an iTunes XML library file"), QString(), QStringLiteral("*.xml"));
    // onStart() may run on a search thread, but a file dialog belongs on the application's; the
    // queued call below runs there.
    dialog->moveToThread(QCoreApplication::instance()->thread());
    connect(dialog, &GetFileDialog::gotPath, this, &PlaylistFinderDialog::onGotPath);
    QMetaObject::invokeMethod(dialog, "get", Qt::QueuedConnection);
}

void PlaylistFinderDialog::onStop()
{
    if (m_libraryFinder)
        m_libraryFinder->onStop();
}

void PlaylistFinderDialog::onGotPath(QString path)
{
    Logger::LogInformation("PlaylistFinderDialog::onGotPath", QStringLiteral("Library file: %1").arg(path));
    if (m_libraryFinder) {
        // Cuts off the finder of an earlier choice at once, since deleteLater() leaves it alive
        // until the event loop runs.
        m_libraryFinder->disconnect();
        m_libraryFinder->deleteLater();
    }
    m_libraryFinder = new PlaylistFinderITunesXML(path, this);
    connect(m_libraryFinder.data(), &IPlaylistFinder::foundPlaylist, this, &IPlaylistFinder::foundPlaylist);
    m_libraryFinder->onStart();
}
