#pragma once

#include "bedrock_export.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Gathers what a crash report sends from the crash folder: the dumps, copies of the two log
// files, and a readable text version of each dump made by the dump tool.
class BEDROCK_EXPORT CrashLogBundler : public QObject
{
    Q_OBJECT

public:
    CrashLogBundler(const QString &crashDir, const QString &userDataDir, QObject *parent = nullptr);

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

    // Runs `toolPath` on each dump without a text version (dump path + `suffix`) yet and
    // returns the text files written in this call.
    QStringList MakeReadableDumpFiles(const QString &toolPath, const QString &suffix);

    // How long one tool run may take before it is killed (60 s unless set).
    static void SetToolTimeout(int milliseconds);
    static int ToolTimeout();

private:
    QString m_crashDir;
    QString m_userDataDir;
    QStringList m_logFileNames;
};
