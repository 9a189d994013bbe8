#include "ExceptionHandler_p.h"
#include "MinidumpWriter_p.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t AltStackSize = 64 * 1024;

std::atomic<ExceptionHandler *> s_current { nullptr };

// 0 idle, 1 a thread is writing a dump, 2 done: a second crashing thread waits for the first.
std::atomic<int> s_state { 0 };

pid_t currentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

} // namespace

const int ExceptionHandler::Signals[SignalCount] = { SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP };

ExceptionHandler::ExceptionHandler(
    const MinidumpDescriptor &descriptor, FilterCallback filter, MinidumpCallback callback, void *context)
    : m_descriptor(descriptor)
    , m_filter(filter)
    , m_callback(callback)
    , m_context(context)
{
    m_descriptor.updatePath();
    MinidumpWriter::prepare();
    install();
}

ExceptionHandler::~ExceptionHandler()
{
    if (m_installed)
        restorePrevious();
    if (m_altStack)
        ::sigaltstack(&m_previousAltStack, nullptr);
}

void ExceptionHandler::install()
{
    // The signal may come from a thread that ran out of stack; the handler needs its own.
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0
        && ((current.ss_flags & SS_DISABLE) || current.ss_size < AltStackSize)) {
        m_altStack.reset(new char[AltStackSize]);
        stack_t ours {};
        ours.ss_sp = m_altStack.get();
        ours.ss_size = AltStackSize;
        if (::sigaltstack(&ours, &m_previousAltStack) != 0)
            m_altStack.reset();
    }

    struct sigaction action
    {
    };
    action.sa_sigaction = &ExceptionHandler::onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : Signals)
        sigaddset(&action.sa_mask, signal);

    m_outer = s_current.exchange(this);
    for (int i = 0; i < SignalCount; ++i)
        ::sigaction(Signals[i], &action, &m_previous[i]);
    m_installed = 1;
}

// Async-signal-safe: also runs inside the handler.
void ExceptionHandler::restorePrevious()
{
    for (int i = 0; i < SignalCount; ++i)
        ::sigaction(Signals[i], &m_previous[i], nullptr);
    s_current.store(m_outer);
    m_installed = 0;
}

void ExceptionHandler::writeDump(int signal, const siginfo_t *info, const void *ucontext)
{
    if (m_filter && !m_filter(m_context))
        return;
    const bool written
        = MinidumpWriter::write(m_descriptor.path(), signal, info, ucontext, currentThreadId());
    if (m_callback)
        m_callback(m_descriptor, m_context, written);
}

void ExceptionHandler::onSignal(int signal, siginfo_t *info, void *ucontext)
{
    const int savedErrno = errno;
    int idle = 0;
    if (!s_state.compare_exchange_strong(idle, 1)) {
        for (int i = 0; i < 500 && s_state.load() == 1; ++i) {
            const timespec pause { 0, 10 * 1000 * 1000 };
            ::nanosleep(&pause, nullptr);
        }
    } else if (ExceptionHandler *handler = s_current.load()) {
        // Put the previous handlers back first, so that a fault while writing ends the process.
        handler->restorePrevious();
        handler->writeDump(signal, info, ucontext);
        s_state.store(2);
    }

    // A fault repeats by itself when the handler returns; a sent signal (and a trap, which
    // does not repeat) has to be raised again to reach the previous handler.
    if (info->si_code <= 0 || signal == SIGABRT || signal == SIGTRAP)
        ::syscall(SYS_tgkill, ::getpid(), currentThreadId(), signal);
    errno = savedErrno;
}
