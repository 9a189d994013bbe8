#pragma once

#include "HandlerErrors.h"
#include "WatchStatus.h"
#include "hearth_export.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class SettingsController;

// The common half of a handler's connector: owns the handler's WatchStatus and maps each
// state tag to a display state and a stretch of the whole progress road.
class HEARTH_EXPORT HandlerConnector : public QObject
{
    Q_OBJECT

public:
    // One tag's display state and the progress it shows at 0 and at 100 percent; -1, -1
    // marks an indeterminate progress.
    struct StateMapping
    {
        StateMapping() = default;
        StateMapping(WatchStatus::State aState, int aFrom, int aTo)
            : state(aState)
            , from(aFrom)
            , to(aTo)
        { }

        int state = WatchStatus::NOT_CONNECTED;
        int from = 0;
        int to = 0;
    };

    HandlerConnector(const QString &id, const QSharedPointer<SettingsController> &settingsController);
    ~HandlerConnector() override;

    QSharedPointer<WatchStatus> getStatus() const;
    const QMap<int, StateMapping> &getStateMappings() const { return m_stateMappings; }

    bool validState(int tag) const;
    double calculateProgress(int tag, int percent) const;

    void setState(int tag, int percent);
    void setProgress(int tag, int percent);
    void setProgressRange(int tag, int from, int to);
    void setError(HandlerErrors::Type type, const QString &detail);
    void setErrorInfoURL(const QString &url);
    void setServerFlags(const QString &environment, const QString &program, const QString &envValue);

protected:
    QMap<int, StateMapping> m_stateMappings;
    QSharedPointer<WatchStatus> m_status;
    QSharedPointer<SettingsController> m_settingsController;

private:
    int progressOf(int tag, int percent) const;
};
