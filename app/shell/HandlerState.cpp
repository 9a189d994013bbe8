/*
 * Keeps a handler state's progress value and announces its changes.
 */
#include "HandlerState.h"

HandlerState::HandlerState(int progress, QState *parent)
    : QState(parent)
    , m_progress(progress)
{ }

int HandlerState::getProgress() const
{
    return m_progress;
}

void HandlerState::setProgress(int progress, bool force)
{
    if (progress == m_progress && !force)
        return;
    // Stored before the signal, so a slot that calls getProgress() reads the new value.
    m_progress = progress;
    emit this->progress();
}

void HandlerState::onInformationResponse(QJsonObject)
{ }

void HandlerState::onEntry(QEvent *event)
{
    QState::onEntry(event);
}
