#pragma once

#include "Locales.h"
#include "TempDir.h"

#include <QString>

namespace TestLocales {

// The locale list holds British English, chosen, and the entries of `more` (JSON objects, each
// led by a comma), as the pages read it.
inline void chooseEnglish(const char *more = "")
{
    TestSupport::TempDir localesDir;
    const QString path = localesDir.write("Locales.json",
        QStringLiteral(R"({"locales": [{"locale": "en_GB", "country": "United Kingdom", "language": "English", "deviceValue": "1"}%1]})")
            .arg(QString::fromUtf8(more))
            .toUtf8());
    Locales::instance().init(QStringLiteral("en_GB"), path);
}

} // namespace TestLocales
