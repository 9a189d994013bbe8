#pragma once

#include "IFileReader.h"

#include <QFile>

// Reads a local track. Only a regular file is opened: a FIFO or a device is unreadable.
class MUSIC_EXPORT FileReader : public IFileReader
{
    Q_OBJECT

public:
    explicit FileReader(const QString &path);

    qint64 read(QByteArray &data, unsigned long maxBytes) override;
    qint64 size() override;

private:
    QFile *m_file;
    QString m_path;
};
