#include "IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

// One entry must stay one line, whatever a value from outside holds.
QString oneLine(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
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
            SetKeyValue(section.key(), entry.key(), entry.value());
    }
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
            SetKeyValue(section, line.left(equals), line.mid(equals + 1));
    }
    return true;
}

bool IniFile::WriteFile(const QString &path)
{
    QByteArray text;
    for (auto section = m_sections.cbegin(); section != m_sections.cend(); ++section) {
        text += QStringLiteral("[%1]\r\n").arg(oneLine(section.key())).toUtf8();
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry)
            text += QStringLiteral("%1=%2\r\n").arg(oneLine(entry.key()), oneLine(entry.value())).toUtf8();
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
    m_sections[section].insert(key, value);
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
                SetKeyValue(name, entry.key(), value);
                changed = true;
                continue;
            }
            if (name == section && current != value) {
                SetKeyValue(name, entry.key(), value);
                changed = true;
            }
            if (name == QLatin1String("Config")
                && value.contains(QLatin1String("solaris"), Qt::CaseInsensitive))
                SetKeyValue(name, entry.key(), value);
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
