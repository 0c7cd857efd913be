// Benchmark: persisting mixed values through a memory block against memcpy of the same bytes (alternating rounds), and MD5 against OpenSSL.
#include "Tav/Core/crMD5.h"
#include "Tav/Persist/crPersist.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 10 * 1024 * 1024 / 32 gives exactly 327680 records, so the stream's field bytes equal what
// memcpy moves.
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
    // Seven letters and the terminating zero fill the 8 bytes that PersistRaw handles.
    char raw[8] = "rawdata";

    // The same method serves writing and reading; the stream passed in decides the direction. The
    // field order here is thus the layout of the data, and a change to it applies to both sides at
    // once.
    const char* Persist(TAV::IPersistStream* s)
    {
        // Each call returns null on success, so the || chain goes on until the first error text,
        // skips the remaining fields and returns that text.
        const char* szErr = nullptr;
        (szErr = s->Persist(n)) || (szErr = s->Persist(u)) || (szErr = s->Persist(l)) ||
            (szErr = s->Persist(d)) || (szErr = s->Persist(b)) || (szErr = s->Persist(c)) ||
            (szErr = s->PersistRaw(raw, 8));
        return szErr;
    }
};
// The 32 counts the bytes of the fields, not sizeof(Record), which alignment padding makes larger
// on common platforms.
const uint32_t kRecords = kPersistBytes / 32;

// Writes the records into a new memory block, as a save does.
void PersistWrite(TAV::RefPtr<TAV::IBlock>& pBlock)
{
    TAV::CreateMemBlock(pBlock, 256);
    TAV::RefPtr<TAV::IPersistStream> s;
    // PersistRead opens the block with the same class tag; change both together.
    TAV::OpenPersistWriteStream(s, pBlock, TAV::ClassTag("bnch"), 1);
    Record r;
    for (uint32_t i = 0; i < kRecords; ++i)
        r.Persist(s.Get());
}

void PersistRead(const TAV::RefPtr<TAV::IBlock>& pBlock, Record& r)
{
    TAV::RefPtr<TAV::IPersistStream> s;
    TAV::OpenPersistReadStream(s, pBlock, TAV::ClassTag("bnch"));
    // The count comes from the shared constant, not from the block, so the block must hold
    // kRecords records. Each one overwrites r, and the caller sees the last.
    for (uint32_t i = 0; i < kRecords; ++i)
        r.Persist(s.Get());
}

void BM_PersistWrite(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh block per iteration puts its creation, growth and release inside the measured
        // time, along with the writing.
        TAV::RefPtr<TAV::IBlock> pBlock;
        PersistWrite(pBlock);
        benchmark::DoNotOptimize(pBlock->GetSize());
    }
    // Counts field bytes only, the same figure as in the read and memcpy benchmarks, so the
    // reported rates can be compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kPersistBytes);
}

void BM_PersistRead(benchmark::State& state)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    // Written once before the loop, so only reading is timed. Each iteration opens its own stream
    // on this block.
    PersistWrite(pBlock);
    for (auto _ : state) {
        Record r;
        PersistRead(pBlock, r);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPersistBytes);
}

void BM_Memcpy(benchmark::State& state)
{
    // The constructors write to both buffers, so the first touch of their memory falls outside the
    // timed loop.
    std::vector<char> from(kPersistBytes, 1), to(kPersistBytes);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), kPersistBytes);
        // Makes the compiler treat the copied bytes as observed; without it the copy could be
        // dropped as a dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPersistBytes);
}

// Rounds of the stream's write, memcpy, the stream's read and memcpy again, each timed over at
// least 0.3 s; prints the median ratios with their spread.
void PrintAlternatingRatios()
{
    constexpr int kRounds = 7;
    TAV::RefPtr<TAV::IBlock> pWritten;
    // The read rounds share this block, while each write call makes its own.
    PersistWrite(pWritten);
    std::vector<char> from(kPersistBytes, 1), to(kPersistBytes);
    auto write = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TAV::RefPtr<TAV::IBlock> pBlock;
            PersistWrite(pBlock);
            benchmark::DoNotOptimize(pBlock->GetSize());
        }
    };
    auto read = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Record r;
            PersistRead(pWritten, r);
            benchmark::DoNotOptimize(r);
        }
    };
    auto copy = [&](int n) {
        for (int i = 0; i < n; ++i) {
            memcpy(to.data(), from.data(), kPersistBytes);
            benchmark::ClobberMemory();
        }
    };
    std::vector<double> writeRatios, readRatios;
    for (int r = 0; r < kRounds; ++r) {
        const double fWrite = SecondsPerCall(write);
        const double fCopy = SecondsPerCall(copy);
        const double fRead = SecondsPerCall(read);
        const double fCopyAgain = SecondsPerCall(copy);
        // Each stream time is divided by the copy measured right after it, so slow drift in
        // machine speed largely cancels. A write of 30 ms against a copy of 2 ms gives 15.
        writeRatios.push_back(fWrite / fCopy);
        readRatios.push_back(fRead / fCopyAgain);
    }
    std::printf("\nalternating rounds, ratios of time (above 1: slower than the peer)\n");
    PrintMedianRatio("persist write / memcpy", writeRatios);
    PrintMedianRatio("persist read / memcpy", readRatios);
}

std::vector<uint8_t>& HashInput()
{
    // Built on the first call and kept for the whole run. Callers fetch the reference before their
    // timed loops, so filling the 64 MiB is not measured, and both MD5 versions hash identical
    // bytes.
    static std::vector<uint8_t> s_Data = [] {
        std::vector<uint8_t> v(kHashBytes);
        // The product alone would repeat every 256 bytes; the shifted term changes the pattern
        // every 512. Byte 2 is 262 mod 256 = 6, while byte 512 is 67073 mod 256 = 1 rather than 0.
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
        // The hash carries state from Update to Final, so each iteration starts a new one, and the
        // digest is read after Final. The length, 67108864, fits the 32-bit cast.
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

// MD5 of the same bytes by the engine and by OpenSSL in alternating rounds of 0.3 s or more each.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void PrintAlternatingHashRatios()
{
    constexpr int kRounds = 5;
    const std::vector<uint8_t>& data = HashInput();
    auto engine = [&](int n) {
        for (int i = 0; i < n; ++i) {
            TAV::MD5Hash hash;
            hash.Update(data.data(), uint32_t(data.size()));
            hash.Final();
            benchmark::DoNotOptimize(hash.GetDigest());
        }
    };
    auto peer = [&](int n) {
        for (int i = 0; i < n; ++i) {
            unsigned char digest[MD5_DIGEST_LENGTH];
            MD5(data.data(), data.size(), digest);
            benchmark::DoNotOptimize(digest);
        }
    };
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        // The round number goes to TimeInTurn with both timings, and the ratio pairs two times
        // from the same round.
        const auto [fEngine, fPeer] = TimeInTurn(r, [&] { return SecondsPerCall(engine); }, [&] { return SecondsPerCall(peer); });
        ratios.push_back(fEngine / fPeer);
    }
    PrintMedianRatio("MD5 / OpenSSL MD5", ratios);
}
#pragma GCC diagnostic pop

} // namespace

// The unit affects only how times are shown.
BENCHMARK(BM_PersistWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersistRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5OpenSSL)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argc and argv, and has to come before the benchmarks
    // run.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Called directly rather than registered, so a benchmark filter on the command line does not
    // skip these ratio rounds.
    PrintAlternatingRatios();
    PrintAlternatingHashRatios();
    benchmark::Shutdown();
    return 0;
}
