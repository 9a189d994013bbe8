#pragma once

#include "errands_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The web service's description of the latest firmware of a watch model, as read from its XML.
// Every element is looked for below the document element at any depth, by its exact tag name;
// an element's text is all the character data inside it, nested elements included.
class ERRANDS_EXPORT FirmwareDescription
{
public:
    // Reads `xml` in one pass without namespace processing. False, with the parser's message in
    // `error`, when the document is not well-formed; `out` then holds what came before the fault.
    static bool read(const QByteArray& xml, FirmwareDescription* out, QString* error);

    // The folder that the description's relative paths are taken against: the URL up to and
    // including the last "/" of its path. A URL without a path is a folder of its own, with "/"
    // added; its query and fragment never count.
    static QString folderOf(const QString& serviceUrl);

    // Major.Minor.Build; a missing part is empty text.
    QString latestVersion() const;
    // Three groups of decimal digits joined by ".".
    static bool isWellFormedVersion(const QString& version);

    // Texts of the first `Major`, `Minor` and `Build`.
    QString major;
    QString minor;
    QString build;
    bool hasCritical = false;
    // Text of the first `isCritical`.
    QString critical;
    bool hasBle = false;
    // Attributes "version" and "URL" of the first `BLE`; null when absent.
    QString bleVersion;
    QString bleUrl;
    // Texts of every `URL`, in document order.
    QStringList urls;
};
