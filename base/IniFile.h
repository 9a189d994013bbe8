#pragma once

#include "bedrock_export.h"

#include <QMap>
#include <QString>

// The in-memory form of a sectioned key/value text file (prefs.ini, application.ini) and
// its reader and writer. A plain value: no logging, no locking, no file kept open.
class BEDROCK_EXPORT IniFile
{
public:
    using Section = QMap<QString, QString>;

    IniFile();
    IniFile(const IniFile &other);
    IniFile &operator=(const IniFile &other);
    ~IniFile();

    // Adds the file's entries on top of what the store holds; false only when it cannot be opened.
    bool ReadFile(const QString &path);
    // Replaces the file with the whole store, through a temporary file and a rename.
    bool WriteFile(const QString &path);

    // False and `value` untouched when the section or key is absent.
    bool GetKeyValue(const QString &section, const QString &key, QString &value) const;
    void SetKeyValue(const QString &section, const QString &key, const QString &value);
    // The section stays, even when this removes its last key.
    void RemoveKey(const QString &section, const QString &key);
    // Adds what this store lacks; `section` values of `other` win; "Config" values naming
    // solaris are always taken. True when a key was added or a `section` value replaced.
    bool Merge(const IniFile &other, const QString &section);
    void Clear();

    // Null when the section does not exist.
    const Section *getSection(const QString &name) const;

    static bool ToBool(const QString &text);
    static QString ToString(bool flag);

private:
    void CopyKeysOf(const IniFile &other);

    QMap<QString, Section> m_sections;
};
