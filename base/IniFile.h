#pragma once

#include "bedrock_export.h"

#include <QMap>
#include <QString>

// The in-memory form of a sectioned key/value text file (prefs.ini, application.ini) and
// its reader and writer. A plain value: no locking, no file kept open. Every value reads back
// as set (one the format cannot hold as it stands is written escaped); a name the format cannot
// hold is refused, with a warning in the log.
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
    // Replaces the file with the whole store, through a temporary file (flushed) and a rename,
    // under a lock on the folder that every writer of the folder, in any process, holds while
    // its temporary exists. The first write of a path in a process also removes the
    // temporaries of writers that died, holding that lock alone. On a failure the old file
    // stays whole and `errorNumber`, when given, is the errno of what failed.
    bool WriteFile(const QString &path, int *errorNumber = nullptr);

    // False and `value` untouched when the section or key is absent.
    bool GetKeyValue(const QString &section, const QString &key, QString &value) const;
    // Refuses (with a warning) a key holding "=", ";" or a line break or starting with a blank
    // or "[", and a section holding ";", "]" or a line break.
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
    void store(const QString &section, const QString &key, const QString &value);

    QMap<QString, Section> m_sections;
};
