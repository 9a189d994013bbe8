#include "RestingText.h"

namespace RestingText {

namespace {

using S = WatchStatus;

// Whether a fact means the visit did not do all it set out to do.
enum class Kind { Undone, Told };

// Activities waiting in the store are no outcome of this visit alone: the status counts them.
constexpr int kWaiting = -1;

constexpr int kNoFact = -2;

// One fact the resting page tells, in reading order; a row of two facts tells both in one
// sentence, and their own rows are passed by. A fact whose sentence names a detail (the first
// fact's) has a form without one, for a visit that had none to give.
struct Row
{
    int fact; // a WatchStatus::Outcome, or kWaiting
    const char *sentence;
    const char *detailSentence;
    Kind kind;
    int alsoFact = kNoFact;
    // The same two of one activity, for a fact that counts them.
    const char *oneSentence = nullptr;
    const char *oneDetailSentence = nullptr;
};

const Row kRows[] = {
    { S::NOT_SYNCED, "ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_NOR_UPDATED_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_NOR_UPDATED_UNTIL_TEXT", Kind::Undone, S::SOFTWARE_NOT_UPDATED },
    { S::NOT_SYNCED, "ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_TEXT", "ORVANE_WATCHWINDOW_RESTING_NOT_SYNCED_UNTIL_TEXT",
        Kind::Undone },
    { S::RESET_SOFTWARE_NOT_LOADED, "ORVANE_WATCHWINDOW_RESTING_RESET_SOFTWARE_NOT_LOADED_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_RESET_SOFTWARE_NOT_LOADED_UNTIL_TEXT", Kind::Undone },
    { S::SOFTWARE_NOT_UPDATED, "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_UPDATED_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_UPDATED_UNTIL_TEXT", Kind::Undone },
    { S::SOFTWARE_UPDATE_FAILED, "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_UPDATE_FAILED_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_UPDATE_FAILED_BECAUSE_TEXT", Kind::Undone },
    { S::SOFTWARE_OFFERED_AFTER_BUSY, "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_OFFERED_AFTER_BUSY_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_OFFERED_AFTER_BUSY_UNTIL_TEXT", Kind::Undone },
    { S::SOFTWARE_NOT_CHECKED, "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_CHECKED_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_SOFTWARE_NOT_CHECKED_UNTIL_TEXT", Kind::Undone },
    { S::GPS_NOT_UPDATED, "ORVANE_WATCHWINDOW_RESTING_GPS_NOT_UPDATED_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_GPS_NOT_UPDATED_UNTIL_TEXT", Kind::Undone },
    { S::NOT_KEPT, "ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_TEXT", "ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_TEXT",
        Kind::Undone, kNoFact, "ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_ONE_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_NOT_KEPT_ONE_TEXT" },
    { S::SENT_NOT_KEPT, "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_PLAIN_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_TEXT", Kind::Undone, kNoFact,
        "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_PLAIN_ONE_TEXT", "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_ONE_TEXT" },
    { S::SENT_KEPT_THERE_ONLY, "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_TEXT", Kind::Undone, kNoFact,
        "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_ONE_TEXT", "ORVANE_WATCHWINDOW_RESTING_SENT_NOT_KEPT_ONE_TEXT" },
    { S::KEPT_WITHOUT_EXPORT, "ORVANE_WATCHWINDOW_RESTING_KEPT_WITHOUT_EXPORT_TEXT",
        "ORVANE_WATCHWINDOW_RESTING_KEPT_WITHOUT_EXPORT_TEXT", Kind::Undone, kNoFact,
        "ORVANE_WATCHWINDOW_RESTING_KEPT_WITHOUT_EXPORT_ONE_TEXT", "ORVANE_WATCHWINDOW_RESTING_KEPT_WITHOUT_EXPORT_ONE_TEXT" },
    { kWaiting, "ORVANE_WATCHWINDOW_RESTING_WAITING_TEXT", nullptr, Kind::Undone, kNoFact,
        "ORVANE_WATCHWINDOW_RESTING_WAITING_ONE_TEXT" },
    { S::GOLF_MAPS_UP_TO_DATE, "ORVANE_WATCHWINDOW_RESTING_GOLF_MAPS_UP_TO_DATE_TEXT", nullptr, Kind::Told },
    { S::GOLF_MAPS_UPDATED, "ORVANE_WATCHWINDOW_RESTING_GOLF_MAPS_UPDATED_TEXT", nullptr, Kind::Told },
};

// The sentences around the facts: for CHARGING, then for CHARGED. The page table's own text
// says all is done when there is nothing else to tell.
const char *const kNothingToTell[] = { "ORVANE_WATCHWINDOW_CHARGING_D", "ORVANE_WATCHWINDOW_CHARGED_D" };
const char *const kAllDone[] = { "ORVANE_WATCHWINDOW_CHARGING_DONE_TEXT", "ORVANE_WATCHWINDOW_CHARGED_DONE_TEXT" };
const char *const kSomethingUndone[] = { nullptr, "ORVANE_WATCHWINDOW_CHARGED_LEAD_TEXT" };
const char *const kHowToLeave[] = { "ORVANE_WATCHWINDOW_CHARGING_REST_TEXT", "ORVANE_WATCHWINDOW_CHARGED_REST_TEXT" };

bool holds(const WatchStatus &status, int fact)
{
    if (fact == kWaiting)
        return status.getWaitingUploads() > 0;
    return status.hasOutcome(S::Outcome(fact));
}

// Of one activity: the fact's count says so.
bool ofOne(const WatchStatus &status, int fact)
{
    return (fact == kWaiting ? status.getWaitingUploads() : status.getOutcomeCount(S::Outcome(fact))) == 1;
}

} // namespace

QVector<Sentence> sentences(const WatchStatus &status)
{
    const int charged = status.getState() == S::CHARGED ? 1 : 0;
    QVector<Sentence> facts;
    QVector<int> told;
    bool undone = false;
    for (const Row &row : kRows) {
        if (!holds(status, row.fact) || told.contains(row.fact)
            || (row.alsoFact != kNoFact && !holds(status, row.alsoFact)))
            continue;
        told << row.fact << row.alsoFact;
        const QString detail = row.fact == kWaiting ? QString() : status.getOutcomeDetail(S::Outcome(row.fact));
        const bool one = row.oneSentence && ofOne(status, row.fact);
        if (row.detailSentence && !detail.isEmpty())
            facts.append({ QString::fromLatin1(one ? row.oneDetailSentence : row.detailSentence), detail });
        else
            facts.append({ QString::fromLatin1(one ? row.oneSentence : row.sentence), QString() });
        undone = undone || row.kind == Kind::Undone;
    }
    if (facts.isEmpty())
        return { { QString::fromLatin1(kNothingToTell[charged]), QString() } };

    QVector<Sentence> page;
    if (const char *lead = undone ? kSomethingUndone[charged] : kAllDone[charged])
        page.append({ QString::fromLatin1(lead), QString() });
    page += facts;
    page.append({ QString::fromLatin1(kHowToLeave[charged]), QString() });
    return page;
}

QStringList ids()
{
    QStringList all;
    const auto add = [&all](const char *id) {
        if (id && !all.contains(QLatin1String(id)))
            all.append(QString::fromLatin1(id));
    };
    for (int charged = 0; charged < 2; ++charged) {
        for (const char *id : { kNothingToTell[charged], kAllDone[charged], kSomethingUndone[charged], kHowToLeave[charged] })
            add(id);
    }
    for (const Row &row : kRows) {
        add(row.sentence);
        add(row.detailSentence);
        add(row.oneSentence);
        add(row.oneDetailSentence);
    }
    return all;
}

} // namespace RestingText
