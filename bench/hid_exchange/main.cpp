// Process CPU of one 242-byte file-read exchange through the protocol client, its read thread
// and the zero-latency fake watch (all threads counted), against a bare condition-variable
// ping-pong between two threads measured in the same run: one exchange hands the report
// across threads twice (command thread to read thread through the fake device, read thread
// back to the command thread), as one round of the ping-pong does. Goal: at most 1.2 times
// the ping-pong, so that the hand-over costs little beyond the unavoidable thread switches.
// The process runs pinned to one CPU, so that both hand over between threads by a switch on
// that CPU and the figures do not depend on where the scheduler puts the threads.
//   bench_hid_exchange [exchanges]

#include "CorvelClient.h"

#include "FakeHidBus.h"
#include "FakeWatch.h"

#include <hidapi.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kChunk = 242;
constexpr unsigned kFileId = 0x00b00005;
constexpr double kGoal = 1.2;

double processCpuUs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct Figure
{
    double cpuUs = 0;
    double wallUs = 0;
};

template <typename F>
Figure perRound(unsigned rounds, F run)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processCpuUs();
    if (!run())
        return {};
    Figure f;
    f.cpuUs = (processCpuUs() - cpu) / rounds;
    f.wallUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds;
    return f;
}

// Two threads hand a turn back and forth under one mutex and two condition variables.
bool pingPong(unsigned rounds)
{
    std::mutex mutex;
    std::condition_variable toPong, toPing;
    unsigned served = 0;
    bool pending = false;
    std::thread pong([&] {
        for (unsigned i = 0; i < rounds; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            toPong.wait(lock, [&] { return pending; });
            pending = false;
            ++served;
            lock.unlock();
            toPing.notify_one();
        }
    });
    for (unsigned i = 0; i < rounds; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        pending = true;
        lock.unlock();
        toPong.notify_one();
        lock.lock();
        toPing.wait(lock, [&] { return served == i + 1; });
    }
    pong.join();
    return true;
}

bool exchanges(CorvelClient &client, unsigned rounds)
{
    unsigned char buffer[256];
    for (unsigned i = 0; i < rounds; ++i) {
        unsigned count = 0;
        if (!client.CorvelClient_FileRead(kFileId, buffer, kChunk, &count) || count != kChunk) {
            std::fprintf(stderr, "read %u failed\n", i);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const unsigned kExchanges = argc > 1 ? unsigned(std::atoi(argv[1])) : 20000;
    if (kExchanges == 0)
        return 1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0)
        std::fprintf(stderr, "not pinned to one CPU\n");
    FakeHid::FakeHidIdentity identity;
    identity.productId = 0x7475;
    auto watch = FakeHid::FakeHidBus::plug(identity);
    watch->setZeroLatency(true);
    std::vector<std::uint8_t> content(size_t(kExchanges) * kChunk * 5);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = std::uint8_t(i * 31);
    watch->putFile(kFileId, content);

    hid_device *device = hid_open(0x1390, identity.productId, nullptr);
    if (!device) {
        std::fprintf(stderr, "fake watch did not open\n");
        return 1;
    }
    auto client = std::make_unique<CorvelClient>(device, identity.productId);
    if (!client->CorvelClient_FileOpenForRead(kFileId)) {
        std::fprintf(stderr, "open for read failed\n");
        return 1;
    }

    // Interleaved rounds, the best of each, so that a busy moment of the machine hits both alike.
    Figure exchange { 1e9, 1e9 }, reference { 1e9, 1e9 };
    for (int round = 0; round < 5; ++round) {
        const Figure e = perRound(kExchanges, [&] { return exchanges(*client, kExchanges); });
        const Figure r = perRound(kExchanges, [&] { return pingPong(kExchanges); });
        if (e.cpuUs == 0 || r.cpuUs == 0)
            return 1;
        exchange.cpuUs = std::min(exchange.cpuUs, e.cpuUs);
        exchange.wallUs = std::min(exchange.wallUs, e.wallUs);
        reference.cpuUs = std::min(reference.cpuUs, r.cpuUs);
        reference.wallUs = std::min(reference.wallUs, r.wallUs);
    }
    client.reset();
    hid_close(device);

    const double ratio = exchange.cpuUs / reference.cpuUs;
    std::printf("HID exchange (%u bytes):        CPU %6.2f us, wall %6.2f us\n", kChunk, exchange.cpuUs, exchange.wallUs);
    std::printf("reference, cv ping-pong round: CPU %6.2f us, wall %6.2f us\n", reference.cpuUs, reference.wallUs);
    std::printf("ratio exchange/reference (CPU): %.2f (goal <= %.1f): %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    return ratio <= kGoal ? 0 : 1;
}
