#include "StateHelpers.h"

#include "ConfigService.h"
#include "ExportHelper.h"
#include "FitnessDeviceInfo.h"
#include "ISettings.h"
#include "ISettingsFactory.h"
#include "Locales.h"
#include "Logger.h"
#include "NetworkProxyFactoryOrvane.h"
#include "SessionError.h"
#include "SettingsHandler.h"
#include "SystemConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <unistd.h>

void Util::detail::logNullPointer(const QString &name, const char *message)
{
    Logger::LogError(0, name.toLatin1().constData(), QString::fromLatin1(message));
}

bool StateHelpers::logOtherSessionError(const char *category, const SessionError &error)
{
    const QString text = error.toString();
    if (error.isMinor()) {
        Logger::LogInformation(category, QStringLiteral("Ignore error: %1").arg(text));
        return false;
    }
    Logger::LogInformation(category, QStringLiteral("Session error: %1").arg(text));
    return true;
}

QSharedPointer<SettingsHandler> StateHelpers::settingsHandlerFor(const FitnessDeviceInfo &device,
    const QSharedPointer<IFilteredSessionManager> &session, QSharedPointer<ISettings> &settings)
{
    settings = QSharedPointer<ISettings>(ISettingsFactory::create(device));
    return QSharedPointer<SettingsHandler>(new SettingsHandler(settings, session), &QObject::deleteLater);
}

QSharedPointer<ConfigService> StateHelpers::startConfigService(const QSharedPointer<ProcessConfigServiceReply> &reply,
    const QString &url, const QWeakPointer<FitnessDeviceInfo const> &deviceInfo)
{
    // Without device information the fetch still runs, so the caller hears one of the five
    // outcomes instead of waiting for ever.
    QSharedPointer<FitnessDeviceInfo const> device = deviceInfo.toStrongRef();
    if (!Util::assertNotNull(QStringLiteral("getConfigService"), deviceInfo))
        device.reset(new FitnessDeviceInfo);
    const ConfigService::Params params(SystemConfig::ApplicationVersion(), *device, Locales::instance().getLocale(),
        ConfigService::getEphemerisDays());
    QSharedPointer<ConfigService> service(
        new ConfigService(params, new NetworkProxyFactoryOrvane()), &QObject::deleteLater);
    if (reply) {
        QObject::connect(service.data(), &ConfigService::configServiceReply, reply.data(),
            &ProcessConfigServiceReply::onConfigServiceReply);
    }
    service->getConfiguration(url);
    return service;
}

QString StateHelpers::settingsNotSynced(const ISettings *settings)
{
    if (settings && !settings->isWritable())
        return QStringLiteral("your watch keeps its settings in a form this application cannot read, so they "
                              "were left as they are");
    return QStringLiteral("your watch did not take the changed settings");
}

QString StateHelpers::settingsProblemToShow(
    const QSharedPointer<QStringList> &shown, const ISettings *settings, const char *category)
{
    const QString problem = settingsNotSynced(settings);
    if (shown && shown->contains(problem)) {
        Logger::LogInformation(category, QStringLiteral("Shown before in this visit => go on"));
        return QString();
    }
    if (shown)
        shown->append(problem);
    return problem;
}

StateHelpers::NotWritten StateHelpers::whyNotWrittenOf(const QString &folder, qint64 size, const QString &fileName)
{
    // Less than this free beside a failed write: the disk is as good as full.
    constexpr qint64 kFullMargin = 1024 * 1024;
    QString level = QDir::cleanPath(folder);
    QFileInfo info(level);
    while (!info.exists()) {
        const QString up = info.path();
        if (up == level)
            break;
        level = up;
        info = QFileInfo(level);
    }
    const QString shown = QDir::toNativeSeparators(level);
    if (info.exists() && !info.isDir())
        return { NotWritten::FileInTheWay, QStringLiteral("a file stands where the folder %1 should be").arg(shown) };
    // The folders still to be made and the file: each name within what the disk allows.
    const QString target = QDir::cleanPath(fileName.isEmpty() ? folder : folder + QLatin1Char('/') + fileName);
    const long nameMax = ::pathconf(QFile::encodeName(level).constData(), _PC_NAME_MAX);
    if (nameMax > 0 && target.size() > level.size()) {
        // The folder right below the export folder is named after the device.
        const QString exports = QDir::cleanPath(ExportHelper::getBaseDir());
        QString path = level;
        for (const QString &name : target.mid(level.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const bool deviceFolder = path == exports;
            path += QLatin1Char('/') + name;
            if (QFile::encodeName(name).size() <= nameMax)
                continue;
            if (deviceFolder && path != target)
                return { NotWritten::DeviceNameTooLong,
                    QStringLiteral("your device's name is too long to name its folder on the disk that holds %1").arg(shown) };
            return { NotWritten::NameTooLong,
                QStringLiteral("their file names are longer than the disk that holds %1 allows").arg(shown) };
        }
    }
    const NotWritten refused { NotWritten::Refused, QStringLiteral("the folder %1 cannot be written to").arg(shown) };
    const QStorageInfo storage(level);
    if (storage.isValid() && storage.isReadOnly())
        return refused;
    if (storage.isValid() && storage.bytesAvailable() < size + kFullMargin)
        return { NotWritten::Full, QStringLiteral("the disk that holds %1 is full").arg(shown) };
    QTemporaryFile probe(level + QStringLiteral("/.probe-XXXXXX"));
    if (!probe.open())
        return refused;
    return { NotWritten::Unknown,
        QStringLiteral("the folder %1 could not be written to").arg(QDir::toNativeSeparators(folder)) };
}

QString StateHelpers::whyNotWritten(const QString &folder, qint64 size, const QString &fileName)
{
    return whyNotWrittenOf(folder, size, fileName).reason;
}

QString StateHelpers::whyNotKept(const QString &path, qint64 size, bool namesTaken)
{
    const QFileInfo file(path);
    const NotWritten why = namesTaken
        ? NotWritten { NotWritten::NamesTaken,
              QStringLiteral("the folder %1 already holds as many activities of that type and start time as it can")
                  .arg(QDir::toNativeSeparators(file.path())) }
        : whyNotWrittenOf(file.path(), size, file.fileName());
    // What lets Settings' Try again keep them; a name the disk cannot take never will be.
    switch (why.cause) {
    case NotWritten::Full:
        return why.reason + QStringLiteral("; make room on it, then Try again in Settings keeps them");
    case NotWritten::Refused:
        return why.reason + QStringLiteral("; once it can be, Try again in Settings keeps them");
    case NotWritten::FileInTheWay:
        return why.reason + QStringLiteral("; once that file is moved away, Try again in Settings keeps them");
    case NotWritten::NamesTaken:
        return why.reason + QStringLiteral("; once some of them are moved away, Try again in Settings keeps them");
    case NotWritten::DeviceNameTooLong:
        return why.reason + QStringLiteral("; give it a shorter name in Settings, then Try again there keeps them");
    case NotWritten::NameTooLong:
        return why.reason + QStringLiteral(", so they stay on Marlek Sports only");
    case NotWritten::Unknown:
        break;
    }
    return why.reason + QStringLiteral("; Try again in Settings tries once more");
}
