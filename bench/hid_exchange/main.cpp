// Mean time of one 242-byte file-read exchange through the protocol client, its read thread
// and the zero-latency fake watch, against the 1 ms USB full-speed frame: the physical floor of
// one report each way on the real link.

#include "CorvelClient.h"

#include "FakeHidBus.h"
#include "FakeWatch.h"

#include <hidapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

int main()
{
    constexpr unsigned kExchanges = 20000;
    constexpr unsigned kChunk = 242;
    constexpr unsigned kFileId = 0x00b00005;

    FakeHid::FakeHidIdentity identity;
    identity.productId = 0x7475;
    auto watch = FakeHid::FakeHidBus::plug(identity);
    watch->setZeroLatency(true);
    std::vector<std::uint8_t> content(size_t(kExchanges) * kChunk);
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

    unsigned char buffer[256];
    unsigned total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < kExchanges; ++i) {
        unsigned count = 0;
        if (!client->CorvelClient_FileRead(kFileId, buffer, kChunk, &count) || count != kChunk) {
            std::fprintf(stderr, "read %u failed\n", i);
            return 1;
        }
        total += count;
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    client.reset();
    hid_close(device);

    const double meanUs = elapsed.count() / kExchanges;
    const double frameUs = 1000.0;
    std::printf("file-read exchanges: %u x %u bytes (%u bytes) in %.1f ms\n", kExchanges, kChunk, total,
                elapsed.count() / 1000.0);
    std::printf("mean per exchange:   %.2f us\n", meanUs);
    std::printf("reference:           %.2f us (one USB full-speed frame)\n", frameUs);
    std::printf("ratio:               %.4f (target <= 0.05)\n", meanUs / frameUs);
    return meanUs / frameUs <= 0.05 ? 0 : 1;
}
