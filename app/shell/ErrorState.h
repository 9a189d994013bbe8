#pragma once

#include "HandlerErrors.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>
#include <QString>

class OrvaneUpdateManager;

// The state a handler enters on an error edge: the error page to show, with an optional
// detail text. While it is active the update manager does not wait for this handler's
// update check, so the other handlers still get their verdict.
class HEARTH_EXPORT ErrorState : public QState
{
    Q_OBJECT

public:
    ErrorState(HandlerErrors::Type type, const QString &id, const QSharedPointer<OrvaneUpdateManager> &updateManager,
        QState *parent = nullptr);

    HandlerErrors::Type getError() const;
    QString getErrorInfo() const;

public slots:
    // The text of a failure signal that names what went wrong (the time a busy service is
    // back): the detail of the entry that follows.
    void onFailureDetail(const QString &detail);

protected:
    void setErrorInfo(const QString &info);

    // A pending check of the handler's id is withdrawn here and given back on exit.
    void onEntry(QEvent *event) override;
    // Also clears the detail text, which a subclass sets anew on each entry.
    void onExit(QEvent *event) override;

private:
    HandlerErrors::Type m_type;
    QString m_info;
    QString m_id;
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
    bool m_checkWasPending = false;
};
