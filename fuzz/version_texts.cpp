// Dotted version texts as the watch ("swVersion") and the update description give them, three
// to an input, one a line: "older than" is never true both ways or of a text and itself, and
// it carries over from a first to a second to a third.
#include "VersionChecker.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what, const QStringList &texts)
{
    std::fprintf(stderr, "%s: %s\n", what, texts.join(QStringLiteral(" | ")).toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList texts = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).split(QLatin1Char('\n'));
    while (texts.size() < 3)
        texts << QString();
    const QString &a = texts[0], &b = texts[1], &c = texts[2];
    for (const QString &x : { a, b, c })
        if (VersionChecker::isOlder(x, x))
            fail("a version older than itself", texts);
    if (VersionChecker::isOlder(a, b) && VersionChecker::isOlder(b, a))
        fail("two versions each older than the other", texts);
    if (VersionChecker::isOlder(a, b) && VersionChecker::isOlder(b, c) && !VersionChecker::isOlder(a, c))
        fail("older than a version that is older, but not older", texts);
    return 0;
}
