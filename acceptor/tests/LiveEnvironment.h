#pragma once

// The environment a running process holds now, read from its memory (/proc/<pid>/mem) without
// stopping it or calling into it: the array that the C library's `environ` points at. Unlike
// /proc/<pid>/environ, which keeps the block the process started with, it shows what setenv()
// made of it since.

#include <QByteArrayList>
#include <QString>

struct LiveEnvironment
{
    QByteArrayList entries; // "NAME=value", in the process's order
    // Set when the system refuses to let this process read the other's memory (no permission to
    // trace it): the check cannot run here.
    QString refusal;
    // Set when the memory was open but the environment was not found or did not read whole.
    QString error;
};

LiveEnvironment liveEnvironment(qint64 pid);
