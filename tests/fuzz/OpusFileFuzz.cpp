// Fuzz target of the Ogg Opus reader: opening, bounded reads across the stream and the time and offset conversions; its seeds.
#include "FuzzReplay.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/Sound/sndSoundFile.h"

#include "../support/SoundFixtures.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace TAV;

namespace {

// Rewrites the checksum of every complete Ogg page: the reader drops a page whose checksum is
// wrong, so without this almost every mutation would end at the first changed page.
void FixOggChecksums(std::vector<uint8_t>& bytes)
{
    static const auto s_table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t p = 0; p + 27 <= bytes.size(); ++p) {
        if (std::memcmp(&bytes[p], "OggS", 4) != 0)
            continue;
        const size_t uSegments = bytes[p + 26];
        if (p + 27 + uSegments > bytes.size())
            return;
        size_t uLength = 27 + uSegments;
        for (size_t s = 0; s < uSegments; ++s)
            uLength += bytes[p + 27 + s];
        if (p + uLength > bytes.size())
            return;
        std::memset(&bytes[p + 22], 0, 4);
        uint32_t uCrc = 0;
        for (size_t i = p; i < p + uLength; ++i)
            uCrc = (uCrc << 8) ^ s_table[(uCrc >> 24) ^ bytes[i]];
        for (int k = 0; k < 4; ++k)
            bytes[p + 22 + k] = uint8_t(uCrc >> (8 * k));
        p += uLength - 1;
    }
}

}  // namespace

// A stream that opens reads whole frames within its size at the start, the middle and the end,
// and converts times to offsets within its size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1 << 20)
        return 0;
    std::vector<uint8_t> bytes(pData, pData + uSize);
    FixOggChecksums(bytes);
    RefPtr<IBlock> pBlock;
    CreateStaticMemBlock(pBlock, bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
    OpusFile file;
    if (file.Open(pBlock))
        return 0;
    const uint32_t uFrame = file.GetBlockAlign();
    FuzzRequire(uFrame > 0 && file.GetSize() % uFrame == 0, "the size holds whole frames");
    // 20 ms of six channels: decoding a long stream whole would only cost time.
    static uint8_t buffer[960 * 6 * 2];
    const uint32_t uLength = file.GetSize();
    const uint32_t uLast = uLength - std::min<uint32_t>(uLength, sizeof(buffer)) / uFrame * uFrame;
    for (uint32_t uOffset : {0u, uLength / 2 / uFrame * uFrame, uLast}) {
        const uint32_t n = file.Read(buffer, uOffset, sizeof(buffer));
        FuzzRequire(n <= sizeof(buffer) && n <= uLength - std::min(uOffset, uLength), "a read stays within the stream");
    }
    const int32_t nDuration = file.GetDuration();
    for (int32_t nMs : {-1, 0, 1, 7, nDuration / 2, nDuration, nDuration + 1, 22369622, INT32_MAX}) {
        const uint32_t uOffset = file.OffsetFromTime(nMs);
        FuzzRequire(uOffset <= file.GetSize(), "a time's offset lies within the stream");
        file.TimeFromOffset(uOffset);
    }
    return 0;
}

// Streams of one, two and six channels in mapping families 0 and 1.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {TEST::ToneOpus(1, 60), TEST::ToneOpus(2, 100), TEST::ToneOpus(6, 40, 1), TEST::ToneOpus(2, 20, 1)};
}
