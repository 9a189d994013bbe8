#pragma once

#include <QString>
#include <QStringList>

namespace TestSupport {

// Points the process-wide Logger at a temporary file (once per process, every level on, no
// rotation) and reads back the lines written since this object was made, each without its
// time text: "|10|Information|Category::method|message".
class LogCapture
{
public:
    LogCapture();

    QStringList lines() const;
    // Lines of one category, each as "level|message".
    QStringList linesOf(const char *category) const;
    // Starts afresh from the current end of the log.
    void clear();

private:
    qint64 m_start = 0;
};

} // namespace TestSupport
