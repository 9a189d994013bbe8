/*
 * Collects the URLs that would go to the desktop in a list and swaps the process's TZ variable for
 * one scope; the destructors take the handlers out again and put the old zone back.
 */
#include "RetryTestSupport.h"

#include <QDesktopServices>
#include <cstdlib>
#include <ctime>

namespace {
const char *const kSchemes[] = { "http", "https", "file", "javascript" };
}

UrlRecorder::UrlRecorder()
{
    for (const char *scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const char *scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void UrlRecorder::open(const QUrl &url)
{
    opened.append(url.toString());
}

ZoneScope::ZoneScope(const char *zone)
{
    const char *old = std::getenv("TZ");
    m_had = old != nullptr;
    // Copied before setenv runs, which may invalidate the text getenv pointed to.
    if (m_had)
        m_old = old;
    setenv("TZ", zone, 1);
    tzset();
}

ZoneScope::~ZoneScope()
{
    if (m_had)
        setenv("TZ", m_old.constData(), 1);
    else
        unsetenv("TZ");
    tzset();
}
