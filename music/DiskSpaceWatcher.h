#pragma once

#include "music_export.h"

#include <QObject>
#include <QString>

class QTimer;

// Polls the free and total bytes of a disk and reports them when they change.
class MUSIC_EXPORT DiskSpaceWatcher : public QObject
{
    Q_OBJECT

public:
    explicit DiskSpaceWatcher(QObject *parent = nullptr);
    ~DiskSpaceWatcher() override;

    void setPath(const QString &path);
    // Forgets the last numbers, polls every `seconds` and checks at once; nothing without a path.
    void start(int seconds);
    void stop();
    // Reads the disk now and reports what it has, changed or not, the period left as it is: for
    // a reader that must not show a reading behind the disk.
    void checkNow();
    int getPollTime() const;

signals:
    void spaceChanged(QString vol, qlonglong freeBytes, qlonglong totalBytes);

public slots:
    void onCheckSpace();

private:
    QString m_path;
    QTimer *m_timer;
    qint64 m_lastFree = 0;
    qint64 m_lastTotal = 0;
};
