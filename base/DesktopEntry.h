#pragma once

#include "bedrock_export.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The freedesktop desktop entry format, as far as a launcher entry of this program needs it:
// the "Desktop Entry" group read with its string values unescaped, and an Exec value made and
// read back with the format's quoting of arguments and its field codes.
namespace DesktopEntry {

// The keys of the first "Desktop Entry" group and their values, unescaped (a key given twice
// keeps its last value); empty when the text holds no such group. Localised keys ("Name[de]")
// are keys of their own. Lines are ended by LF (a CR before it is dropped); a line that is none
// of a group header, an entry, a comment or blank is ignored.
BEDROCK_EXPORT QMap<QString, QString> mainGroup(const QByteArray &text);

// A value as the file holds it: a backslash, a line break, a tab, a carriage return and a
// leading space escaped.
BEDROCK_EXPORT QString escaped(const QString &value);

// The Exec value that starts `arguments`, the program first: an argument holding a character
// the format reserves (a space among them) or an empty one is quoted, and every "%" doubled.
BEDROCK_EXPORT QString execOf(const QStringList &arguments);

// The arguments an Exec value starts, its quoting undone, "%%" read as "%" and the field codes
// a launch without files expands to nothing left out. None when the value is not well formed:
// a quote left open, a reserved character outside quotes, a "%" ending it.
BEDROCK_EXPORT std::optional<QStringList> argumentsOf(const QString &exec);

} // namespace DesktopEntry
