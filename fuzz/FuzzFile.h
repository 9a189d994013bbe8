#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <ftw.h>
#include <string>
#include <vector>

#include <unistd.h>

// The input as the file at `path`, replacing it; false when it cannot be written whole.
inline bool writeFuzzInput(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

// For parsers that read a file: the input as a file of this process's own in the temporary
// folder, rewritten for every input.
inline QString fuzzInputFile(const uint8_t *data, size_t size, const char *name)
{
    const QString path = QStringLiteral("/tmp/orvane-fuzz-%1-%2").arg(::getpid()).arg(QString::fromLatin1(name));
    writeFuzzInput(path, data, size);
    return path;
}

// A temporary folder for the whole run, in place of a static QTemporaryDir: that one is
// destroyed after Qt's own statics that its removal needs (a double free at the fuzzer's
// exit). This one goes at exit with plain system calls only.
class FuzzFolder
{
public:
    FuzzFolder()
    {
        char name[] = "/tmp/orvane-fuzz-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        m_path = QFile::decodeName(name);
        if (removedAtExit().empty())
            std::atexit([] {
                for (const std::string &folder : removedAtExit())
                    ::nftw(folder.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); },
                           16, FTW_DEPTH | FTW_PHYS);
            });
        removedAtExit().push_back(name);
    }

    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }
    // The subfolder `name`, made when missing and emptied of its files (hidden ones too), so
    // that each input starts from nothing.
    QString emptySubfolder(const QString &name) const
    {
        const QString folder = filePath(name);
        QDir().mkpath(folder);
        for (const QString &file : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(folder + QLatin1Char('/') + file);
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
