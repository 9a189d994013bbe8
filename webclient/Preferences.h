#pragma once

#include "wharf_export.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QDateTime;

// What the application keeps on a watch about the watch. The two token texts are held
// scrambled with the watch's key.
struct WHARF_EXPORT PreferenceData
{
    QString iWatchName;
    QString iConfigUrl;
    bool iIsKivaloEnabled = false;
    bool iIsAutoOpenKivaloEnabled = false;
    bool iDeclinedRegistration = false;
    QString iAuthToken;
    QString iTokenSecret;
    uint iEphemerisModifiedDate = 0;

    bool operator==(const PreferenceData &other) const;
    bool operator!=(const PreferenceData &other) const { return !(*this == other); }
};

// One watch's preferences document: kept on the watch, beside its pending uploads and in its
// WatchData. Exporters are named by an index 0..16; only 9, the Kivalo account export, has a
// state.
class WHARF_EXPORT Preferences : public QObject
{
    Q_OBJECT

public:
    enum { KivaloExporter = 9, LastExporter = 16 };

    explicit Preferences(const QString &muid);
    Preferences(const Preferences &other);
    Preferences &operator=(Preferences other);
    ~Preferences() override;

    bool operator==(const Preferences &other) const;
    bool operator!=(const Preferences &other) const { return !(*this == other); }

    QString getMUID() const { return iMUID; }

    QString GetWatchName() const { return iData.iWatchName; }
    void SetWatchName(const QString &name);
    QString getConfigUrl() const { return iData.iConfigUrl; }
    void setConfigUrl(const QString &url);
    bool GetDeclinedRegistration() const { return iData.iDeclinedRegistration; }
    void SetDeclinedRegistration(bool declined);
    uint GetEphemerisModifiedDate() const { return iData.iEphemerisModifiedDate; }
    void SaveEphemerisModifiedDate(const QDateTime &modified);

    bool isExporterEnabled(int index) const;
    void DisableExporter(int index);

    void SaveKivaloTokens(QString token, QString secret);
    void GetKivaloTokens(QString &token, QString &secret) const;
    void DisableKivalo();
    void SetKivaloAutoOpen(bool autoOpen);
    bool OpenKivaloActivityUrl() const { return iData.iIsAutoOpenKivaloEnabled; }

    QString encodeToken(const QString &text) const;
    QString decodeToken(const QString &text) const;

    bool Serialize(QByteArray &bytes) const;
    // False, with the old values kept, for a document that is not well-formed, larger than
    // 1 MiB or carrying a document type declaration.
    bool Deserialize(const QByteArray &bytes);

private:
    void logContents(const char *category) const;

    QString iMUID;
    PreferenceData iData;
};

WHARF_EXPORT bool streamPreferenceData(const PreferenceData &data, QByteArray &bytes);
WHARF_EXPORT bool populatePreferenceData(PreferenceData &data, const QByteArray &bytes);

// The same operation scrambles and unscrambles. The key is the MUID followed by the shipped
// "PreferencesTokenKey"; without a valid one the result is empty and an error is logged.
WHARF_EXPORT QString encodeToken(const QString &muid, const QString &text);
WHARF_EXPORT QString decodeToken(const QString &muid, const QString &text);
WHARF_EXPORT void encodeAllTokens(PreferenceData &data, const QString &muid);
WHARF_EXPORT void decodeAllTokens(PreferenceData &data, const QString &muid);
