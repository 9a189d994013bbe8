#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// A broken promise: names it, with the input or record concerned, and aborts so that the
// fuzzer keeps the input.
[[noreturn]] inline void fuzzFail(const char *what, const QByteArray &detail = QByteArray())
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.constData());
    std::abort();
}
