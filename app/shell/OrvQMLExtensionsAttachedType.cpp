/*
 * Offers QML the pixel ratio of an item's screen, text measurements in the item's font and the
 * opening of an address. The constructor reads the ratio and the font from the object it is
 * attached to; the measuring methods then work from that stored font, and the ratio follows the
 * window from screen to screen. An object that is not an item keeps the default values.
 */
#include "OrvQMLExtensionsAttachedType.h"

#include "OpenUrl.h"

#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>
#include <cmath>

OrvQMLExtensionsAttachedType::OrvQMLExtensionsAttachedType(QObject *attachee)
    // A child of its object, so it goes with it: the QML engine keeps attached objects
    // without owning them.
    : QObject(attachee)
{
    auto *item = qobject_cast<QQuickItem *>(attachee);
    if (!item)
        return;
    if (QQuickWindow *window = item->window()) {
        connect(window, &QWindow::screenChanged, this, &OrvQMLExtensionsAttachedType::onScreenChanged);
        if (QScreen *screen = window->screen())
            m_devicePixelRatio = screen->devicePixelRatio();
    }
    const QVariant font = item->property("font");
    // An item without a font property yields an invalid variant, which leaves m_font as it was.
    if (font.userType() == QMetaType::QFont)
        m_font = font.value<QFont>();
}

double OrvQMLExtensionsAttachedType::devicePixelRatio() const
{
    return m_devicePixelRatio;
}

void OrvQMLExtensionsAttachedType::onScreenChanged(QScreen *screen)
{
    // Without a screen there is no ratio to read, so the last one is kept.
    if (!screen)
        return;
    m_devicePixelRatio = screen->devicePixelRatio();
    emit devicePixelRatioChanged();
}

double OrvQMLExtensionsAttachedType::textWidth(const QString &text) const
{
    return QFontMetricsF(m_font).horizontalAdvance(text);
}

int OrvQMLExtensionsAttachedType::textLineCount(const QString &text, float width) const
{
    const QFontMetricsF metrics(m_font);
    // boundingRect() may return a rectangle taller than this one, so the 100 does not cap the line
    // count.
    const QRectF layout(0, 0, width - 1, 100);
    QRectF bounds = metrics.boundingRect(layout, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, text);
    // A word longer than the line does not wrap at word boundaries; break it anywhere.
    if (bounds.width() > width)
        bounds = metrics.boundingRect(layout, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWrapAnywhere, text);
    // Rounded to the nearest whole line: a height of 35 with lines of 18 gives 1.94 + 0.5, so 2.
    return static_cast<int>(std::floor(bounds.height() / metrics.height() + 0.5));
}

bool OrvQMLExtensionsAttachedType::openUrl(const QString &url) const
{
    return OpenUrl::open(QUrl(url));
}
