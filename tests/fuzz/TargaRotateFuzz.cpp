// Fuzz target of Targa rotation in place: the first byte picks the operation, the rest is the file. A file the rotation accepts comes back to its start when turned back.
#include "Orb/ScriptApi/Screenshots.h"
#include "FuzzReplay.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs ORB::RotateTargaImage there and back on one file: the copy is changed in place, changed
// again with the inverse operation and compared with the untouched input. A refusal must leave the
// bytes alone. Mirrors, the half turn and "none" must restore the whole file, while quarter turns
// are compared by header and pixels only.
const char* const kOperations[] = {"rot90", "rot270", "rot180", "flipx", "flipy", "flipxy", "none"};
constexpr size_t kOperationCount = sizeof(kOperations) / sizeof(kOperations[0]);

// The operation that undoes each one.
const char* Inverse(const std::string& sOperation)
{
    if (sOperation == "rot90")
        return "rot270";
    if (sOperation == "rot270")
        return "rot90";
    // These operations undo themselves. The pointer belongs to the caller's string, so it is good
    // only while that string lives unchanged.
    return sOperation.c_str();
}

std::vector<uint8_t> Targa(uint8_t uIdLength, uint16_t uWidth, uint16_t uHeight, uint8_t uBits, size_t uTail)
{
    // Targa(4, 2, 5, 32, 3) gives 18 + 4 + 2 * 5 * 4 + 3 = 65 bytes.
    std::vector<uint8_t> file(18 + uIdLength + size_t(uWidth) * uHeight * (uBits / 8) + uTail);
    file[0] = uIdLength;
    file[2] = 2;
    file[12] = uint8_t(uWidth);
    file[13] = uint8_t(uWidth >> 8);
    file[14] = uint8_t(uHeight);
    file[15] = uint8_t(uHeight >> 8);
    file[16] = uBits;
    // 37 is odd, so the pattern repeats only after 256 bytes and misplaced pixels show.
    for (size_t i = 18; i < file.size(); ++i)
        file[i] = uint8_t(i * 37 + 11);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize < 1)
        return 0;
    const std::string sOperation = kOperations[pData[0] % kOperationCount];
    const std::vector<uint8_t> original(pData + 1, pData + uSize);
    std::vector<uint8_t> file = original;
    if (ORB::RotateTargaImage(file, sOperation.c_str())) {
        FuzzRequire(file == original, "a refused file is left as it was");
        return 0;
    }
    std::vector<uint8_t> back = file;
    FuzzRequire(ORB::RotateTargaImage(back, Inverse(sOperation)) == nullptr, "a turned file turns back");
    const bool bTurned = sOperation == "rot90" || sOperation == "rot270";
    if (!bTurned) {
        FuzzRequire(back == original, "mirroring twice restores every byte");
        return 0;
    }
    // A turn drops the identification field and what follows the pixels.
    const size_t uPixels = back.size() - 18;
    // Byte 0 is left out: it holds the length of the dropped field, which also shifts the
    // original's pixels by original[0].
    FuzzRequire(std::memcmp(back.data() + 1, original.data() + 1, 17) == 0, "the header comes back");
    FuzzRequire(std::memcmp(back.data() + 18, original.data() + 18 + original[0], uPixels) == 0,
                "the pixels come back");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    // Seven operations over four files make 28 seeds.
    for (uint8_t uOperation = 0; uOperation < kOperationCount; ++uOperation)
        for (const std::vector<uint8_t>& file :
             {Targa(0, 3, 2, 24, 0), Targa(4, 2, 5, 32, 3), Targa(0, 4, 4, 16, 0), Targa(0, 3, 3, 8, 0)}) {
            std::vector<uint8_t> seed = {uOperation};
            seed.insert(seed.end(), file.begin(), file.end());
            seeds.push_back(seed);
        }
    return seeds;
}
