#pragma once

#include "courier_export.h"

#include <QByteArray>
#include <QString>

// The name that all files of one export share, a path without extension: the activity's copy
// <stem>.mkbin, its file exports <stem>.<format> and its links <stem>_<name>.url. Exports of
// one base name (one activity type and start second) get one each, so that no export takes
// the place of another's files; the same activity again gets the name its copy already has,
// and so does a try of it that left only a part of its copy or empty files there.
// Held against the other exports of this process, which all run on the main thread, from the
// claim until destroyed, so that one still downloading keeps its name.
class COURIER_EXPORT ExportStem
{
public:
    ExportStem() = default;
    ~ExportStem();
    ExportStem(const ExportStem &) = delete;
    ExportStem &operator=(const ExportStem &) = delete;

    // The first of `base`, "`base` (2)", "`base` (3)" … that no file of the folder belongs to
    // and no other export holds; with `copy`, also the one whose .mkbin holds these bytes
    // already, or the first whose files are what a failed try of them leaves (a .mkbin that
    // holds their beginning, files of no bytes), which are then replaced or removed. The copy
    // is written there (RawCopy::write) unless it is there. False, with nothing held, when the
    // copy could not be written (`error` set) or no name was left (namesTaken()).
    bool claim(const QString &base, const QByteArray *copy = nullptr, int *error = nullptr);
    // Empty until claimed.
    const QString &stem() const { return mStem; }
    // The last claim failed because every numbered name belongs to other files.
    bool namesTaken() const { return mNamesTaken; }
    // The stem whose copy the last claim could not write; empty when it wrote one or none was
    // tried.
    const QString &failedStem() const { return mFailedStem; }

private:
    void hold(const QString &stem);
    void release();

    QString mStem;
    bool mNamesTaken = false;
    QString mFailedStem;
};
