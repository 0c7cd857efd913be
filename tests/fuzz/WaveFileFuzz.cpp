// Fuzz target of the WAVE reader's header walk and reads, and its seeds.
#include "FuzzReplay.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/Sound/sndSoundFile.h"

#include <cstring>
#include <string>

using namespace TAV;

// A file that opens reads exactly its data size in whole reads, never more, and converts times
// to offsets within the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // The cap also keeps the narrowing of the size to uint32_t below lossless.
    if (uSize > 1 << 20)
        return 0;
    // A heap copy of the exact size lets the address sanitizer catch a read one byte past the
    // input.
    std::vector<uint8_t> bytes(pData, pData + uSize);
    RefPtr<IBlock> pBlock;
    CreateStaticMemBlock(pBlock, bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
    WaveFile file;
    // A true result means the file was refused, which is a valid outcome.
    if (file.Open(pBlock))
        return 0;
    FuzzRequire(file.GetSize() <= uSize, "the data fits in the file");
    uint8_t buffer[1000];
    uint32_t uTotal = 0;
    for (uint32_t uOffset = 0; uOffset < file.GetSize();) {
        uint32_t n = file.Read(buffer, uOffset, sizeof(buffer));
        // Short reads are allowed, but a zero would leave uOffset unchanged and loop forever.
        FuzzRequire(n > 0 && n <= sizeof(buffer), "a read inside the data returns bytes");
        uOffset += n;
        uTotal += n;
    }
    FuzzRequire(uTotal == file.GetSize(), "the reads add up to the data size");
    FuzzRequire(file.Read(buffer, file.GetSize(), 10) == 0, "nothing past the end");
    for (int32_t nMs : {-1, 0, 1, 7, file.GetDuration() / 2, file.GetDuration(), INT32_MAX}) {
        uint32_t uOffset = file.OffsetFromTime(nMs);
        FuzzRequire(uOffset <= file.GetSize(), "a time's offset lies within the data");
        file.TimeFromOffset(uOffset);
    }
    return 0;
}

namespace {

// Appends a chunk header: four characters of sz, then uValue in little-endian order.
void Put(std::vector<uint8_t>& out, const char* sz, uint32_t uValue)
{
    out.insert(out.end(), sz, sz + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uValue >> (8 * i)));
}

// uDataClaim goes into the data chunk's header while uData bytes really follow, so a seed can
// promise more than it holds.
std::vector<uint8_t> Wave(uint16_t uChannels, uint16_t uBits, uint32_t uDataClaim, uint32_t uData, bool bOddChunk)
{
    std::vector<uint8_t> out;
    Put(out, "RIFF", 0);
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    if (bOddChunk) {
        Put(out, "LIST", 3);
        // Three bytes and a pad, since RIFF chunks start on even offsets.
        out.insert(out.end(), {1, 2, 3, 0});
    }
    Put(out, "fmt ", 16);
    uint16_t uAlign = uint16_t(uChannels * uBits / 8);
    // The 32-bit rates are split into low and high halves; the largest seed gives 8000 * 8 =
    // 64000, so a zero high half suffices.
    const uint16_t fmt[8] = {1, uChannels, 8000, 0, uint16_t(8000 * uAlign), 0, uAlign, uBits};
    for (uint16_t v : fmt) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    Put(out, "data", uDataClaim);
    for (uint32_t i = 0; i < uData; ++i)
        out.push_back(uint8_t(i));
    return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    // The third claim wraps 32-bit arithmetic: data offset 44 + 0xFFFFFFF0 gives 28.
    return {Wave(1, 16, 40, 40, false), Wave(2, 8, 100, 30, true), Wave(2, 16, 0xFFFFFFF0, 12, false),
            Wave(4, 16, 16, 16, true)};
}
