// Fuzz target: opens and reads arbitrary bytes as a stream of each page codec, and checks the codecs' round trips on them; its seeds.
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecLZIS.h"
#include "Tav/FS/fsCodecLZSS.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "FuzzReplay.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace TAV;

namespace {

using Bytes = std::vector<uint8_t>;
using Opener = const char* (*)(RefPtr<IBlock>&, RefPtr<IBlock>);

// Gives the codec a growable block of its own, so that writes through it never reach the fuzzer's
// input, which must stay unchanged.
RefPtr<IBlock> MemCopy(const uint8_t* pData, size_t uSize)
{
    RefPtr<IBlock> p;
    CreateMemBlock(p, 256);
    p->SetSize(uint32_t(uSize));
    if (uSize)
        p->Write(0, pData, uint32_t(uSize));
    return p;
}

// Reads a bounded sample of the logical bytes: the start, the middle and the end.
void ReadSample(IBlock& Block)
{
    static uint8_t Buffer[4096];
    const uint32_t uSize = Block.GetSize();
    // Stops after 256 KiB, that is 64 full buffers, because a small input may claim a huge logical
    // size. The last piece is clipped to the end.
    for (uint32_t uOffset = 0; uOffset < uSize && uOffset < (256u << 10); uOffset += sizeof(Buffer))
        Block.Read(uOffset, Buffer, std::min<uint32_t>(sizeof(Buffer), uSize - uOffset));
    Block.Read(uSize / 2, Buffer, std::min<uint32_t>(sizeof(Buffer), uSize - uSize / 2));
    // The offset is clamped so that a short stream does not wrap below zero: 10 logical bytes are
    // read from offset 0, and an empty stream asks for zero bytes.
    Block.Read(uSize - std::min<uint32_t>(sizeof(Buffer), uSize), Buffer, std::min<uint32_t>(sizeof(Buffer), uSize));
}

// A stream that opens takes a write in one page; after flushing and reopening, that write reads back.
void WriteAndReread(Opener Open, const uint8_t* pData, size_t uSize)
{
    // The inner block is kept apart from the codec block because it must outlive it: the second
    // opening sees only what the flush left there.
    RefPtr<IBlock> pInner = MemCopy(pData, uSize), pBlock;
    if (Open(pBlock, pInner))
        return;
    const uint32_t uLogical = pBlock->GetSize();
    if (uLogical < 64 || uLogical > (4u << 20))
        return;
    const uint8_t Pattern[64] = {'w', 'r', 'i', 't', 't', 'e', 'n'};
    // A third of the way in, so the write lands inside existing data rather than at its start: 300
    // logical bytes put it at offset 100.
    const uint32_t uAt = uLogical / 3;
    // Arbitrary bytes may open and still hold damaged pages, so a refused write or flush is a
    // normal end. Only when both succeed must the data read back.
    if (pBlock->Write(uAt, Pattern, sizeof(Pattern)) || pBlock->Flush())
        return;
    // Dropping the codec block first discards whatever it holds in memory, so the check below
    // depends on the stored bytes alone.
    pBlock.Reset();
    FuzzRequire(!Open(pBlock, pInner), "a flushed stream reopens");
    uint8_t Back[sizeof(Pattern)];
    FuzzRequire(!pBlock->Read(uAt, Back, sizeof(Back)) && !std::memcmp(Back, Pattern, sizeof(Back)), "a written range reads back");
}

// Both codecs must restore whatever they encode, so here, unlike in RawDecoders, a failure stops
// the fuzzer. Only the first 4096 bytes are used, which bounds the cost of the six round trips.
void RoundTrips(const uint8_t* pData, size_t uSize)
{
    const uint32_t uLen = uint32_t(std::min<size_t>(uSize, 4096));
    // One buffer, sized by the LZIS bound, serves both codecs. The spare byte in Decoded lets a
    // result one byte too long show up as a length mismatch, and keeps the buffer non-empty for
    // empty input.
    Bytes Encoded(LZISBufferSize(uLen)), Decoded(uLen + 1);
    for (uint8_t uParam : {uint8_t(0xA1), uint8_t(0xC4), uint8_t(0xC5)}) {
        // Both lengths go in as capacities and come back as the bytes produced, so they are set
        // afresh for each parameter.
        uint32_t uEnc = uint32_t(Encoded.size()), uDec = uint32_t(Decoded.size());
        FuzzRequire(LZSSEncode(uParam, pData, uLen, Encoded.data(), uEnc), "LZSS encodes within its bound");
        FuzzRequire(LZSSDecode(uParam, Encoded.data(), uEnc, Decoded.data(), uDec), "LZSS decodes its own output");
        FuzzRequire(uDec == uLen && !std::memcmp(Decoded.data(), pData, uLen), "LZSS round trip");
    }
    for (uint8_t uMethod = 1; uMethod <= 3; ++uMethod) {
        uint32_t uEnc = uint32_t(Encoded.size()), uDec = uint32_t(Decoded.size());
        FuzzRequire(LZISEncode(*GetLZISParams(uMethod), pData, uLen, Encoded.data(), uEnc), "LZIS encodes within its bound");
        FuzzRequire(LZISDecode(Encoded.data(), uEnc, Decoded.data(), uDec), "LZIS decodes its own output");
        FuzzRequire(uDec == uLen && !std::memcmp(Decoded.data(), pData, uLen), "LZIS round trip");
    }
}

// The raw decoders on the input itself: they may refuse it, never misbehave.
void RawDecoders(const uint8_t* pData, size_t uSize)
{
    static uint8_t Out[65536];
    uint32_t uOut = sizeof(Out);
    // The first byte serves as the codec parameter and the rest as the data, so at least two bytes
    // are needed.
    if (uSize > 1)
        LZSSDecode(pData[0], pData + 1, uint32_t(uSize - 1), Out, uOut);
    // The previous call may have changed the length, so the full capacity is restored.
    uOut = sizeof(Out);
    LZISDecode(pData, uint32_t(uSize), Out, uOut);
}

// Builds repeatable test data: about one step in four adds a random byte, the others a word from a
// short list, so the codecs meet both repeats and bytes that match poorly.
Bytes Content(size_t n, uint32_t uSeed)
{
    static const char* Words[] = {"road ", "house ", "market ", "citizen ", "river ", "bridge\n"};
    std::mt19937 Rng(uSeed);
    Bytes Out;
    while (Out.size() < n) {
        if (Rng() % 4 == 0) {
            Out.push_back(uint8_t(Rng()));
            continue;
        }
        const std::string w = Words[Rng() % 6];
        Out.insert(Out.end(), w.begin(), w.end());
    }
    // The last word may run past n, so the surplus is cut off.
    Out.resize(n);
    return Out;
}

// Takes a std::function so that plain create functions and the lambdas that fix extra arguments
// both fit. Any failing step gives an empty vector, which then becomes an empty seed.
Bytes Stream(const std::function<const char*(RefPtr<IBlock>&, RefPtr<IBlock>)>& Create, const Bytes& Data)
{
    RefPtr<IBlock> pInner, pBlock;
    CreateMemBlock(pInner, 256);
    if (Create(pBlock, pInner) || pBlock->SetSize(uint32_t(Data.size())) ||
        pBlock->Write(0, Data.data(), uint32_t(Data.size())) || pBlock->Flush())
        return {};
    // The codec block is released before the inner block is copied, so the seed is the stream as
    // it stands once its writer is gone.
    pBlock.Reset();
    Bytes Out(pInner->GetSize());
    pInner->Read(0, Out.data(), uint32_t(Out.size()));
    return Out;
}

}  // namespace

