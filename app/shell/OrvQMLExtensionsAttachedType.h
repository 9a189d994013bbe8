#pragma once

#include "hearth_export.h"

#include <QFont>
#include <QObject>
#include <QString>

class QScreen;

// What "OrvExtensions" gives one QML object: the pixel ratio of its window's screen and text
// measurement in the object's own font, as it was when this object was made.
class HEARTH_EXPORT OrvQMLExtensionsAttachedType : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double devicePixelRatio READ devicePixelRatio NOTIFY devicePixelRatioChanged)

public:
    explicit OrvQMLExtensionsAttachedType(QObject *attachee);

    double devicePixelRatio() const;

    Q_INVOKABLE double textWidth(const QString &text) const;
    Q_INVOKABLE int textLineCount(const QString &text, float width) const;
    // A link the user clicked, handed to the desktop as the program's own opens are: one that
    // cannot be opened is logged.
    Q_INVOKABLE bool openUrl(const QString &url) const;

public slots:
    void onScreenChanged(QScreen *screen);

signals:
    void devicePixelRatioChanged();

private:
    double m_devicePixelRatio = 1.0;
    QFont m_font;
};
