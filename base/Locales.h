#pragma once

#include "bedrock_export.h"

#include <QObject>
#include <QString>
#include <QVector>

// The locales the application supports (from Locales.json) and the current one.
class BEDROCK_EXPORT Locales : public QObject
{
    Q_OBJECT

public:
    struct Item
    {
        QString locale; // language and country joined by "_", e.g. "en_GB"
        QString country;
        QString language;
        int deviceValue = 0; // the watch's code for this language
    };

    // An object of its own (tests); the process uses instance().
    explicit Locales(QObject *parent = nullptr);

    static Locales &instance();

    // Appends the items of the locales file at `path`, then switches to `locale`.
    void init(QString locale, QString path);

    QString getLocale() const;
    QVector<Item> getAvailable() const;
    // Index of the first item whose locale equals `name` ignoring case, or -1.
    int findLocaleIndex(QString name) const;
    void setLocale(QString locale);
    // A supported locale for any locale name.
    QString normalise(QString locale) const;
    int getDeviceValue(const QString &locale) const;

signals:
    void localeReady();

private:
    QString m_locale;
    QVector<Item> m_items;
};
