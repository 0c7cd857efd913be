// Fuzz target of the sound-durations record walk, and its seeds.
#include "FuzzReplay.h"
#include "Orb/Sound/luaSound.h"

#include <cstring>
#include <string>

// Every record handed on lies inside the input: its name ends at a zero byte the walk found and
// its 4 duration bytes follow; the records together never exceed the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1 << 20)
        return 0;
    std::vector<uint8_t> bytes(pData, pData + uSize);
    size_t uConsumed = 0;
    ORB::WalkSoundDurations(bytes.data(), uint32_t(bytes.size()), "English", [&](const char* szName, int32_t) {
        size_t uLength = strlen(szName);
        if (strncmp(szName, "CurrentLanguage", 15) == 0)
            uLength = uLength - 15 + 7;
        uConsumed += uLength + 5;
        FuzzRequire(uConsumed <= uSize, "records stay inside the file");
    });
    return 0;
}

namespace {

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {
        Bytes(std::string("sfx/boom\0\x10\x27\0\0english/vo/a\0\xB0\x04\0\0", 30)),
        Bytes(std::string("a\0\x01\0\0", 5)),
        Bytes(std::string("ENGLISH\0\x01\x02\x03\x04name", 16)),
    };
}
