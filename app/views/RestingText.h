#pragma once

#include "WatchStatus.h"
#include "hearth_export.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What a resting page (CHARGING, CHARGED) says, decided here alone: "All done" only when the
// visit did what it set out to do; otherwise a sentence of its own for each thing it left
// undone, with what the user can do, then any other thing worth telling, then how the device
// may be left.
namespace RestingText {

// One sentence of the page: its text id and the value of its "%1" (empty: none).
struct Sentence
{
    QString id;
    QString parameter;

    bool operator==(const Sentence &other) const { return id == other.id && parameter == other.parameter; }
};

// The page's sentences for the status as it is now, in reading order; one only (the page
// table's own text) when there is nothing to tell.
HEARTH_EXPORT QVector<Sentence> sentences(const WatchStatus &status);
// Every id a resting page may read.
HEARTH_EXPORT QStringList ids();

} // namespace RestingText
