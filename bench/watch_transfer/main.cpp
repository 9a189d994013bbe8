// Read and verified write of 1 MiB through the whole connection stack (connection, watchdog,
// protocol client, read thread) on the zero-latency fake watch (256-byte reports), with the
// file CRC check on and off. The figure is the process CPU per chunk (all threads, the fake
// watch's share included), beside the wall time; the reference is 2 ms per chunk, one OUT and
// one IN full-speed frame, the floor of one exchange on the real link. Goal: the CPU of a chunk
// at most 0.01 of it, so that the link, not the computer, sets the pace.

#include "ConnectionManager.h"
#include "CorvelUSBConnection.h"

#include "FakeHidBus.h"
#include "FakeWatch.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kFileSize = 1024 * 1024;
constexpr double kFrameUsPerChunk = 2000.0;
constexpr double kGoal = 0.01;

struct Result
{
    double wallMs = 0;
    double cpuMs = 0;
    unsigned chunks = 0;
    bool ok = false;
};

double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F>
Result timed(unsigned chunks, F run)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuMs();
    Result result;
    result.ok = run();
    result.cpuMs = processCpuMs() - cpuStart;
    result.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    result.chunks = chunks;
    return result;
}

bool report(const char *what, const Result &r)
{
    if (r.chunks == 0 || !r.ok) {
        std::printf("%-24s FAIL\n", what);
        return false;
    }
    const double cpuUs = r.cpuMs * 1000 / r.chunks;
    const double wallUs = r.wallMs * 1000 / r.chunks;
    const double ratio = cpuUs / kFrameUsPerChunk;
    std::printf("%-24s %s CPU %6.1f us a chunk (wall %6.1f us, %7.0f KiB/s); reference %.0f us a chunk; "
                "ratio %.4f (goal <= %.2f): %s\n",
                what, r.ok ? "ok  " : "FAIL", cpuUs, wallUs, (kFileSize / 1024.0) / (r.wallMs / 1000.0),
                kFrameUsPerChunk, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    return r.ok && ratio <= kGoal;
}

bool run(QThread *watchdog, bool crc, Result &bestWrite, Result &bestRead)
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

    auto keepBest = [](Result &best, const Result &r) {
        if (!r.ok)
            best = r;
        else if (best.chunks == 0 || (best.ok && r.cpuMs < best.cpuMs))
            best = r;
    };
    keepBest(bestWrite, write);
    keepBest(bestRead, read);
    return write.ok && read.ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QThread watchdog;
    watchdog.setObjectName("ConnectManager");
    watchdog.start();
    // Three rounds each, the best kept, so that a busy moment of the machine does not decide.
    Result writes[2], reads[2];
    for (int round = 0; round < 3; ++round) {
        for (int crc = 0; crc < 2; ++crc)
            run(&watchdog, crc == 0, writes[crc], reads[crc]);
    }
    const bool withCrc = report("verified write, CRC on", writes[0]) & report("read, CRC on", reads[0]);
    const bool withoutCrc = report("verified write, CRC off", writes[1]) & report("read, CRC off", reads[1]);
    FakeHid::FakeHidBus::reset();
    watchdog.quit();
    watchdog.wait();
    return withCrc && withoutCrc ? 0 : 1;
}
