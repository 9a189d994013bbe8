/*
 * Hands the signal handler a filter that reads one process-wide flag, so setEnabled() takes effect
 * at the next crash without reinstalling anything.
 */
#include "BreakpadHandler_p.h"

#include <atomic>

namespace {
// Read in signal context, hence lock-free.
std::atomic<bool> s_enabled { true };
static_assert(std::atomic<bool>::is_always_lock_free, "the crash flag is read inside a signal handler");
} // namespace

BreakpadHandler::Impl::Impl(const Config &config)
    : m_dumpDirectory(config.dumpDirectory)
    , m_descriptor(m_dumpDirectory)
    , m_handler(m_descriptor, &Impl::filterCallback, &Impl::minidumpCallback, nullptr)
{ }

bool BreakpadHandler::Impl::filterCallback(void *)
{
    return s_enabled.load();
}

// Passes on whether the write succeeded and does nothing more, since this runs in signal context.
bool BreakpadHandler::Impl::minidumpCallback(const MinidumpDescriptor &, void *, bool succeeded)
{
    return succeeded;
}

BreakpadHandler::BreakpadHandler(const Config &config)
    : m_impl(std::make_unique<Impl>(config))
{ }

BreakpadHandler::~BreakpadHandler() = default;

void BreakpadHandler::setEnabled(bool on)
{
    s_enabled.store(on);
}
