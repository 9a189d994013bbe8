#pragma once

#include "errands_export.h"

#include "FitnessFile.h"
#include "ManifestServiceManager.h"
#include "SessionID.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class IFilteredSessionManager;
class Preferences;

// Sends a watch's manifest file to the service after checking it, re-reading a damaged copy a
// few times, and carries out on the watch what the service answers: downloaded files are
// written to it, deletes are asked of it. No download cache. Main thread only.
class ERRANDS_EXPORT ManifestUploader : public ManifestServiceManager
{
    Q_OBJECT
public:
    // The session manager is not owned; the caller keeps it alive.
    ManifestUploader(SessionID session, IFilteredSessionManager* sessionManager, QObject* parent);

    // Affects uploaders made afterwards.
    static void setNumReadRetries(int count);
    static int getNumReadRetries();

    // The manifest's one's-complement word sum: false for a damaged manifest, with the value
    // its failure is shown as.
    static bool checkManifest(const QByteArray& bytes, quint32& shownValue);
    // Whether the watch lists the file, the id compared without regard to case.
    static bool isOnWatch(const QFitnessFileMap& files, const QString& fileId);

public slots:
    // Checks and sends one copy of the manifest; ignored while an exchange runs. Without
    // preferences the manifest goes without tokens.
    void onUploadManifest(const QSharedPointer<ConfigService>& aConfigService, const Preferences* aPrefs,
        const QByteArray& aFileContents);

    void onDownloadedFile(QString fileId, QByteArray data) override;
    void onDeleteFile(QString fileId, bool ignoreMissing) override;

private:
    static int sReReadCount;

    IFilteredSessionManager* iSessionManager;
    int iReReadsLeft;
};
