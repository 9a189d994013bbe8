// An iTunes library file (an XML property list), read through the library's text device and
// the finder's parse, run on this thread: the device gives the same text however the reader
// asks for it, without U+FFFF, and every playlist found has a name and audio tracks at
// absolute paths.
#include "FuzzFile.h"
#include "PlaylistFinderITunesXML.h"
#include "PlaylistHelper.h"
#include "QITunesXML.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

// The device as the XML reader's buffer sees it: each read asks for what fits.
class Device : public QITunesXML
{
public:
    using QITunesXML::QITunesXML;
    using QITunesXML::readData;
};

// The device's whole text, read in chunks of the sizes given, in turn.
QByteArray readAll(const QString &path, const QVector<int> &chunks)
{
    Device device(path);
    QByteArray text;
    char buffer[4096];
    for (int turn = 0; turn < 1 << 22; ++turn) {
        const qint64 got = device.readData(buffer, chunks[turn % chunks.size()]);
        if (got < 0 || got > chunks[turn % chunks.size()])
            fail("a read gave more than was asked for", QString::number(got));
        if (got == 0)
            break;
        text.append(buffer, int(got));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    // The tracks need not exist.
    PlaylistHelper::setTrackCheckDisabled(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFolder folder;
    const QString path = folder.filePath(QStringLiteral("iTunes Library.xml"));
    if (!writeFuzzInput(path, data, size))
        return 0;

    const QByteArray whole = readAll(path, { 4096 });
    QVector<int> chunks;
    for (size_t i = 0; i < size && i < 8; ++i)
        chunks << 1 + data[i] % 17;
    if (chunks.isEmpty())
        chunks << 1;
    if (readAll(path, chunks) != whole)
        fail("the text depends on the reader's chunk sizes", QString());
    if (whole.contains("\xef\xbf\xbf"))
        fail("the text holds U+FFFF", QString());

    PlaylistFinderITunesXML finder(path);
    finder.initAllTrackInfo();
    QStringList locations;
    QObject::connect(&finder, &IPlaylistFinder::foundPlaylist, [&](const QSharedPointer<IPlaylist> &playlist) {
        if (playlist->getName().isEmpty() || playlist->getNumItems() == 0)
            fail("a playlist without a name or tracks", playlist->getName());
        for (int i = 0; i < playlist->getNumItems(); ++i)
            locations << playlist->getItemPath(i);
    });
    finder.onStart();

    const QStringList audio = PlaylistHelper::audioFileExtensions();
    for (const QString &location : locations) {
        if (!QDir::isAbsolutePath(location) || !audio.contains(QFileInfo(location).suffix().toLower()))
            fail("a track that is no absolute audio path", location);
    }
    QFile::remove(path);
    return 0;
}
