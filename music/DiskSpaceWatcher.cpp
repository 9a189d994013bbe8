/*
 * Reads a disk's space on a timer and emits spaceChanged when either number differs from the pair
 * last reported. Both start and checkNow zero that pair first, so the next reading is reported
 * unless it is itself 0 and 0. The path has to be set before start, which otherwise returns
 * without touching the timer.
 */
#include "DiskSpaceWatcher.h"

#include "DiskSpace.h"
#include "Logger.h"

#include <QTimer>

DiskSpaceWatcher::DiskSpaceWatcher(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &DiskSpaceWatcher::onCheckSpace);
}

DiskSpaceWatcher::~DiskSpaceWatcher()
{
    m_timer->disconnect();
}

void DiskSpaceWatcher::setPath(const QString &path)
{
    m_path = path;
}

void DiskSpaceWatcher::start(int seconds)
{
    Logger::LogTrace("DiskSpaceWatcher::start", QString::number(seconds));
    m_lastFree = 0;
    m_lastTotal = 0;
    if (m_path.isEmpty())
        return;
    m_timer->start(seconds * 1000);
    onCheckSpace();
}

void DiskSpaceWatcher::stop()
{
    m_timer->stop();
}

void DiskSpaceWatcher::checkNow()
{
    if (m_path.isEmpty())
        return;
    m_lastFree = 0;
    m_lastTotal = 0;
    onCheckSpace();
}

int DiskSpaceWatcher::getPollTime() const
{
    return m_timer->interval() / 1000;
}

void DiskSpaceWatcher::onCheckSpace()
{
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    // A failed query keeps the last pair, so a disk that returns with the same numbers is not
    // reported again.
    if (!DiskSpace::space(m_path, freeBytes, totalBytes))
        return;
    if (freeBytes == m_lastFree && totalBytes == m_lastTotal)
        return;
    m_lastFree = freeBytes;
    m_lastTotal = totalBytes;
    emit spaceChanged(m_path, freeBytes, totalBytes);
}
