// A watch's preferences document: read into a record or refused with the old values kept;
// a record read is the same after a write and a read, and so are account tokens saved into
// it, whatever characters their scrambled form holds.
#include "FuzzCheck.h"
#include "FuzzSettings.h"
#include "Preferences.h"

#include <QCoreApplication>

namespace {

const QString kMuid = QStringLiteral("0123456789ABCDEF");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    fuzzUserData("[App]\nPreferencesTokenKey=R4T8M2W6Q1Z5\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    // Tokens of any ASCII text, printable or not: their scrambled form holds control
    // characters, NUL included, and blanks at either end.
    QString token, secret;
    for (int i = 0; i < input.size() && i < 96; ++i)
        (i % 2 ? secret : token) += QChar(ushort(input[i] & 0x7f));
    Preferences account(kMuid);
    account.SaveKivaloTokens(token, secret);
    QByteArray stored;
    if (!account.Serialize(stored))
        fuzzFail("tokens were not written", stored);
    Preferences back(kMuid);
    QString tokenBack, secretBack;
    if (!back.Deserialize(stored))
        fuzzFail("a document with tokens did not read", stored);
    back.GetKivaloTokens(tokenBack, secretBack);
    if (tokenBack != token || secretBack != secret || back != account)
        fuzzFail("tokens changed through a write and a read", stored);

    Preferences preferences(kMuid);
    preferences.SetWatchName(QStringLiteral("old"));
    const Preferences old(preferences);
    PreferenceData read;
    const bool isRecord = populatePreferenceData(read, input);
    if (preferences.Deserialize(input) != isRecord)
        fuzzFail("the record and the document reader disagree", input);
    if (!isRecord) {
        if (preferences != old)
            fuzzFail("a refused document changed the record", input);
        return 0;
    }

    QByteArray written;
    if (!streamPreferenceData(read, written))
        fuzzFail("a record read was not written", input);
    PreferenceData again;
    if (!populatePreferenceData(again, written) || again != read)
        fuzzFail("a record read changed through a write and a read", written);

    return 0;
}
