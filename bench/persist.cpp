// Benchmark: persisting mixed values through a memory block against memcpy, and MD5 against OpenSSL.
#include "Tav/Core/crMD5.h"
#include "Tav/Core/crPersist.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint32_t kPersistBytes = 10 * 1024 * 1024;
const uint32_t kHashBytes = 64 * 1024 * 1024;

// One record of mixed values: 4 + 2 + 8 + 8 + 1 + 1 + 8 raw = 32 bytes.
struct Record
{
    int32_t n = 7;
    uint16_t u = 3;
    int64_t l = 1234567;
    double d = 2.5;
    bool b = true;
    uint8_t c = 9;
    char raw[8] = "rawdata";

    const char* Persist(TAV::IPersistStream* s)
    {
        const char* szErr = nullptr;
        (szErr = s->Persist(n)) || (szErr = s->Persist(u)) || (szErr = s->Persist(l)) ||
            (szErr = s->Persist(d)) || (szErr = s->Persist(b)) || (szErr = s->Persist(c)) ||
            (szErr = s->PersistRaw(raw, 8));
        return szErr;
    }
};
const uint32_t kRecords = kPersistBytes / 32;

void BM_PersistWrite(benchmark::State& state)
{
    for (auto _ : state) {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 256);
        TAV::RefPtr<TAV::IPersistStream> s;
        TAV::OpenPersistWriteStream(s, pBlock, TAV::ClassTag("bnch"), 1);
        Record r;
        for (uint32_t i = 0; i < kRecords; ++i)
            r.Persist(s.Get());
        s.Reset();
        benchmark::DoNotOptimize(pBlock->GetSize());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPersistBytes);
}

void BM_PersistRead(benchmark::State& state)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    {
        TAV::RefPtr<TAV::IPersistStream> s;
        TAV::OpenPersistWriteStream(s, pBlock, TAV::ClassTag("bnch"), 1);
        Record r;
        for (uint32_t i = 0; i < kRecords; ++i)
            r.Persist(s.Get());
    }
    for (auto _ : state) {
        TAV::RefPtr<TAV::IPersistStream> s;
        TAV::OpenPersistReadStream(s, pBlock, TAV::ClassTag("bnch"));
        Record r;
        for (uint32_t i = 0; i < kRecords; ++i)
            r.Persist(s.Get());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPersistBytes);
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<char> from(kPersistBytes, 1), to(kPersistBytes);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), kPersistBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPersistBytes);
}

std::vector<uint8_t>& HashInput()
{
    static std::vector<uint8_t> s_Data = [] {
        std::vector<uint8_t> v(kHashBytes);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = uint8_t(i * 131 + (i >> 9));
        return v;
    }();
    return s_Data;
}

void BM_MD5(benchmark::State& state)
{
    const std::vector<uint8_t>& data = HashInput();
    for (auto _ : state) {
        TAV::MD5Hash hash;
        hash.Update(data.data(), uint32_t(data.size()));
        hash.Final();
        benchmark::DoNotOptimize(hash.GetDigest());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kHashBytes);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void BM_MD5OpenSSL(benchmark::State& state)
{
    const std::vector<uint8_t>& data = HashInput();
    for (auto _ : state) {
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kHashBytes);
}
#pragma GCC diagnostic pop

} // namespace

BENCHMARK(BM_PersistWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersistRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5OpenSSL)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios of time (above 1: slower than the peer)\n");
    reporter.PrintRatio("persist write / memcpy", "BM_PersistWrite", "BM_Memcpy");
    reporter.PrintRatio("persist read / memcpy", "BM_PersistRead", "BM_Memcpy");
    reporter.PrintRatio("MD5 / OpenSSL MD5", "BM_MD5", "BM_MD5OpenSSL");
    benchmark::Shutdown();
    return 0;
}
