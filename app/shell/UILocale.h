#pragma once

#include "hearth_export.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class Locales;
class QJSEngine;
class QQmlEngine;
class QTranslator;

// The process-wide user-interface language: installs the translation catalogues of the
// current locale and is the QML singleton "UILocale". The supported list and the current
// locale themselves belong to Locales.
class HEARTH_EXPORT UILocale : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
    Q_PROPERTY(int localeIndex READ localeIndex WRITE setLocaleIndex NOTIFY localeChanged)
    Q_PROPERTY(QStringList availableLocales READ availableLocales CONSTANT)
    // Always empty: pages append it to translated texts so they re-evaluate on a switch.
    Q_PROPERTY(QString tr READ trigger NOTIFY localeChanged)
    Q_PROPERTY(bool useNativeTextRendering READ useNativeTextRendering CONSTANT)

public:
    static UILocale *getInstance();
    // The QML singleton provider; the engine does not own the object.
    static QObject *getInstance(QQmlEngine *engine, QJSEngine *scriptEngine);
    static void init();

    ~UILocale() override;

    QString locale() const;
    // The locale the interface runs in and the windows store: Locales' current one; while
    // Locales holds none (no locales file, or neither the name nor en_GB is listed), the name
    // the catalogues were loaded for, and en_GB for a name without a language ("C").
    QString effectiveLocale() const;
    int localeIndex() const;
    void setLocaleIndex(int index);
    QStringList availableLocales() const;
    QString trigger() const;
    bool useNativeTextRendering() const;

    Q_INVOKABLE void setLocale(const QString &locale);
    void reloadTranslations(const QString &locale);

    // The installed catalogues, toolkit first, in installation order.
    QList<QTranslator *> translators() const;

signals:
    void localeChanged();

protected:
    // Reads the configured locale and loads the supported list into `locales`; the process
    // uses getInstance(), which passes Locales::instance().
    explicit UILocale(Locales &locales);

private:
    Locales &m_locales;
    QList<QTranslator *> m_translators;
    QString m_catalogueLocale;
};
