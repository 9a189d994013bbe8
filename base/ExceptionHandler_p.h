#pragma once

#include "MinidumpDescriptor_p.h"

#include <csignal>
#include <memory>

// In-process crash handler: catches the fatal signals on an alternate stack, writes a minidump
// to the descriptor's prepared path, puts the previous handlers back and lets the signal end
// the process as it would have without us. Handlers nest: the newest one is asked first.
class ExceptionHandler
{
public:
    // Asked in signal context: false means no dump.
    using FilterCallback = bool (*)(void *context);
    // Told in signal context whether the dump was written; the result is passed on unchanged.
    using MinidumpCallback = bool (*)(const MinidumpDescriptor &descriptor, void *context, bool succeeded);

    ExceptionHandler(const MinidumpDescriptor &descriptor, FilterCallback filter, MinidumpCallback callback,
        void *context);
    ~ExceptionHandler();

    ExceptionHandler(const ExceptionHandler &) = delete;
    ExceptionHandler &operator=(const ExceptionHandler &) = delete;

private:
    static constexpr int SignalCount = 6;
    static const int Signals[SignalCount];

    static void onSignal(int signal, siginfo_t *info, void *ucontext);
    void writeDump(int signal, const siginfo_t *info, const void *ucontext);
    void install();
    void restorePrevious();

    MinidumpDescriptor m_descriptor;
    FilterCallback m_filter;
    MinidumpCallback m_callback;
    void *m_context;
    struct sigaction m_previous[SignalCount];
    ExceptionHandler *m_outer = nullptr;
    volatile sig_atomic_t m_installed = 0;
    std::unique_ptr<char[]> m_altStack;
    stack_t m_previousAltStack {};
};
