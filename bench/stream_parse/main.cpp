// Parse speed of the typed stream classes on synthetic watch streams, against the same bytes
// through the runtime's reflection-driven DynamicMessage, the untyped envelope, a bare scan of
// the top-level records and memcpy, all in the same run; plus write speed and memory per input
// byte. Medians of repeated samples.
#include "SyntheticStreams.h"

#include "basicmessage.pb.h"

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Heap bytes requested while counting is on; the bench is single-threaded.
bool gCounting = false;
size_t gHeapBytes = 0;

void *allocate(size_t size)
{
    if (gCounting)
        gHeapBytes += size;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Keeps the compiler from dropping work whose result is unused.
template<typename T>
void keep(const T &value)
{
    asm volatile("" : : "g"(&value) : "memory");
}

template<typename Op>
double secondsFor(Op &op, int repetitions)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i)
        op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Median seconds of one run of op, over 15 samples of at least 2 ms each.
template<typename Op>
double medianSeconds(Op op)
{
    int repetitions = 1;
    while (secondsFor(op, repetitions) < 0.002 && repetitions < (1 << 22))
        repetitions *= 2;
    std::vector<double> samples;
    for (int i = 0; i < 15; ++i)
        samples.push_back(secondsFor(op, repetitions) / repetitions);
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// Top-level records of a stream, found without parsing them; -1 if the layout is not a stream.
int scanRecords(const std::string &bytes)
{
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t *>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    int records = 0;
    uint32_t length = 0;
    while (const uint32_t tag = in.ReadTag()) {
        if (tag != 0x0A || !in.ReadVarint32(&length) || !in.Skip(static_cast<int>(length)))
            return -1;
        ++records;
    }
    return in.ConsumedEntireMessage() ? records : -1;
}

void printRate(const char *what, double seconds, size_t bytes, int records)
{
    std::printf("  %-38s %10.1f MB/s %12.0f records/s\n", what, bytes / seconds / 1e6, records / seconds);
}

template<typename Stream>
bool benchStream(const char *name, const Stream &built)
{
    const std::string bytes = built.SerializeAsString();
    const int records = built.wrapper_size();
    std::printf("%s (%s): %d records, %zu bytes\n", name, Stream::descriptor()->full_name().c_str(), records,
                bytes.size());

    google::protobuf::DynamicMessageFactory dynamicFactory(google::protobuf::DescriptorPool::generated_pool());
    const google::protobuf::Message *dynamicPrototype = dynamicFactory.GetPrototype(Stream::descriptor());
    {
        Stream typed;
        protobuf::sport::BasicMessage envelope;
        std::unique_ptr<google::protobuf::Message> dynamic(dynamicPrototype->New());
        const bool same = typed.ParseFromString(bytes) && typed.SerializeAsString() == bytes
            && envelope.ParseFromString(bytes) && envelope.SerializeAsString() == bytes
            && dynamic->ParseFromString(bytes) && dynamic->SerializeAsString() == bytes
            && scanRecords(bytes) == records;
        if (!same) {
            std::printf("  refused: the stream does not read back as the same bytes\n");
            return false;
        }
    }

    const double typedNew = medianSeconds([&] {
        Stream stream;
        stream.ParseFromString(bytes);
        keep(stream);
    });
    Stream reused;
    const double typedReused = medianSeconds([&] {
        reused.Clear();
        reused.ParseFromString(bytes);
        keep(reused);
    });
    const double dynamic = medianSeconds([&] {
        std::unique_ptr<google::protobuf::Message> stream(dynamicPrototype->New());
        stream->ParseFromString(bytes);
        keep(stream);
    });
    const double envelope = medianSeconds([&] {
        protobuf::sport::BasicMessage stream;
        stream.ParseFromString(bytes);
        keep(stream);
    });
    const double scan = medianSeconds([&] {
        const int found = scanRecords(bytes);
        keep(found);
    });
    std::vector<char> buffer(bytes.size());
    const double copy = medianSeconds([&] {
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        keep(buffer[0]);
    });
    const double write = medianSeconds([&] {
        const size_t size = built.ByteSizeLong();
        built.SerializeToArray(buffer.data(), static_cast<int>(size));
        keep(buffer[0]);
    });

    gHeapBytes = 0;
    gCounting = true;
    size_t spaceUsed = 0;
    {
        Stream stream;
        stream.ParseFromString(bytes);
        gCounting = false;
        spaceUsed = stream.SpaceUsedLong();
    }
    const size_t heapBytes = gHeapBytes;

    printRate("typed parse, new object", typedNew, bytes.size(), records);
    printRate("typed parse, cleared reused object", typedReused, bytes.size(), records);
    printRate("reference: DynamicMessage parse", dynamic, bytes.size(), records);
    printRate("reference: envelope BasicMessage", envelope, bytes.size(), records);
    printRate("reference: top-level wire scan", scan, bytes.size(), records);
    printRate("reference: memcpy", copy, bytes.size(), records);
    printRate("typed ByteSizeLong + SerializeToArray", write, bytes.size(), records);
    std::printf("  SpaceUsedLong per input byte  %.2f\n", double(spaceUsed) / bytes.size());
    std::printf("  heap bytes per input byte     %.2f (parse into a new object)\n", double(heapBytes) / bytes.size());
    std::printf("  ratio typed/dynamic   %.3g (should be several: a small ratio means the generated code is not in use)\n",
                dynamic / typedNew);
    std::printf("  ratio typed/envelope  %.3g\n", envelope / typedNew);
    std::printf("  ratio typed/memcpy    %.3g\n", copy / typedNew);
    std::printf("  ratio reuse/new       %.3g\n", typedNew / typedReused);
    return true;
}

} // namespace

void *operator new(size_t size)
{
    return allocate(size);
}

void *operator new[](size_t size)
{
    return allocate(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, size_t) noexcept
{
    std::free(p);
}

int main()
{
    bool ok = benchStream("activity tracking, one day", SyntheticStreams::trackingDay());
    ok &= benchStream("golf, one 18-hole round", SyntheticStreams::golfRound());
    ok &= benchStream("trail, 2,500 points", SyntheticStreams::trail());
    ok &= benchStream("football, 90 minutes", SyntheticStreams::footballMatch());
    ok &= benchStream("optical sensor, one hour at 25 Hz", SyntheticStreams::opticalHour());
    return ok ? 0 : 1;
}
