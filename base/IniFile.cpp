#include "IniFile.h"

#include "Logger.h"
#include "WholeFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One entry must stay one line, whatever a name from outside holds. Only a line feed ends a
// line on reading: a lone carriage return that a file's name held is written back as it was.
QString oneLine(QString text)
{
    text.remove(QLatin1Char('\n'));
    return text;
}

// A value the format cannot carry as it stands (the reader cuts at ";", trims the line, and
// ends it at a line break) is written as this mark and the value with '%', ';' and every blank,
// CR and LF percent-encoded: no ';' and no blank, so the reader leaves it whole. No file
// written before holds a value beginning so. A value's leading blanks and "[" read back as they
// stand (the key comes first on the line), so they need no escape.
const QString kEscapeMark = QStringLiteral("%ini%");

bool mustEscape(const QString &value)
{
    if (value.isEmpty())
        return false;
    return value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))
        || value.back().isSpace() || value.startsWith(kEscapeMark);
}

QString escaped(const QString &value)
{
    if (!mustEscape(value))
        return value;
    QString text = kEscapeMark;
    for (const QChar c : value) {
        if (c == QLatin1Char('%') || c == QLatin1Char(';') || c.isSpace() || c.unicode() < 0x20) {
            for (const char byte : QString(c).toUtf8())
                text += QStringLiteral("%%1").arg(uint(static_cast<unsigned char>(byte)), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            text += c;
        }
    }
    return text;
}

// A name holding "]" before its end was read from a header without the closing bracket
// ("[a]b" names "a]b"); so it is written back, as "[a]b]" would name "a]b]".
QString headerLine(const QString &name)
{
    const int bracket = name.indexOf(QLatin1Char(']'));
    if (bracket >= 0 && bracket != name.size() - 1)
        return QLatin1Char('[') + name + QStringLiteral("\r\n");
    return QLatin1Char('[') + name + QStringLiteral("]\r\n");
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Not QByteArray::fromPercentEncoding: a value may hold NUL, which that would end at.
QString unescaped(const QString &value)
{
    if (!value.startsWith(kEscapeMark))
        return value;
    const QByteArray text = value.mid(kEscapeMark.size()).toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const bool encoded = text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0
            && hexDigit(text[i + 2]) >= 0;
        if (encoded) {
            bytes += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// Names that a written file would not give back: a key with "=", ";", a line break or a
// leading blank or "["; a section with ";", "]" or a line break.
bool keyFits(const QString &key)
{
    return !key.contains(QLatin1Char('=')) && !key.contains(QLatin1Char(';')) && !key.contains(QLatin1Char('\r'))
        && !key.contains(QLatin1Char('\n'))
        && (key.isEmpty() || (!key.front().isSpace() && key.front() != QLatin1Char('[')));
}

bool sectionFits(const QString &section)
{
    return !section.contains(QLatin1Char(';')) && !section.contains(QLatin1Char(']'))
        && !section.contains(QLatin1Char('\r')) && !section.contains(QLatin1Char('\n'));
}

// Every writer of a file here, in whichever process, holds this lock on the file's folder
// while its temporary exists, shared; the one removing dead writers' temporaries holds it
// alone, so a temporary it finds is a dead writer's.
class FolderLock
{
public:
    FolderLock(const QString &folder, bool exclusive)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        // Bounded: a writer that hangs in another process does not stop this one.
        const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        const QDeadlineTimer deadline(1000);
        while (!(m_held = ::flock(m_fd, operation) == 0) && !deadline.hasExpired())
            QThread::msleep(5);
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// The files whose dead writers' temporaries this process has removed. Once per process is
// enough (a writer dying later leaves its temporary to the next start), and prefs.ini is
// written once per changed key: listing the folder every time would cost more than the write.
class CleanedPaths
{
public:
    // True for the one caller that is to clean `path` now; it reports back with done().
    bool claim(const QString &path)
    {
        QMutexLocker locker(&m_mutex);
        if (m_paths.contains(path))
            return false;
        m_paths.insert(path);
        return true;
    }
    // A cleaning that could not take the lock is left to the next write.
    void done(const QString &path, bool cleaned)
    {
        if (cleaned)
            return;
        QMutexLocker locker(&m_mutex);
        m_paths.remove(path);
    }

private:
    QMutex m_mutex;
    QSet<QString> m_paths;
};

CleanedPaths &cleanedPaths()
{
    static CleanedPaths paths;
    return paths;
}

// A temporary beside `path` is named as QSaveFile names its own: the file's name, "." and six
// random letters and digits. This writer's always hold an upper-case letter first; one with an
// all-lower-case suffix ("backup") is a name someone chose, not a temporary.
void removeStaleTemporaries(const QString &path)
{
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + QLatin1Char('.');
    const QStringList names = folder.entryList({ prefix + QStringLiteral("??????") }, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QStringRef suffix = name.midRef(prefix.size());
        bool random = true;
        bool mixed = false;
        for (const QChar c : suffix) {
            random = random && c.unicode() < 128 && c.isLetterOrNumber();
            mixed = mixed || c.isDigit() || c.isUpper();
        }
        if (random && mixed)
            folder.remove(name);
    }
}

} // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const IniFile &other)
{
    CopyKeysOf(other);
}

IniFile &IniFile::operator=(const IniFile &other)
{
    if (this != &other) {
        Clear();
        CopyKeysOf(other);
    }
    return *this;
}

IniFile::~IniFile()
{
    Clear();
}

void IniFile::CopyKeysOf(const IniFile &other)
{
    for (auto section = other.m_sections.cbegin(); section != other.m_sections.cend(); ++section) {
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry)
            store(section.key(), entry.key(), entry.value());
    }
}

void IniFile::store(const QString &section, const QString &key, const QString &value)
{
    m_sections[section].insert(key, value);
}

bool IniFile::ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    QTextStream in(&file);
    in.setCodec("UTF-8");
    QString section;
    QString line;
    while (in.readLineInto(&line)) {
        const int comment = line.indexOf(QLatin1Char(';'));
        if (comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1);
            if (section.indexOf(QLatin1Char(']')) == section.size() - 1)
                section.chop(1);
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0)
            store(section, line.left(equals), unescaped(line.mid(equals + 1)));
    }
    return true;
}

bool IniFile::WriteFile(const QString &path, int *errorNumber)
{
    QByteArray text;
    for (auto section = m_sections.cbegin(); section != m_sections.cend(); ++section) {
        text += headerLine(oneLine(section.key())).toUtf8();
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry)
            text += QStringLiteral("%1=%2\r\n").arg(oneLine(entry.key()), escaped(entry.value())).toUtf8();
    }

    const QFileInfo target(path);
    const QString absolute = target.absoluteFilePath();
    const bool cleaning = cleanedPaths().claim(absolute);
    const FolderLock lock(target.absolutePath(), cleaning);
    if (cleaning) {
        if (lock.held())
            removeStaleTemporaries(path);
        cleanedPaths().done(absolute, lock.held());
    }
    return WholeFile::write(path, text, nullptr, WholeFile::Access::AsReplaced, errorNumber);
}

