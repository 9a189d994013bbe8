// Outside names that become parts of export paths: a watch name (first line, from the watch's
// preferences) and an activity name (the rest, from the service). Made fit for a path they are
// one component that neither climbs nor hides, a second pass changes nothing, and the export
// file and its ".retry" copy lie in their folders under the export base, the watch's folder
// named by the fitted watch name; the numbered names of exports of one activity name and second
// stay in that folder, and each one's files belong to it alone.
#include "ExportHelper.h"
#include "FuzzFile.h"
#include "Preferences.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().toHex().constData());
    std::abort();
}

void checkComponent(const QString &text)
{
    const QString fitted = ExportHelper::safePathComponent(text);
    if (ExportHelper::safePathComponent(fitted) != fitted)
        fail("a second pass changed a fitted name", text);
    if (text.isEmpty())
        return;
    if (!ExportHelper::isSafePathComponent(fitted) || fitted.contains(QLatin1Char('/')) || fitted.startsWith(QLatin1Char('.')))
        fail("a fitted name that is no safe component", text);
    for (const QChar c : fitted)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            fail("a fitted name with a control character", text);
}

bool under(const QString &path, const QString &folder)
{
    return QDir::cleanPath(path) == path && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    static FuzzFolder home;
    ExportHelper::setHomePath(home.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const int newline = input.indexOf(QLatin1Char('\n'));
    PreferenceData watch;
    watch.iWatchName = newline < 0 ? input : input.left(newline);
    const QString activity = newline < 0 ? QString() : input.mid(newline + 1);
    checkComponent(watch.iWatchName);
    checkComponent(activity);

    const QString base = QDir::cleanPath(ExportHelper::getBaseDir());
    const QString exported = ExportHelper::getExportFileName(QStringLiteral(".fit"), watch, activity, 1456817112);
    if (exported.isEmpty())
        return 0;
    if (!under(exported, base))
        fail("an export file outside the export base", exported);
    const QString fitted = ExportHelper::safePathComponent(watch.iWatchName);
    if (!fitted.isEmpty() && ExportHelper::getWatchNameFromExportName(exported) != fitted)
        fail("an export file outside its watch's folder", exported);
    const QString stem = ExportHelper::getExportFileName(QString(), watch, activity, 1456817112);
    const QString folder = stem.left(stem.lastIndexOf(QLatin1Char('/')));
    const QString name = stem.mid(folder.size() + 1);
    for (int n = 1; n <= 3; ++n) {
        const QString numbered = ExportHelper::numberedStem(name, n);
        if (!under(folder + QLatin1Char('/') + numbered, folder) || numbered.contains(QLatin1Char('/')))
            fail("a numbered export name outside its folder", numbered);
        for (const QString &file : { numbered + QStringLiteral(".mkbin"), numbered + QStringLiteral("_Map.url") }) {
            for (int m = 1; m <= 3; ++m) {
                if (ExportHelper::isOfStem(file, ExportHelper::numberedStem(name, m)) != (m == n))
                    fail("an export file of another export's name", file);
            }
        }
    }
    const QString retry = ExportHelper::getRetryExportName(exported);
    if (!retry.isEmpty() && !under(retry, base + QStringLiteral("/.retry")))
        fail("a retry copy outside the retry folder", retry);
    return 0;
}