// Valid streams of every codec: empty, one short page, several pages, small and large pages.
std::vector<Bytes> FuzzSeeds()
{
    std::vector<Bytes> Out;
    // With 32768-byte pages, 70000 bytes fill two pages and leave 4464 bytes in a third. The size
    // doubles as the random seed of the content.
    for (size_t uSize : {size_t(0), size_t(10), size_t(300), size_t(70000)}) {
        const Bytes Data = Content(uSize, uint32_t(uSize));
        Out.push_back(Stream([](RefPtr<IBlock>& o, RefPtr<IBlock> p) { return CreateZlibBlock(o, p, 32768, 6); }, Data));
        Out.push_back(Stream(CreateLZSSBlock, Data));
        Out.push_back(Stream(CreateLZISBlock, Data));
    }
    // At 100 bytes a page, the 5000 bytes spread over 50 pages.
    Out.push_back(Stream([](RefPtr<IBlock>& o, RefPtr<IBlock> p) { return CreateZlibBlock(o, p, 100, 9); }, Content(5000, 1)));
    return Out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > (1u << 20))
        return 0;
    for (Opener Open : {OpenZlibBlock, OpenLZSSBlock, OpenLZISBlock}) {
        RefPtr<IBlock> pBlock;
        // Each codec reads its own fresh copy, and WriteAndReread makes another, so no codec sees
        // what an earlier one wrote.
        if (!Open(pBlock, MemCopy(pData, uSize)))
            ReadSample(*pBlock);
        WriteAndReread(Open, pData, uSize);
    }
    RawDecoders(pData, uSize);
    RoundTrips(pData, uSize);
    return 0;
}
