/*
 * Packs a watch's preferences and device fields into a multipart form, and works out the URL
 * suffix that explains a missing MUID. create() reads the fields once, logs them and appends them
 * as form parts through makeHttpPart(). getMuidErrorQueryParam() repeats the MUID conversion that
 * create() uses, so the suffix appears exactly when the form's muid part has an empty body. No
 * state is kept between calls.
 */
#include "UploadMultiPartParams.h"

#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "QHttpMultiPartCreator.h"

#include <QNetworkRequest>
#include <QTimeZone>
#include <QVariant>

namespace {

// muidText() reads wchar_t data through a char32_t pointer. Where wchar_t is 16 bits wide the
// build stops here instead of misreading the text.
static_assert(sizeof(wchar_t) == sizeof(char32_t), "MUIDs are UCS-4 wide strings");

QString muidText(const std::wstring &muid)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(muid.data()), int(muid.size()));
}

QByteArray flag(bool on)
{
    return QByteArray::number(on ? 1 : 0);
}

} // namespace

// The name goes between the quotes unescaped, so it must not contain a quote itself; create()
// passes fixed literals.
QHttpPart UploadMultiPartParams::makeHttpPart(const QString &name, const QByteArray &body)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QVariant(QStringLiteral("form-data; name=\"%1\"").arg(name)));
    part.setBody(body);
    return part;
}

QHttpMultiPartCreator *UploadMultiPartParams::create(const QString &version, const FitnessDeviceInfo &info,
    const QByteArray &preferences, bool populateExporters)
{
    const QString muid = muidText(info.getMUID());
    const QByteArray muidBytes = muid.toLatin1();
    // The prefixed form goes to both the log and the form: version "1.2" is sent as "v1.2".
    const QString appVersion = QStringLiteral("v") + version;
    const QString productId = QString::fromStdString(info.getProductIdSwapped());
    const QString hardware = QString::fromStdString(info.getHwRevision());
    const QString software = QString::fromStdString(info.getSwVersion());

    const char *category = "UploadMultiPartParams::create";
    Logger::LogInformation(category, QStringLiteral("MUID            = ") + muid);
    Logger::LogInformation(category, QStringLiteral("Prefs file size = %1").arg(preferences.size()));
    Logger::LogInformation(category, QStringLiteral("App SW Ver      = ") + appVersion);
    Logger::LogInformation(category, QStringLiteral("App Time Zone   = ") + QString::fromLatin1(QTimeZone::systemTimeZoneId()));
    Logger::LogInformation(category, QStringLiteral("Hardware Id     = ") + hardware);
    Logger::LogInformation(category, QStringLiteral("Product Id      = ") + productId);
    Logger::LogInformation(category, QStringLiteral("Recovery        = %1").arg(info.inRecoveryMode() ? 1 : 0));
    Logger::LogInformation(category, QStringLiteral("First Use       = %1").arg(info.isFirstUse() ? 1 : 0));
    Logger::LogInformation(category, QStringLiteral("Populate Exp    = %1").arg(populateExporters ? 1 : 0));

    auto *creator = new QHttpMultiPartCreator(QHttpMultiPart::FormDataType);
    QHttpPart preferencesPart = makeHttpPart(QStringLiteral("preferencesFile"), preferences);
    // Set before the append, so that the part handed over already carries its content type.
    preferencesPart.setHeader(QNetworkRequest::ContentTypeHeader, QVariant(QStringLiteral("application/octet-stream")));
    creator->append(preferencesPart);
    creator->append(makeHttpPart(QStringLiteral("muid"), muidBytes));
    creator->append(makeHttpPart(QStringLiteral("hardwareRevision"), hardware.toLatin1()));
    creator->append(makeHttpPart(QStringLiteral("productId"), productId.toLatin1()));
    creator->append(makeHttpPart(QStringLiteral("softwareVersion"), software.toLatin1()));
    creator->append(makeHttpPart(QStringLiteral("appSoftwareVersion"), appVersion.toLatin1()));
    // The zone of the machine running the app, not one read from the watch.
    creator->append(makeHttpPart(QStringLiteral("appTimeZone"), QTimeZone::systemTimeZoneId()));
    creator->append(makeHttpPart(QStringLiteral("recovery"), flag(info.inRecoveryMode())));
    creator->append(makeHttpPart(QStringLiteral("firstUse"), flag(info.isFirstUse())));
    creator->append(makeHttpPart(QStringLiteral("populateExporters"), flag(populateExporters)));
    return creator;
}

// The suffix brings its own "?", so the address it is appended to must not have a query yet.
QString UploadMultiPartParams::getMuidErrorQueryParam(const FitnessDeviceInfo &info)
{
    const std::wstring &wide = info.getMUID();
    const QString muid = muidText(wide);
    if (!muid.toLatin1().isEmpty())
        return QString();

    QString reason;
    // The tests follow the order of conversion, so the reason names the earliest stage that came
    // out empty: an empty wide string gives "?muidError=cmuid".
    if (wide.empty())
        reason = QStringLiteral("cmuid");
    else if (muid.isEmpty())
        reason = QStringLiteral("qmuid");
    else if (muid.toLatin1().isEmpty())
        reason = QStringLiteral("latin1");
    else
        reason = QStringLiteral("array");
    return QStringLiteral("?muidError=%1").arg(reason);
}
