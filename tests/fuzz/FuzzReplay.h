// What a fuzz target gives the shared replay driver (FuzzReplay.cpp), and the check that stops a run on a broken property.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize);

// Valid inputs made through the engine's own writers: the replay's starting points and the
// libFuzzer corpus ("--write-seeds").
std::vector<std::vector<uint8_t>> FuzzSeeds();

// Ends the run when a property the target checks does not hold.
inline void FuzzRequire(bool bOk, const char* szWhat)
{
    if (!bOk) {
        std::fprintf(stderr, "fuzz property failed: %s\n", szWhat);
        std::abort();
    }
}
