// The iTunes preferences file that tells where the library XML lies (its "iTunes Library XML
// Location:1" data, UTF-16 in base64, or the folder of its "Database Location"): every search
// ends in exactly one answer, and a library path answered names an existing file. The home
// folder holds no library; the seeds point at one made under /tmp/orvane-fuzz-itunes/.
#include "FuzzFile.h"
#include "ITunesLibraryLocator.h"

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    static FuzzFolder home;
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString library = QStringLiteral("/tmp/orvane-fuzz-itunes");
    QDir().mkpath(library);
    QFile file(library + QStringLiteral("/iTunes Music Library.xml"));
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write("<plist version=\"1.0\"><dict/></plist>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // In the preferences' own place, which the search never deletes.
    static FuzzFolder folder;
    const QString path = folder.filePath(QStringLiteral("Apple Computer/iTunes/iTunesPrefs.xml"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeFuzzInput(path, data, size))
        return 0;

    ITunesLibraryLocator locator;
    int answers = 0;
    QString found;
    QObject::connect(&locator, &ITunesLibraryLocator::Done, [&](const QString &library) {
        ++answers;
        found = library;
    });
    QObject::connect(&locator, &ITunesLibraryLocator::Error, [&] { ++answers; });
    locator.setPreferencesFile(path);
    locator.getLibraryPathFromPrefs();
    if (answers != 1)
        fail("a search that did not answer exactly once", QString::number(answers));
    if (!found.isNull() && !QFileInfo(found).isFile())
        fail("a library path that names no file", found);
    return 0;
}
