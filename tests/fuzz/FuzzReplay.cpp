// Runs a fuzz target without libFuzzer: over given files or folders, or over the target's seeds and deterministic mutations of them.
#include "FuzzReplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Mutate(const Bytes& Seed, std::mt19937& Rng)
{
    Bytes b = Seed;
    const uint32_t Interesting[] = {0, 1, 2, 12, 14, 16, 0x7FFFFFFF, 0xFFFFFFFF, uint32_t(b.size()), uint32_t(b.size()) + 1};
    for (int nEdits = 1 + int(Rng() % 4); nEdits > 0; --nEdits) {
        switch (Rng() % 6) {
        case 0:
            if (!b.empty())
                b[Rng() % b.size()] ^= uint8_t(1u << (Rng() % 8));
            break;
        case 1:
            if (!b.empty())
                b[Rng() % b.size()] = uint8_t(Rng());
            break;
        case 2:
            if (!b.empty())
                b.resize(Rng() % b.size());
            break;
        case 3:
            b.insert(b.begin() + (b.empty() ? 0 : Rng() % b.size()), 1 + Rng() % 16, uint8_t(Rng()));
            break;
        default: {
            // header and page-table fields are where a stream's trust lies
            const size_t uAt = 4 * (Rng() % 8) + (Rng() % 2) * 2;
            if (uAt + 4 <= b.size()) {
                const uint32_t v = Interesting[Rng() % std::size(Interesting)];
                std::memcpy(&b[uAt], &v, 4);
            }
        }
        }
    }
    return b;
}

void RunFile(const std::filesystem::path& Path)
{
    const Bytes Data = TEST::ReadWholeFileBytes(Path);
    LLVMFuzzerTestOneInput(Data.data(), Data.size());
}

}  // namespace

// With no argument: the seeds and FUZZ_ITERATIONS (default 600) mutations of them.
// "--write-seeds DIR" stores the seeds as a starting corpus; other arguments are files or
// folders to replay.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        std::filesystem::create_directories(argv[2]);
        const std::vector<Bytes> All = FuzzSeeds();
        for (size_t i = 0; i < All.size(); ++i)
            std::ofstream(std::filesystem::path(argv[2]) / ("seed" + std::to_string(i)), std::ios::binary)
                .write(reinterpret_cast<const char*>(All[i].data()), std::streamsize(All[i].size()));
        return 0;
    }
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            if (std::filesystem::is_directory(argv[i])) {
                for (const auto& Entry : std::filesystem::directory_iterator(argv[i]))
                    RunFile(Entry.path());
            } else
                RunFile(argv[i]);
        }
        return 0;
    }
    const char* szIterations = std::getenv("FUZZ_ITERATIONS");
    const int nIterations = szIterations ? std::atoi(szIterations) : 600;
    const std::vector<Bytes> All = FuzzSeeds();
    for (const Bytes& Seed : All)
        LLVMFuzzerTestOneInput(Seed.data(), Seed.size());
    std::mt19937 Rng(20240607);
    for (int i = 0; i < nIterations; ++i) {
        const Bytes Input = Mutate(All[Rng() % All.size()], Rng);
        LLVMFuzzerTestOneInput(Input.data(), Input.size());
    }
    std::printf("%zu seeds and %d mutations passed\n", All.size(), nIterations);
    return 0;
}
