// What a fuzz target gives the replay drivers, the check that stops a run on a broken property, and the replay helpers of targets with their own driver: files from the command line, a seed, deterministic mutations of it.
#pragma once
#include "Tav/FS/fsBlock.h"
#include "support/WholeFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize);

// Valid inputs made through the engine's own writers: the starting points of the shared replay
// driver (FuzzReplay.cpp) and the libFuzzer corpus ("--write-seeds").
std::vector<std::vector<uint8_t>> FuzzSeeds();

// Ends the run when a property the target checks does not hold.
inline void FuzzRequire(bool bOk, const char* szWhat)
{
    if (!bOk) {
        std::fprintf(stderr, "fuzz property failed: %s\n", szWhat);
        std::abort();
    }
}

namespace FUZZ {

// Runs the target over each file named on the command line.
inline void ReplayFiles(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::vector<uint8_t> file = TEST::ReadWholeFileBytes(argv[i]);
        LLVMFuzzerTestOneInput(file.data(), file.size());
    }
}

// Stores seed as szFolder/seed0.
inline void WriteSeed(const char* szFolder, const std::vector<uint8_t>& seed)
{
    std::filesystem::create_directories(szFolder);
    std::ofstream(std::filesystem::path(szFolder) / "seed0", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
}

// Runs the target over nRuns copies of seed with one to four edits each (a byte replaced, a bit
// flipped, the rest cut off, a byte inserted; with bSmallValues also a byte set to 0..3, which
// hits counts, kinds and indices), leaving the first uKeep bytes (the header) alone.
inline void ReplayMutations(const std::vector<uint8_t>& seed, uint32_t uRandomSeed, int nRuns, size_t uKeep,
                            bool bSmallValues = false)
{
    std::mt19937 random(uRandomSeed);
    for (int n = 0; n < nRuns && seed.size() > uKeep; ++n) {
        std::vector<uint8_t> m = seed;
        int nEdits = 1 + int(random() % 4);
        for (int e = 0; e < nEdits; ++e) {
            size_t uAt = uKeep + random() % (m.size() - uKeep);
            switch (random() % (bSmallValues ? 5 : 4)) {
            case 0: m[uAt] = uint8_t(random()); break;
            case 1: m[uAt] ^= uint8_t(1u << (random() % 8)); break;
            case 2: m.resize(uAt); break;
            case 3:
                if (bSmallValues) {
                    m[uAt] = uint8_t(random() % 4);
                    break;
                }
                [[fallthrough]];
            default: m.insert(m.begin() + long(uAt), uint8_t(random())); break;
            }
            if (m.size() <= uKeep)
                break;
        }
        LLVMFuzzerTestOneInput(m.data(), m.size());
    }
}

// The bytes of a memory block.
inline std::vector<uint8_t> BlockBytes(const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
    return std::vector<uint8_t>(p, p + pBlock->GetSize());
}

// The end of a replay program: "--write-seeds DIR" stores the seed; otherwise the seed runs, and
// without files on the command line nMutations mutations of it follow. Returns the exit code.
inline int FinishReplay(const std::vector<uint8_t>& seed, int argc, char** argv, uint32_t uRandomSeed,
                        int nMutations, size_t uKeep, bool bSmallValues = false)
{
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        WriteSeed(argv[2], seed);
        return 0;
    }
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    int nRuns = argc > 1 ? 0 : nMutations;
    ReplayMutations(seed, uRandomSeed, nRuns, uKeep, bSmallValues);
    std::printf("replayed %d inputs\n", nRuns + 1);
    return 0;
}

}  // namespace FUZZ
