#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Where a target's files go: /dev/shm when there is one, the temporary folder otherwise. The
// code under test flushes what it writes (fsync of files and folders) and a target writes
// files for every input; on a disk that would cost milliseconds an input, in memory nothing.
inline const QByteArray &fuzzScratchRoot()
{
    static const QByteArray root = [] {
        struct stat shm {};
        if (::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK | X_OK) == 0)
            return QByteArray("/dev/shm");
        return QFile::encodeName(QDir::tempPath());
    }();
    return root;
}

// The input as the file at `path`, replacing it; false when it cannot be written whole.
inline bool writeFuzzInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// A temporary folder for the whole run, in place of a static QTemporaryDir: that one is
// destroyed after Qt's own statics that its removal needs (a double free at the fuzzer's
// exit). This one goes at exit with plain system calls only.
class FuzzFolder
{
public:
    FuzzFolder()
    {
        QByteArray name = fuzzScratchRoot() + "/orvane-fuzz-XXXXXX";
        if (!::mkdtemp(name.data()))
            std::abort();
        m_path = QFile::decodeName(name);
        if (removedAtExit().empty())
            std::atexit([] {
                for (const std::string &folder : removedAtExit())
                    ::nftw(folder.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); },
                           16, FTW_DEPTH | FTW_PHYS);
            });
        removedAtExit().push_back(name.toStdString());
    }

    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }
    // The subfolder `name`, made when missing and emptied of its files but `kept` (hidden ones
    // too, and those whose names are no UTF-8, which QDir cannot name), so that each input
    // starts from nothing.
    QString emptySubfolder(const QString &name, const std::vector<std::string> &kept = {}) const
    {
        const QString folder = filePath(name);
        QDir().mkpath(folder);
        if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
            while (const struct dirent *entry = ::readdir(dir)) {
                struct stat info {};
                if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)
                    || std::find(kept.begin(), kept.end(), entry->d_name) != kept.end())
                    continue;
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
            }
            ::closedir(dir);
        }
        return folder;
    }

private:
    // Never destroyed, so that the exit handler finds it whatever the order of destruction.
    static std::vector<std::string> &removedAtExit()
    {
        static auto *folders = new std::vector<std::string>;
        return *folders;
    }

    QString m_path;
};

// For parsers that read a file: the input as the file `name` in a folder of this process's own,
// rewritten for every input.
inline QString fuzzInputFile(const uint8_t *data, size_t size, const char *name)
{
    static const FuzzFolder folder;
    const QString path = folder.filePath(QString::fromLatin1(name));
    writeFuzzInput(path, data, size);
    return path;
}
