#pragma once

#include "hearth_export.h"

#include <QJsonObject>
#include <QState>

// Base of the handler states that report progress or ask the user interface for information.
class HEARTH_EXPORT HandlerState : public QState
{
    Q_OBJECT

public:
    // `progress` is -1 (no percentage) or 0 to 100.
    explicit HandlerState(int progress, QState *parent = nullptr);

    int getProgress() const;
    // Emits progress() when the value changes, or always with `force`.
    void setProgress(int progress, bool force = false);

public slots:
    // The user interface's answer to requestInformation(); the base ignores it.
    virtual void onInformationResponse(QJsonObject response);

signals:
    void progress();
    void requestInformation(QJsonObject req);

protected:
    // Subclasses start their work in their own override, calling this one first.
    void onEntry(QEvent *event) override;

private:
    int m_progress;
};
