// Read and verified write of 1 MiB through the watch connection on the zero-latency fake
// watch (256-byte reports), with the file CRC check on and off. The reference is 2 ms per
// chunk: one OUT and one IN full-speed frame, the floor of one exchange on the real link.

#include "ConnectionManager.h"
#include "CorvelUSBConnection.h"

#include "FakeHidBus.h"
#include "FakeWatch.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kFileSize = 1024 * 1024;
constexpr double kFrameMsPerChunk = 2.0;

struct Result
{
    double ms = 0;
    unsigned chunks = 0;
    bool ok = false;
};

template <typename F>
Result timed(unsigned chunks, F run)
{
    const auto start = std::chrono::steady_clock::now();
    Result result;
    result.ok = run();
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    result.chunks = chunks;
    return result;
}

bool report(const char *what, const Result &r)
{
    const double kibPerSecond = (kFileSize / 1024.0) / (r.ms / 1000.0);
    const double msPerChunk = r.ms / r.chunks;
    const double ratio = msPerChunk / kFrameMsPerChunk;
    std::printf("%-28s %s %8.1f ms, %8.0f KiB/s, %6.4f ms per chunk; reference %.1f ms per chunk; ratio %.4f (target <= 0.1)\n",
                what, r.ok ? "ok  " : "FAIL", r.ms, kibPerSecond, msPerChunk, kFrameMsPerChunk, ratio);
    return r.ok && ratio <= 0.1;
}

bool run(QThread *watchdog, bool crc)
{
    FakeHid::FakeHidBus::reset();
    FakeHid::FakeHidIdentity identity;
    identity.productId = 0x7475;
    identity.serialNumber = std::wstring(L"BENCH0001");
    auto watch = FakeHid::FakeHidBus::plug(identity);
    watch->setZeroLatency(true);
    watch->setSwVersion("1.0.0");
    if (!crc)
        watch->refuse(52);

    CorvelUSBConnection connection(WatchID(L"BENCH0001"), new ConnectionManager(nullptr, watchdog), {});
    FitnessDeviceInfo info;
    if (!connection.isConnected() || !connection.GetDeviceInfo(info)) {
        std::fprintf(stderr, "watch did not open\n");
        return false;
    }
    QByteArray content(kFileSize, '\0');
    for (int i = 0; i < kFileSize; ++i)
        content[i] = char(i * 13 + 7);

    WatchFile out;
    out.mNumber = 0x00120001;
    out.mData = content;
    const unsigned appends = (kFileSize + 245) / 246;
    const unsigned reads = (kFileSize + 241) / 242;
    const Result write = timed(appends + reads, [&] { return connection.WriteFile(out, true, nullptr); });

    WatchFile in;
    in.mNumber = 0x00120001;
    const Result read = timed(reads, [&] { return connection.ReadFile(in, nullptr) && in.mData == content; });

    const bool writeOk = report(crc ? "verified write, CRC on" : "verified write, CRC off", write);
    const bool readOk = report(crc ? "read, CRC on" : "read, CRC off", read);
    return writeOk && readOk;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QThread watchdog;
    watchdog.setObjectName("ConnectManager");
    watchdog.start();
    const bool withCrc = run(&watchdog, true);
    const bool withoutCrc = run(&watchdog, false);
    FakeHid::FakeHidBus::reset();
    watchdog.quit();
    watchdog.wait();
    return withCrc && withoutCrc ? 0 : 1;
}
