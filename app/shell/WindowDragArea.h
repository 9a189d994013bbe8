#pragma once

#include "hearth_export.h"

#include <QQuickItem>

// Moves its top-level window while the left mouse button is held down on it.
class HEARTH_EXPORT WindowDragArea : public QQuickItem
{
    Q_OBJECT

public:
    explicit WindowDragArea(QQuickItem *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_pressX = 0;
    int m_pressY = 0;
    bool m_dragging = false;
};
