#pragma once

#include <QString>

namespace TestSupport {

// A folder nothing can be written into while the object lives, its modes restored after.
// Its write bits go; where the calling thread would write all the same (a root user's right
// to pass over permissions), that right is dropped from the thread for the while too. Only
// writes from the calling thread are refused so.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Whether a file could not be made in it: what a test checks before it relies on it.
    bool holds() const;

private:
    QString m_path;
    unsigned int m_mode = 0;
    bool m_droppedOverride = false;
};

} // namespace TestSupport
