#pragma once

#include "errands_export.h"

#include <QByteArray>
#include <QHttpPart>
#include <QString>

class FitnessDeviceInfo;
class QHttpMultiPartCreator;

// The named form parts that every upload of a watch's preferences carries, and the query
// suffix that tells the service why the watch's MUID is missing from it.
class ERRANDS_EXPORT UploadMultiPartParams
{
public:
    UploadMultiPartParams() = delete;

    // A part with only its Content-Disposition ("form-data; name=\"<name>\"") and the body.
    static QHttpPart makeHttpPart(const QString &name, const QByteArray &body);
    // The ten parts in their fixed order; the caller owns the result.
    static QHttpMultiPartCreator *create(const QString &version, const FitnessDeviceInfo &info,
        const QByteArray &preferences, bool populateExporters);
    // Empty when the MUID gives at least one Latin-1 byte, else "?muidError=<reason>".
    static QString getMuidErrorQueryParam(const FitnessDeviceInfo &info);
};
