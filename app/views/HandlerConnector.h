#pragma once

#include "HandlerErrors.h"
#include "WatchStatus.h"
#include "hearth_export.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class QAbstractState;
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

    // One row of a derived connector's tag table as its source writes it.
    struct TagRow
    {
        int tag;
        WatchStatus::State state;
        int from;
        int to;
    };

    // One row of a derived connector's command table: a window command and the handler
    // signal it raises.
    template <typename Handler>
    struct CommandRow
    {
        WatchStatus::Command command;
        void (Handler::*signal)();
    };

    template <typename Handler>
    using CommandMap = QMap<WatchStatus::Command, void (Handler::*)()>;

    HandlerConnector(const QString &id, const QSharedPointer<SettingsController> &settingsController);
    ~HandlerConnector() override;

    QSharedPointer<WatchStatus> getStatus() const;
    const QMap<int, StateMapping> &getStateMappings() const { return m_stateMappings; }

    bool validState(int tag) const;
    double calculateProgress(int tag, int percent) const;

    void setState(int tag, int percent);
    // Shows a handler's entered state: an error state's error first, then the tag's display
    // state at the state's progress. Returns that progress; errorText gets the error as the
    // handler logs it, or stays empty.
    int showEnteredState(int tag, const QAbstractState *state, QString &errorText);
    // A failure one of the handler's requests reported while the current state runs: an error
    // state entered from it is decided on by its kind and, without a detail of its own, shows
    // its words. Each state entered forgets it.
    void noteFailure(const RequestFailure &failure);
    // How many things the failure is of (0: not known), kept and forgotten as its detail is.
    void noteFailedCount(int count);
    void setProgress(int tag, int percent);
    void setProgressRange(int tag, int from, int to);
    void setError(HandlerErrors::Type type, const QString &detail, int count = 0);
    void setErrorInfoURL(const QString &url);
    void setServerFlags(const QString &environment, const QString &program, const QString &envValue);

protected:
    template <size_t N>
    void addStateMappings(const TagRow (&rows)[N])
    {
        for (const TagRow &row : rows)
            m_stateMappings.insert(row.tag, StateMapping(row.state, row.from, row.to));
    }

    template <typename Handler, size_t N>
    static void addCommands(CommandMap<Handler> &commands, const CommandRow<Handler> (&rows)[N])
    {
        for (const CommandRow<Handler> &row : rows)
            commands.insert(row.command, row.signal);
    }

    // Raises the handler signal the command maps to; an unmapped command is logged under
    // the caller's category and raises nothing.
    template <typename Handler>
    static void raiseCommand(
        Handler *handler, const CommandMap<Handler> &commands, WatchStatus::Command command, const char *category)
    {
        const auto found = commands.constFind(command);
        if (found == commands.constEnd()) {
            logUnmappedCommand(category, command);
            return;
        }
        emit(handler->*found.value())();
    }

    QMap<int, StateMapping> m_stateMappings;
    QSharedPointer<WatchStatus> m_status;
    QSharedPointer<SettingsController> m_settingsController;
    RequestFailure m_failure;
    int m_failedCount = 0;

private:
    static void logUnmappedCommand(const char *category, WatchStatus::Command command);
    int progressOf(int tag, int percent) const;
};
