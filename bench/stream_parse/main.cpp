// Parse speed of the typed stream classes on synthetic watch streams, against the same bytes
// through the runtime's reflection-driven DynamicMessage, the untyped envelope, a bare scan of
// the top-level records and memcpy, all in the same run; plus write speed and memory per input
// byte. Medians of the thread's CPU time over interleaved samples. Goal: typed parse at least
// 3 times as fast as the dynamic one.
#include "SyntheticStreams.h"

#include "BenchStats.h"
#include "basicmessage.pb.h"

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr double kGoal = 3;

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

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// The operations of one stream, sampled in turn: every round takes one sample of each, so a
// busy moment of the machine falls on all of them alike. A sample is the thread's CPU time
// (not the wall time, which counts the time other processes held the core) of enough
// repetitions to last at least 2 ms.
class Samples
{
public:
    template<typename Op>
    void add(double *result, Op op)
    {
        m_ops.push_back({ result, [op](int repetitions) {
                             for (int i = 0; i < repetitions; ++i)
                                 op();
                         } });
    }

    void run()
    {
        for (Entry &entry : m_ops) {
            entry.repetitions = 1;
            while (timed(entry) < 0.002 && entry.repetitions < (1 << 22))
                entry.repetitions *= 2;
        }
        std::vector<std::vector<double>> samples(m_ops.size());
        for (int round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < m_ops.size(); ++i)
                samples[i].push_back(timed(m_ops[i]) / m_ops[i].repetitions);
        }
        for (size_t i = 0; i < m_ops.size(); ++i)
            *m_ops[i].result = median(samples[i]);
    }

private:
    static constexpr int kRounds = 15;
    struct Entry
    {
        double *result;
        std::function<void(int)> run;
        int repetitions = 1;
    };

    static double timed(const Entry &entry)
    {
        const double start = threadCpuSeconds();
        entry.run(entry.repetitions);
        return threadCpuSeconds() - start;
    }

    std::vector<Entry> m_ops;
};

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

    double typedNew = 0, typedReused = 0, dynamic = 0, envelope = 0, scan = 0, copy = 0, write = 0;
    Stream reused;
    std::vector<char> buffer(bytes.size());
    Samples samples;
    samples.add(&typedNew, [&] {
        Stream stream;
        stream.ParseFromString(bytes);
        keep(stream);
    });
    samples.add(&typedReused, [&] {
        reused.Clear();
        reused.ParseFromString(bytes);
        keep(reused);
    });
    samples.add(&dynamic, [&] {
        std::unique_ptr<google::protobuf::Message> stream(dynamicPrototype->New());
        stream->ParseFromString(bytes);
        keep(stream);
    });
    samples.add(&envelope, [&] {
        protobuf::sport::BasicMessage stream;
        stream.ParseFromString(bytes);
        keep(stream);
    });
    samples.add(&scan, [&] {
        const int found = scanRecords(bytes);
        keep(found);
    });
    samples.add(&copy, [&] {
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        keep(buffer[0]);
    });
    samples.add(&write, [&] {
        const size_t size = built.ByteSizeLong();
        built.SerializeToArray(buffer.data(), static_cast<int>(size));
        keep(buffer[0]);
    });
    samples.run();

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
    const double ratio = dynamic / typedNew;
    std::printf("  ratio typed/dynamic   %.3g (goal >= %.0f: a small ratio means the generated code is not in use) %s\n",
                ratio, kGoal, ratio >= kGoal ? "met" : "MISSED");
    std::printf("  ratio typed/envelope  %.3g\n", envelope / typedNew);
    std::printf("  ratio typed/memcpy    %.3g\n", copy / typedNew);
    std::printf("  ratio reuse/new       %.3g\n", typedNew / typedReused);
    return ratio >= kGoal;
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
