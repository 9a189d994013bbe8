// Golf course files as the service names them, and the watch identity the course index is
// built from. Input lines: the MUID; the product id text; flags ("g": a global update); then
// one course file a line, "<file id> <contents>". The watch answers every request at once.
#include "Crc.h"
#include "FakeSessionView.h"
#include "FitnessDeviceInfo.h"
#include "GolfCourseIndex.h"
#include "GolfPayloadsHandler.h"
#include "NamedProgressGroup.h"
#include "WatchData.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QtEndian>

#include <cstdlib>

namespace {

// Aborts in every build, whereas an assert would vanish under NDEBUG.
void check(bool promise)
{
    if (!promise)
        std::abort();
}

// Builds the index from a watch known only by its MUID and device information, then checks it byte
// range by byte range.
void checkIndex(const QString& muid, const FitnessDeviceInfo& info)
{
    QSharedPointer<WatchData> data(new WatchData(muid));
    data->seedFitnessDeviceInfo(info);
    const QByteArray index = GenerateCourseIndex(data);
    // 100 bytes of content and a four-byte little-endian CRC-32 over them.
    check(index.size() == 104);
    const auto* bytes = reinterpret_cast<const unsigned char*>(index.constData());
    check(qFromLittleEndian<quint32>(bytes + 100) == crc_calculate_crc32(bytes, 100));
    // The MUID fills bytes 12 to 23, cut or zero-padded as UTF-8 bytes: five bytes are followed by
    // seven zeros, and of fifteen the first twelve stay, even if that splits a character.
    const QByteArray muidBytes = muid.toUtf8().left(12);
    check(index.mid(12, 12) == muidBytes + QByteArray(12 - muidBytes.size(), '\0'));
    check(qFromLittleEndian<quint32>(bytes + 8) == info.getProductIdValue());
    check(index.mid(28, 72) == QByteArray(72, '\0'));
}

// The fix-maps marker and the watch's own files, which no course file may replace.
bool isReserved(const QString& id)
{
    // Case is ignored because the id pattern below accepts either: "0X00F21111" is reserved too.
    for (const char* reserved : { "0x00f21111", "0x00f20000", "0x00850000", "0x000000f0", "0x00020005" })
        if (id.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Deferred deletes of the handler's progress groups and deleter need an application.
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app)
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Contents cannot hold a newline here. Exactly three lines make an empty list of course files,
    // which counts as valid below.
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    if (lines.size() < 3)
        return 0;
    const QString muid = QString::fromUtf8(lines.at(0));
    FitnessDeviceInfo info(muid.toStdWString());
    info.setProductId(lines.at(1).toStdString());
    checkIndex(muid, info);

    const bool global = lines.at(2).contains('g');
    GolfMapFiles payloads;
    for (int i = 3; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // Only the first space separates: "0x00010101 a b" gives the contents "a b". Without a
        // space the contents are empty, and an empty line gives an empty id, which makes the whole
        // list invalid.
        const int space = line.indexOf(' ');
        payloads.append(space < 0 ? GolfMapFile(QString::fromUtf8(line), QByteArray())
                                  : GolfMapFile(QString::fromUtf8(line.left(space)), line.mid(space + 1)));
    }

    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    // With answers given at once, the handler must be back in Idle when onGolfPayloads returns, so
    // no event loop is needed.
    view->setAnswering(FakeSessionView::Answering::AtOnce);
    // Each file holds its own id as text, so a mix-up would show. Of the reserved ids only
    // 0x00850000 and 0x00f20000 are present beforehand; the other three must therefore be absent
    // from the contents at the end.
    for (const char* id : { "0x00850000", "0x00930000", "0x00010101", "0x00f20000", "0x00b00000", "0x00b00004" })
        view->putFile(QString::fromLatin1(id), QByteArray(id));
    const QMap<QString, QByteArray> before = view->contents;
    QSharedPointer<NamedProgressGroup> group(new NamedProgressGroup(80));
    QList<bool> outcomes;
    {
        // outcomes is declared outside this block because the connected lambda refers to it. It is
        // counted after the handler is gone, so a signal sent during destruction would count as
        // well.
        GolfPayloadsHandler handler(view);
        QObject::connect(&handler, &GolfPayloadsHandler::golfPayloadsProcessed, [&](bool ok) { outcomes << ok; });
        handler.onGolfPayloads(info, payloads, global, group);
        check(handler.state() == GolfPayloadsHandler::Idle);
    }
    // One signal and full progress are due for a refused list as well as for an accepted one.
    check(outcomes.size() == 1);
    check(group->progressPercent() == 100);

    // The dollar sign would also match before a final newline, but no id has one after the split.
    static const QRegularExpression fileId(QStringLiteral("^0[xX][0-9a-fA-F]{8}$"));
    bool valid = true;
    for (const GolfMapFile& payload : qAsConst(payloads))
        valid = valid && fileId.match(payload.fileId).hasMatch();
    // A single malformed id refuses the whole list, and then not even one request may have reached
    // the watch.
    check(outcomes.first() == valid);
    if (!valid) {
        check(view->requests.isEmpty());
    } else {
        const QString marker = QStringLiteral("0x00f21111");
        for (const GolfMapFile& payload : qAsConst(payloads)) {
            if (isReserved(payload.fileId))
                continue;
            // When an id occurs twice, the later contents win. Ids are compared by exact text
            // here, so spellings that differ in case count as separate files.
            QByteArray last;
            for (const GolfMapFile& other : qAsConst(payloads))
                if (other.fileId == payload.fileId)
                    last = other.bytes;
            check(view->contents.value(payload.fileId) == last);
        }
        check(!view->files.contains(marker));
        // The watch's own files hold what they held, under any spelling of their ids.
        for (auto it = view->contents.constBegin(); it != view->contents.constEnd(); ++it)
            if (isReserved(it.key()))
                check(before.contains(it.key()) && it.value() == before.value(it.key()));
        // A list of reserved ids alone leaves nothing to install, so it must not cause a format.
        bool courses = false;
        for (const GolfMapFile& payload : qAsConst(payloads))
            courses = courses || !isReserved(payload.fileId);
        // Checked both ways: a format is requested when all three conditions hold, and otherwise
        // it is not.
        check(view->requests.contains(QStringLiteral("format")) == (global && info.isQuilletDevice() && courses));
    }
    // No event loop runs here, so objects passed to deleteLater would pile up from input to input
    // without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
