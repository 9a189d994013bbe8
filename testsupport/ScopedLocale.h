#pragma once

#include <QLocale>

namespace TestSupport {

// Makes a locale the default for one test and restores the previous one after it: the pages
// write numbers in the default locale, and the machine's own may write "2,6" for "2.6".
class ScopedLocale
{
public:
    explicit ScopedLocale(const QLocale &locale = QLocale(QLocale::English, QLocale::UnitedKingdom))
    {
        QLocale::setDefault(locale);
    }
    ~ScopedLocale() { QLocale::setDefault(mOld); }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

private:
    QLocale mOld;
};

} // namespace TestSupport
