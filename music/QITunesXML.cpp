#include "QITunesXML.h"

#include "Logger.h"
#include "RegularFile_p.h"

#include <cstring>

QITunesXML::QITunesXML(QObject *parent)
    : QIODevice(parent)
{ }

QITunesXML::QITunesXML(const QString &fileName, QObject *parent)
    : QIODevice(parent)
{
    Logger::LogInformation("QITunesXML::QITunesXML", QString());
    setFileName(fileName);
}

QITunesXML::~QITunesXML() = default;

bool QITunesXML::setFileName(const QString &name)
{
    const char *category = "QIODevice::setFileName";
    Logger::LogInformation(category, name);
    m_stream.reset();
    m_pending.clear();
    m_file.close();
    if (isOpen())
        close();
    int errorCode = 0;
    QString errorText;
    if (!RegularFile::openForReading(m_file, name, errorCode, errorText)) {
        Logger::LogError(0, category, QStringLiteral("Failed to open file: ") + errorText);
        return false;
    }
    m_stream.reset(new QTextStream(&m_file));
    m_stream->setAutoDetectUnicode(false);
    m_stream->setCodec("UTF-8");
    open(QIODevice::ReadOnly | QIODevice::Text);
    Logger::LogInformation(category, QStringLiteral("Created stream"));
    return true;
}

bool QITunesXML::isSequential() const
{
    return true;
}

qint64 QITunesXML::readData(char *data, qint64 maxlen)
{
    if (!m_stream) {
        Logger::LogError(0, "QITunesXML::readData", QStringLiteral("No stream to read"));
        return -1;
    }
    if (maxlen <= 0)
        return 0;
    // maxlen / 2 characters can take up to 1.5 x maxlen bytes in UTF-8: what does not fit is
    // kept for the next call instead of ending the input.
    // A chunk of U+FFFF alone encodes to nothing: read on, 0 means the end.
    while (m_pending.isEmpty() && !m_stream->atEnd()) {
        QString text = m_stream->read(qMax<qint64>(1, maxlen / 2));
        // Never split a surrogate pair between two reads.
        if (!text.isEmpty() && text.at(text.size() - 1).isHighSurrogate() && !m_stream->atEnd())
            text += m_stream->read(1);
        text.remove(QChar(0xFFFF));
        m_pending = text.toUtf8();
    }
    const qint64 count = qMin<qint64>(maxlen, m_pending.size());
    std::memcpy(data, m_pending.constData(), size_t(count));
    m_pending.remove(0, int(count));
    return count;
}

qint64 QITunesXML::writeData(const char *, qint64)
{
    Logger::LogError(0, "QITunesXML::writeData", QStringLiteral("Write should not be called"));
    return -1;
}
