#pragma once

#include "wharf_export.h"

#include <QObject>
#include <QString>

// The one process-wide carrier of web-service failures: a component that gives up on a request
// emits errorReport on instance() with the watch's MUID (empty for the application's own
// requests), a kind and a detail text.
class WHARF_EXPORT ErrorSignaller : public QObject
{
    Q_OBJECT

public:
    // Defined in libWharf alone, so every library reaches the same object.
    static ErrorSignaller &instance();

signals:
    void errorReport(QString aMUID, int aType, QString aDetails);

private:
    ErrorSignaller() = default;
};
