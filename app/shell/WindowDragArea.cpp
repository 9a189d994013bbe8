#include "WindowDragArea.h"

#include <QMouseEvent>
#include <QQuickWindow>

WindowDragArea::WindowDragArea(QQuickItem *parent)
    : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    m_pressX = qRound(event->localPos().x());
    m_pressY = qRound(event->localPos().y());
    m_dragging = true;
    // Accepted, so the moves and the release come here too.
    event->accept();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    QQuickWindow *const win = window();
    if (!m_dragging || !win)
        return;
    // The item moves with the window, so the press point stays the reference throughout.
    const int dx = qRound(event->localPos().x()) - m_pressX;
    const int dy = qRound(event->localPos().y()) - m_pressY;
    win->setX(win->geometry().x() + dx);
    win->setY(win->geometry().y() + dy);
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
}
