#pragma once

#include "IMassStorageListener.h"
#include "drivewatch_export.h"

#include <QObject>
#include <QVector>
#include <memory>

class MassStorageDetection;

// Tells the application when a watch disk is mounted or goes away; keeps the known disks.
class DRIVEWATCH_EXPORT MassStorageDetector : public QObject, public IMassStorageListener
{
    Q_OBJECT

public:
    explicit MassStorageDetector(QObject *parent = nullptr);
    ~MassStorageDetector() override;

    // Reports the disks already mounted before returning.
    void StartMassStorageDetection();
    // Keeps the known disks and reports nothing.
    void StopMassStorageDetection();
    int ForwardEvent(void *event);

    void storageAdd(const MassStorageInfo &info) override;
    void storageRemove(const MassStorageInfo &info) override;
    void storageChange(bool added, const QVector<MassStorageInfo> &list) override;
    void LogError(unsigned int code, const char *category, const std::string &text) override;
    void LogTrace(const char *category, const std::string &text) override;
    void LogInformation(const char *category, const std::string &text) override;

signals:
    void storageAdded(const MassStorageInfo &aMassStorage);
    void storageRemoved(const MassStorageInfo &aMassStorage);

private:
    unsigned long m_handle = 0;
    std::unique_ptr<MassStorageDetection> m_detection;
    QVector<MassStorageInfo> m_known;
};