bool IniFile::GetKeyValue(const QString &section, const QString &key, QString &value) const
{
    const auto found = m_sections.constFind(section);
    if (found == m_sections.cend())
        return false;
    const auto entry = found->constFind(key);
    if (entry == found->cend())
        return false;
    value = entry.value();
    return true;
}

void IniFile::SetKeyValue(const QString &section, const QString &key, const QString &value)
{
    if (!keyFits(key) || !sectionFits(section)) {
        Logger::LogWarning("IniFile::SetKeyValue",
            QStringLiteral("Refused key \"%1\" of section \"%2\": the file cannot hold its name").arg(oneLine(key), oneLine(section)));
        return;
    }
    store(section, key, value);
}

void IniFile::RemoveKey(const QString &section, const QString &key)
{
    const auto found = m_sections.find(section);
    if (found != m_sections.end())
        found->remove(key);
}

bool IniFile::Merge(const IniFile &other, const QString &section)
{
    bool changed = false;
    for (auto theirs = other.m_sections.cbegin(); theirs != other.m_sections.cend(); ++theirs) {
        const QString &name = theirs.key();
        for (auto entry = theirs->cbegin(); entry != theirs->cend(); ++entry) {
            const QString &value = entry.value();
            QString current;
            if (!GetKeyValue(name, entry.key(), current)) {
                store(name, entry.key(), value);
                changed = true;
                continue;
            }
            if (name == section && current != value) {
                store(name, entry.key(), value);
                changed = true;
            }
            if (name == QLatin1String("Config")
                && value.contains(QLatin1String("solaris"), Qt::CaseInsensitive))
                store(name, entry.key(), value);
        }
    }
    return changed;
}

void IniFile::Clear()
{
    m_sections.clear();
}

const IniFile::Section *IniFile::getSection(const QString &name) const
{
    const auto found = m_sections.constFind(name);
    return found == m_sections.cend() ? nullptr : &found.value();
}

bool IniFile::ToBool(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString IniFile::ToString(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}
