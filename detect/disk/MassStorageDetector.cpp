/*
 * Keeps the list of known watch disks and emits a signal when one appears or goes.
 * StartMassStorageDetection() creates a MassStorageDetection that calls back into this object:
 * storageChange() with the disks found at the start, then storageAdd() and storageRemove() for
 * single events. All three compare disks by mount path against m_known, which outlives a stop, so
 * a restart does not announce a disk that is still listed. The Log methods pass the detection's
 * UTF-8 text on to Logger.
 */
#include "MassStorageDetector.h"

#include "Logger.h"
#include "MassStorageDetection.h"

#include <algorithm>

namespace {

QString fromUtf8(const std::string &text)
{
    // With the length given, text after an embedded NUL is kept.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

bool holdsMountPath(const QVector<MassStorageInfo> &list, const QString &mountPath)
{
    return std::any_of(list.begin(), list.end(),
        [&mountPath](const MassStorageInfo &info) { return info.mountPath == mountPath; });
}

} // namespace

MassStorageDetector::MassStorageDetector(QObject *parent)
    : QObject(parent)
{
    // The static makes the registration run once per process; queued connections need the type
    // registered by name.
    static const int typeId = qRegisterMetaType<MassStorageInfo>("MassStorageInfo");
    Q_UNUSED(typeId)
}

MassStorageDetector::~MassStorageDetector()
{
    // No event may reach a detection whose listener is gone.
    StopMassStorageDetection();
}

void MassStorageDetector::StartMassStorageDetection()
{
    // Replacing a running detection destroys it, and its destructor disconnects it from the
    // events.
    m_detection = std::make_unique<MassStorageDetection>(m_handle, this);
    m_detection->start();
}

void MassStorageDetector::StopMassStorageDetection()
{
    if (!m_detection)
        return;
    m_detection->stop();
    m_detection.reset();
}

// Ignores its argument and reports 0; events arrive through the detection's own connection.
int MassStorageDetector::ForwardEvent(void *)
{
    return 0;
}

void MassStorageDetector::storageAdd(const MassStorageInfo &info)
{
    const char category[] = "MassStorageDetector::storageAdd";
    // The three-argument arg() fills all places in one pass, so a "%1" inside a label stays plain
    // text.
    Logger::LogInformation(category,
        QStringLiteral("ADD %1 => %2 (%3)").arg(info.serialNumber, info.mountPath, info.volumeLabel));
    if (holdsMountPath(m_known, info.mountPath))
        return;
    Logger::LogInformation(category, QStringLiteral("ADDED %1").arg(info.mountPath));
    // Listed before the signal goes out, so a slot that leads back here finds the disk already
    // known.
    m_known.append(info);
    emit storageAdded(info);
}

void MassStorageDetector::storageRemove(const MassStorageInfo &info)
{
    const char category[] = "MassStorageDetector::storageRemove";
    Logger::LogInformation(category,
        QStringLiteral("REMOVE %1 => %2 (%3)").arg(info.serialNumber, info.mountPath, info.volumeLabel));
    const auto known = std::find_if(m_known.begin(), m_known.end(),
        [&info](const MassStorageInfo &disk) { return disk.mountPath == info.mountPath; });
    if (known == m_known.end())
        return;
    Logger::LogInformation(category, QStringLiteral("REMOVED %1").arg(info.mountPath));
    m_known.erase(known);
    // Passes on the disk as the event described it, not the stored record.
    emit storageRemoved(info);
}

void MassStorageDetector::storageChange(bool added, const QVector<MassStorageInfo> &list)
{
    const char category[] = "MassStorageDetector::storageChange";
    Logger::LogInformation(category,
        QStringLiteral("%1 a volume. %2 entries. Current List %3:")
            .arg(added ? QStringLiteral("ADDED") : QStringLiteral("REMOVED"))
            .arg(list.size())
            .arg(m_known.size()));
    for (const MassStorageInfo &info : list) {
        Logger::LogInformation(category,
            QStringLiteral("   %1 => %2 (%3)").arg(info.serialNumber, info.mountPath, info.volumeLabel));
    }
    // With A known and a list of A and B, only B is announced as added. With A and B known and a
    // removal list of A, only B is announced as removed.
    if (added) {
        for (const MassStorageInfo &info : list) {
            if (holdsMountPath(m_known, info.mountPath))
                continue;
            Logger::LogInformation(category, QStringLiteral("ADDED %1").arg(info.mountPath));
            emit storageAdded(info);
        }
    } else {
        for (const MassStorageInfo &disk : m_known) {
            if (holdsMountPath(list, disk.mountPath))
                continue;
            Logger::LogInformation(category, QStringLiteral("REMOVED %1").arg(disk.mountPath));
            emit storageRemoved(disk);
        }
    }
    // Replaced last, because the loops above compare against the earlier list.
    m_known = list;
}

void MassStorageDetector::LogError(unsigned int code, const char *category, const std::string &text)
{
    Logger::LogError(code, category, fromUtf8(text));
}

void MassStorageDetector::LogTrace(const char *category, const std::string &text)
{
    Logger::LogTrace(category, fromUtf8(text));
}

void MassStorageDetector::LogInformation(const char *category, const std::string &text)
{
    Logger::LogInformation(category, fromUtf8(text));
}
