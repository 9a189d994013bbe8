#pragma once

// One queued watch operation of a session; it owns copies of its arguments.
class ISessionTask
{
public:
    virtual ~ISessionTask() = default;
    // Smaller runs earlier.
    virtual int GetPriority() const = 0;
    virtual void Execute() = 0;
};
