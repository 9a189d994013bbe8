/*
 * Loads the supported locales from a JSON file and tracks the current one. init fills the item
 * list before it calls setLocale, which accepts only a listed locale and otherwise tries the
 * fallback. Exact lookups go through findLocaleIndex, which ignores case and lets the first of
 * several duplicates win. No lock guards the list or the current locale.
 */
#include "Locales.h"

#include "Logger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString FallbackLocale = QStringLiteral("en_GB");
// The shipped file holds a few dozen entries; anything far larger is not ours.
constexpr qint64 MaxFileBytes = 1024 * 1024;
} // namespace

Locales::Locales(QObject *parent)
    : QObject(parent)
{ }

Locales &Locales::instance()
{
    static Locales locales;
    return locales;
}

// A file that is unreadable, oversized or malformed adds no items; setLocale still runs, and with
// an empty list it leaves the current locale unchanged.
void Locales::init(QString locale, QString path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxFileBytes) {
        // read(n) allocates n bytes first: what the file holds, and more only if it grew.
        QByteArray text = file.read(file.size());
        if (!file.atEnd())
            text += file.read(MaxFileBytes - text.size());
        const int nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error == QJsonParseError::NoError) {
            // A missing "locales" member, or one that is not an array, yields an empty array here.
            const QJsonArray entries = document.object().value(QStringLiteral("locales")).toArray();
            for (const QJsonValue &entry : entries) {
                const QJsonObject member = entry.toObject();
                Item item;
                item.locale = member.value(QStringLiteral("locale")).toString();
                item.country = member.value(QStringLiteral("country")).toString();
                item.language = member.value(QStringLiteral("language")).toString();
                // Written as a string of digits; a JSON number reads as 0.
                item.deviceValue = member.value(QStringLiteral("deviceValue")).toString().toInt();
                m_items.append(item);
            }
        }
    }
    setLocale(locale);
}

QString Locales::getLocale() const
{
    return m_locale;
}

QVector<Locales::Item> Locales::getAvailable() const
{
    return m_items;
}

int Locales::findLocaleIndex(QString name) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].locale.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void Locales::setLocale(QString locale)
{
    Logger::LogInformation("Locales::setLocale", QStringLiteral("Cur: %1 New: %2").arg(m_locale, locale));
    if (locale == m_locale)
        return;
    // An unlisted name is retried once as the fallback; if that is unlisted too, the current
    // locale stays and no signal is emitted.
    if (findLocaleIndex(locale) == -1) {
        if (locale != FallbackLocale)
            setLocale(FallbackLocale);
        return;
    }
    Logger::LogInformation("Locales::setLocale", QStringLiteral("Updating to: %1").arg(locale));
    m_locale = locale;
    emit localeReady();
}

QString Locales::normalise(QString locale) const
{
    const int index = findLocaleIndex(locale);
    if (index != -1)
        return m_items[index].locale;

    // For "en_AU" the first item beginning with "en" is taken, so file order decides.
    if (locale.size() == 5) {
        const QString language = locale.left(2);
        for (const Item &item : m_items) {
            if (item.locale.startsWith(language, Qt::CaseInsensitive))
                return item.locale;
        }
    }
    // Two letters are matched against an item's end: "dk" finds "da_DK" if listed.
    if (locale.size() == 2) {
        for (const Item &item : m_items) {
            if (item.locale.endsWith(locale, Qt::CaseInsensitive))
                return item.locale;
        }
    }
    // Reached by "no_NO" when no item begins with "no"; the result is not looked up in the list.
    if (locale.startsWith(QLatin1String("no"), Qt::CaseInsensitive))
        return QStringLiteral("nb_NO");
    return FallbackLocale;
}

int Locales::getDeviceValue(const QString &locale) const
{
    // An unlisted locale gives 0, as does an item whose value did not parse.
    const int index = findLocaleIndex(locale);
    return index == -1 ? 0 : m_items[index].deviceValue;
}
