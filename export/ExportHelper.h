#pragma once

#include "handoff_export.h"

#include <QList>
#include <QSslError>
#include <QString>

class INetworkReply;
class QNetworkReply;
struct PreferenceData;

// Names and makes the folder tree under <home>/"Marlek Sports": the pending-uploads store
// folders (one per MUID), the dated export folders per watch name, their ".retry" copies and
// "Unprocessed"; and the one-line texts of network and TLS failures.
class HANDOFF_EXPORT ExportHelper
{
public:
    ExportHelper() = delete;

    // An empty folder means the user's home.
    static void setHomePath(const QString &path);
    static QString getHomePath();
    static QString getBaseDir();

    // <base>/<first>/<second>, normalised, made with every missing level. Empty (error logged,
    // nothing made) when the result would lie outside <base>.
    static QString getAndCreateWatchFolder(const QString &first, const QString &second);
    static QString getUnprocessedDir(const PreferenceData &data);
    // <base>/.retry/<part>; the part may hold separators.
    static QString getRetryDir(const QString &part);

    // <base>/<watch name>/<local date>/<name>_<local time><suffix>; makes the date folder.
    // Empty when the folder is refused.
    static QString getExportFileName(
        const QString &suffix, const PreferenceData &data, const QString &name, long utcSecs);
    // The n-th name for the files of one export among others of one base name (one type and
    // start second): the base itself, then "<base> (2)", "<base> (3)" … Each file of an export
    // is its name and "." or "_" and more, so no file of one of these names is of another.
    static QString numberedStem(const QString &base, int n);
    // Whether a file of that name belongs to the export of that stem, in any case.
    static bool isOfStem(const QString &fileName, const QString &stem);
    static QString getWatchNameFromExportName(const QString &exportPath);
    static QString getRetryExportName(const QString &exportPath);
    static QString getRetryPreferencesName(const QString &retryPath);
    static QString getRetryDeviceInfoName(const QString &retryPath);
    static QString getRetryPreferencesPathForWatch(const QString &folder, const QString &watchName);
    static QString getRetryDeviceInfoPathForWatch(const QString &folder, const QString &watchName);
    // A new empty file in the temporary folder, made exclusively; the caller removes it.
    // Empty when none could be made.
    static QString tempFileName();

    // Outside text (a watch name, a service's activity type, an exporter name) made fit to be
    // one path component: "/", "\", NUL and other control characters become "_", and a
    // leading "." gets "_" in front, so the text can neither climb out of its folder nor hide.
    // Ordinary names and the empty text come back unchanged; applying it twice changes nothing.
    static QString safePathComponent(const QString &text);
    // Whether the text is a non-empty component that safePathComponent leaves as it is.
    static bool isSafePathComponent(const QString &text);

    static QString getErrorReport(QNetworkReply *reply);
    static QString getErrorReport(INetworkReply *reply);
    static bool isAuthenicationErrorReport(QString report);
    static QString getSslErrorReport(QList<QSslError> &errors);

private:
    static QString iHomePath;
};
