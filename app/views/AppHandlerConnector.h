#pragma once

#include "HandlerConnector.h"
#include "hearth_export.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>

class AppHandler;

// The connector of the application handler: its tags on the splash window and the window's
// commands as the handler's signals.
class HEARTH_EXPORT AppHandlerConnector : public HandlerConnector
{
    Q_OBJECT

public:
    using Signal = void (AppHandler::*)();

    AppHandlerConnector(AppHandler *handler, const QString &id, const QSharedPointer<SettingsController> &settingsController);
    ~AppHandlerConnector() override;

    void setConfigInfo(const QString &configUrl, const QMap<QString, QString> &supportLinks);
    // The address alone, before any configuration: the support links stay unknown.
    void setConfigUrl(const QString &configUrl);
    // How many crash reports the crash-report pages speak of, and how many the send delivered.
    void setCrashReports(int kept, int sent);

    const QMap<WatchStatus::Command, Signal> &getCommands() const { return m_commands; }

public slots:
    void onUIAction(WatchStatus::Command command);

private:
    AppHandler *m_handler;
    QMap<WatchStatus::Command, Signal> m_commands;
};
