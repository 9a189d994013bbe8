/*
 * Reads and writes the two layers of escaping in a launcher entry. The outer layer belongs to the
 * file: mainGroup() picks the group's lines and undoes the string escapes, and escaped() applies
 * them. The inner layer belongs to Exec: execOf() quotes arguments and argumentsOf() undoes that.
 * An Exec value going to a file takes execOf() first and escaped() second, and is read back in the
 * reverse order; an argument of one backslash becomes two inside quotes and then four in the file.
 */
#include "DesktopEntry.h"

#include <algorithm>
#include <iterator>

namespace {

// What an argument must be quoted for, the space among them.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// What a backslash escapes inside quotes.
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

// The string escapes of the format: the letter after a backslash, and what it stands for.
const struct
{
    char letter;
    char stands;
} kEscapes[] = { { 's', ' ' }, { 'n', '\n' }, { 't', '\t' }, { 'r', '\r' }, { '\\', '\\' } };

// Each escape takes both its characters at once, so two backslashes and an n give a backslash and
// an n, not a line break. A lone backslash at the end is kept.
QString unescaped(const QString &value)
{
    QString text;
    text.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        const auto *escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
            [next](const auto &e) { return next == QLatin1Char(e.letter); });
        // Not an escape of strings: kept as it stands.
        if (escape == std::end(kEscapes))
            text += QString(c) + next;
        else
            text += QLatin1Char(escape->stands);
    }
    return text;
}

} // namespace

QMap<QString, QString> DesktopEntry::mainGroup(const QByteArray &text)
{
    QMap<QString, QString> keys;
    // Only the first matching group is read: its header moves Before to Inside, the next header of
    // whatever name moves Inside to After, and After is never left.
    enum { Before, Inside, After } where = Before;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            const bool main = trimmed == "[Desktop Entry]";
            if (where == Inside)
                where = After;
            else if (where == Before && main)
                where = Inside;
            continue;
        }
        const int equals = line.indexOf('=');
        if (where != Inside || equals <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(equals)).trimmed();
        if (key.isEmpty())
            continue;
        // Blanks after "=" are the format's, not the value's.
        QByteArray value = line.mid(equals + 1);
        // Only the front is cut; blanks at the end of a value are kept.
        int start = 0;
        while (start < value.size() && (value.at(start) == ' ' || value.at(start) == '\t'))
            ++start;
        keys.insert(key, unescaped(QString::fromUtf8(value.mid(start))));
    }
    return keys;
}

QString DesktopEntry::escaped(const QString &value)
{
    QString text;
    text.reserve(value.size() + 8);
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // The table is searched by meaning here and by letter when reading.
        const auto *escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
            [c](const auto &e) { return c == QLatin1Char(e.stands); });
        // Blanks right after "=" are dropped by a reader: only a leading one is written escaped.
        if (escape == std::end(kEscapes) || (c == QLatin1Char(' ') && i > 0))
            text += c;
        else
            text += QString(QLatin1Char('\\')) + QLatin1Char(escape->letter);
    }
    return text;
}

QString DesktopEntry::execOf(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        // An empty argument needs its quotes, or it would vanish between two spaces when read
        // back.
        bool reserved = argument.isEmpty();
        for (const QChar c : argument)
            reserved = reserved || kReserved.contains(c);
        QString text;
        if (reserved) {
            text += QLatin1Char('"');
            for (const QChar c : argument) {
                if (kEscapedInQuotes.contains(c))
                    text += QLatin1Char('\\');
                text += c;
            }
            text += QLatin1Char('"');
        } else {
            text = argument;
        }
        // A launcher expands field codes inside quotes too.
        quoted << text.replace(QLatin1Char('%'), QLatin1String("%%"));
    }
    return quoted.join(QLatin1Char(' '));
}

std::optional<QStringList> DesktopEntry::argumentsOf(const QString &exec)
{
    QStringList arguments;
    QString current;
    // Tells an empty argument from none: a pair of quotes sets it with current still empty, while
    // two spaces in a row leave it false and add nothing.
    bool inArgument = false;
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Percent signs are handled before quotes, as execOf() doubles them inside quotes too. A
        // code such as %f is skipped without setting inArgument, so app %f gives app alone, with
        // no empty argument after it.
        if (c == QLatin1Char('%')) {
            if (i + 1 == exec.size())
                return std::nullopt;
            // "%%" is a "%"; any other code stands for files or names that a start at log-in
            // has none of.
            if (exec.at(++i) == QLatin1Char('%')) {
                current += c;
                inArgument = true;
            }
            continue;
        }
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && kEscapedInQuotes.contains(exec.at(i + 1))) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ')) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else if (kReserved.contains(c)) {
            return std::nullopt;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments << current;
    // An empty value yields an empty list, not nullopt, which is kept for malformed input.
    return arguments;
}
