#pragma once

#include <string>

// Where the next dump goes: a folder and a file name chosen before any crash, because no
// name can be made safely inside a signal handler.
class MinidumpDescriptor
{
public:
    explicit MinidumpDescriptor(const std::string &directory);

    const std::string &directory() const { return m_directory; }
    // Full path of the next dump; empty until updatePath().
    const char *path() const { return m_path.c_str(); }
    // Picks a fresh name: a random GUID followed by ".dmp".
    void updatePath();

private:
    std::string m_directory;
    std::string m_path;
};
