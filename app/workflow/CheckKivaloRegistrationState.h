#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>

class WatchData;

// Tells from the watch's preferences whether the watch is registered with the account
// service, was declined by the user, or is not registered; decides once per entry.
class HEARTH_EXPORT CheckKivaloRegistrationState : public QState
{
    Q_OBJECT

public:
    explicit CheckKivaloRegistrationState(const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~CheckKivaloRegistrationState() override;

signals:
    void NotRegistered();
    void Registered();
    void DeclinedRegistration();

protected:
    void onEntry(QEvent *event) override;

private:
    QSharedPointer<WatchData> m_watchData;
};
