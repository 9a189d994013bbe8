#pragma once

#include "music_export.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QTextStream>
#include <memory>

// The iTunes library file as UTF-8 text for an XML reader, without the character U+FFFF
// (which the reader refuses).
class MUSIC_EXPORT QITunesXML : public QIODevice
{
    Q_OBJECT

public:
    explicit QITunesXML(QObject *parent = nullptr);
    QITunesXML(const QString &fileName, QObject *parent = nullptr);
    ~QITunesXML() override;

    // True when the file is open.
    bool setFileName(const QString &name);
    bool isSequential() const override;

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;

private:
    QFile m_file;
    std::unique_ptr<QTextStream> m_stream;
    // Encoded text that did not fit the reader's last request.
    QByteArray m_pending;
};
