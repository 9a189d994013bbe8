#pragma once

#include "bedrock_export.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

// Gathers what a crash report sends from the crash folder: the dumps, copies of the two log
// files, and a readable text version of each dump made by the dump tool.
class BEDROCK_EXPORT CrashLogBundler : public QObject
{
    Q_OBJECT

public:
    CrashLogBundler(const QString &crashDir, const QString &userDataDir, QObject *parent = nullptr);
    ~CrashLogBundler() override;

    QString CrashLogDir() const;
    QString FileNameToCrashDirPath(const QString &name) const;
    QString FileNameToUserDataPath(const QString &name) const;

    void CopyLogFileToCrashDir(const QString &name);
    void CopyLogFilesToCrashDir();

    QStringList GetDumpFilesInCrashDir() const;
    bool AreThereCrashDumpFiles() const;
    void CheckForEmptyDumpFiles();
    QStringList GetLogFilesInCrashDir() const;
    QStringList GetDmpAndLogFilesInCrashDir() const;

    // A dump's own copies of the log files, so that each report keeps the logs of its run: the
    // dump's name without ".dmp", a dot and the log's name ("a.Log.txt" beside "a.dmp").
    QString LogCopyOfDump(const QString &dumpPath, const QString &name) const;
    // Those that exist, "Log.txt"'s first.
    QStringList GetLogFilesOfDump(const QString &dumpPath) const;
    // Copies the user-data folder's log files to the dump's own names, replacing older copies.
    void CopyLogFilesForDump(const QString &dumpPath);
    // The log copies and texts (dump path + `textSuffix`) that belong to no dump in the folder:
    // copies under the logs' own names, and those whose dump is gone; and the temporaries of
    // log copies whose writer was killed before it renamed them, whatever their dump. Other
    // files are not ours.
    QStringList GetStrayFilesInCrashDir(const QString &textSuffix) const;

    // Runs `toolPath` on each dump without a text version (dump path + `suffix`) yet and
    // returns the text files written in this call.
    QStringList MakeReadableDumpFiles(const QString &toolPath, const QString &suffix);
    // The same without blocking: the tool runs on one dump after another while the event loop
    // goes on, and ReadableDumpFilesMade() follows the last run. Returns the text files to be
    // written. A dump removed before its turn is passed over.
    QStringList StartReadableDumpFiles(const QString &toolPath, const QString &suffix);
    bool IsMakingReadableDumpFiles() const;
    // Kills a tool still running and starts no other; a text it was writing stays as it is.
    void StopReadableDumpFiles();

    // How long one tool run may take before it is killed (60 s unless set).
    static void SetToolTimeout(int milliseconds);
    static int ToolTimeout();

signals:
    void ReadableDumpFilesMade();

private:
    bool isTemporaryOfLogCopy(const QString &name) const;
    // The files of the crash folder; none without one.
    QFileInfoList crashDirEntries(QDir::SortFlags sort) const;
    // (dump, text) pairs of the dumps without a text version yet.
    QList<QPair<QString, QString>> dumpsToRead(const QString &suffix) const;
    void readNextDump();
    void onToolEnded();

    QString m_crashDir;
    QString m_userDataDir;
    QStringList m_logFileNames;
    QString m_toolPath;
    QList<QPair<QString, QString>> m_toRead;
    QProcess *m_tool = nullptr;
    QString m_toolOutput;
    QTimer *m_toolTimer = nullptr;
    // A start waiting for its turn goes ahead only if no stop or start came after it.
    int m_readRun = 0;
};
