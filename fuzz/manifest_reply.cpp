// The service's reply to a manifest upload or poll, read and carried out as the manifest engine
// does: the body is fed twice, as an upload's reply and as the poll's that repeats it.
// Downloads have no free slot, so they queue instead of reaching the network.
#include "FuzzCheck.h"
#include "ManifestServiceManager.h"
#include "ServiceKeys.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

namespace {

class FuzzedEngine : public ManifestServiceManager
{
public:
    FuzzedEngine()
        : ManifestServiceManager(QLatin1String(CSKey::manifest_upload), nullptr, nullptr)
    {
        iUploadActive = true;
        iEtaSeconds = sPollGapSecs;
    }

    using ManifestServiceManager::readManifestReply;

    void onDownloadedFile(QString fileId, QByteArray) override { handed << fileId; }
    void onDeleteFile(QString fileId, bool) override { deleted << fileId; }

    // Every file id the entries passed on, whatever the action.
    QStringList fileIds() const
    {
        QStringList ids = handed + deleted;
        for (const UploadInfo& upload : iUploadRequests)
            ids << upload.fileId;
        for (const DownloadInfo& download : iQueuedDownloads)
            ids << download.fileId;
        return ids;
    }
    int carriedOut() const { return fileIds().size(); }
    int etaSeconds() const { return iEtaSeconds; }
    bool activeDownloads() const { return !iActiveDownloads.isEmpty(); }

    QStringList handed;
    QStringList deleted;
};

void checkIds(const FuzzedEngine& engine, const QByteArray& input)
{
    static const QRegularExpression form(QStringLiteral("^0x[0-9a-f]{8}$"));
    for (const QString& id : engine.fileIds()) {
        if (!form.match(id).hasMatch() || id == QLatin1String("0x00000000"))
            fuzzFail("a file id out of form", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManifestServiceManager::setMaxActiveDownloads(0);
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    FuzzedEngine engine;
    const QString first = engine.readManifestReply(input);
    const int firstCarried = engine.carriedOut();
    if (!first.isEmpty() && !first.startsWith(QLatin1String("Parse Exception")) && firstCarried > 0)
        fuzzFail("entries carried out of a reply with an error", input);
    const QString second = engine.readManifestReply(input);
    if (second != first)
        fuzzFail("the same reply read twice in one exchange gave another error", input);
    checkIds(engine, input);
    if (engine.etaSeconds() < 0)
        fuzzFail("a negative poll delay", input);
    if (engine.activeDownloads())
        fuzzFail("a download started without a free slot", input);
    return 0;
}
