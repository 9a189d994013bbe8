#include "UILocale.h"

#include "Locales.h"
#include "Logger.h"
#include "SystemConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QQmlEngine>
#include <QTranslator>
#include <memory>

namespace {
const QString FallbackLocale = QStringLiteral("en_GB");

// The system's "C" locale names no language; taken as it stands it would select no catalogue.
bool namesNoLanguage(const QString &locale)
{
    return locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX");
}
} // namespace

UILocale *UILocale::getInstance()
{
    // Never deleted: QML engines, the tray and the windows may use it until the process ends.
    static UILocale *const instance = new UILocale(Locales::instance());
    return instance;
}

QObject *UILocale::getInstance(QQmlEngine *, QJSEngine *)
{
    UILocale *instance = getInstance();
    // Without this the first engine to be deleted would delete the singleton with it.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

void UILocale::init()
{
    getInstance();
}

UILocale::UILocale(Locales &locales)
    : m_locales(locales)
{
    QString locale = SystemConfig::GetLocale();
    if (locale.isEmpty())
        Logger::LogError(0, "UILocale::UILocale", QStringLiteral("Locale not set"));
    // The interface comes up in English rather than with every catalogue of the folder.
    if (namesNoLanguage(locale))
        locale = FallbackLocale;
    m_locales.init(locale, SystemConfig::GetLocalesFileName());
    // The configured text itself, not the fallback that Locales may have chosen.
    reloadTranslations(locale);
}

UILocale::~UILocale()
{
    for (QTranslator *translator : qAsConst(m_translators)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

QString UILocale::locale() const
{
    return m_locales.getLocale();
}

QString UILocale::effectiveLocale() const
{
    const QString current = m_locales.getLocale();
    if (!current.isEmpty())
        return current;
    return namesNoLanguage(m_catalogueLocale) ? FallbackLocale : m_catalogueLocale;
}

int UILocale::localeIndex() const
{
    const QVector<Locales::Item> items = m_locales.getAvailable();
    const QString current = locale();
    int found = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].locale == current)
            found = i;
    }
    return found;
}

void UILocale::setLocaleIndex(int index)
{
    const QVector<Locales::Item> items = m_locales.getAvailable();
    if (items.isEmpty())
        return;
    if (index < 0 || index >= items.size())
        index = 0;
    setLocale(items[index].locale);
}

QStringList UILocale::availableLocales() const
{
    QStringList texts;
    for (const Locales::Item &item : m_locales.getAvailable())
        texts.append(QStringLiteral("%1 (%2)").arg(item.country, item.language));
    return texts;
}

QString UILocale::trigger() const
{
    return QString();
}

bool UILocale::useNativeTextRendering() const
{
    return false;
}

void UILocale::setLocale(const QString &locale)
{
    Logger::LogInformation("UILocale::setLocale", QStringLiteral("Switching to: %1").arg(locale));
    m_locales.setLocale(locale);
    // Also when Locales keeps its locale: the catalogues follow the name as given.
    reloadTranslations(locale);
    emit localeChanged();
}

void UILocale::reloadTranslations(const QString &locale)
{
    for (QTranslator *translator : qAsConst(m_translators)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    m_translators.clear();
    m_catalogueLocale = locale;

    auto toolkit = std::make_unique<QTranslator>();
    if (toolkit->load(QStringLiteral("qt_") + locale, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        m_translators.append(toolkit.release());

    const QString folder = SystemConfig::GetTranslationsPath();
    const QStringList names = QDir(folder).entryList(
        { QStringLiteral("*") + locale + QStringLiteral(".qm") }, QDir::Files);
    for (const QString &name : names) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(name, folder))
            m_translators.append(translator.release());
    }

    // The most recently installed translator is searched first, so the application's
    // catalogues take precedence over the toolkit's.
    for (QTranslator *translator : qAsConst(m_translators))
        QCoreApplication::installTranslator(translator);
}

QList<QTranslator *> UILocale::translators() const
{
    return m_translators;
}
