// Benchmark of the page codecs through the paged compressed block, against stock zlib on the same 16 MB of text and binary, the zlib pair in alternating rounds.
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsCodecLZIS.h"
#include "Tav/FS/fsCodecLZSS.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "RatioReporter.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace TAV;

namespace {

using Bytes = std::vector<uint8_t>;
// 16 MB, or 512 pages of 32 KB.
constexpr size_t DATA_SIZE = 16u << 20;
constexpr int kRounds = 5;

// Alternating 256 KB stretches: word text, little-endian records with slowly changing fields
// (as in saved games and grids), and a little noise.
Bytes MakeData()
{
    static const char* Words[] = {"the ", "city ", "builds ", "roads ", "and ", "houses ", "near ", "the river, ",
        "while ", "citizens ", "walk ", "to ", "market.\n", "Workshop", "{x = 12, y = 40}, "};
    // The fixed seed gives the same bytes in each run, so ratios and speeds can be compared
    // between runs.
    std::mt19937 Rng(1234);
    Bytes Out;
    Out.reserve(DATA_SIZE);
    int32_t nValue = 0;
    for (int nPart = 0; Out.size() < DATA_SIZE; ++nPart) {
        // End of this stretch, capped at the total. The 16 MB make 64 stretches: 32 of text, 16 of
        // records and 16 of noise.
        const size_t uEnd = std::min(DATA_SIZE, Out.size() + (256u << 10));
        switch (nPart % 4) {
        case 0:
        case 2:
            while (Out.size() < uEnd) {
                const char* sz = Words[Rng() % std::size(Words)];
                Out.insert(Out.end(), sz, sz + std::strlen(sz));
            }
            break;
        case 1:
            while (Out.size() < uEnd) {
                // A random walk with steps of -3 to 3, continued across the record stretches, so
                // neighbouring records differ mostly in the low bytes of the first field.
                nValue += int32_t(Rng() % 7) - 3;
                // Twelve bytes: the walking value, a small random number from 0 to 15 and a
                // constant.
                const int32_t Record[3] = {nValue, int32_t(Rng() % 16), 1000};
                const uint8_t* p = reinterpret_cast<const uint8_t*>(Record);
                Out.insert(Out.end(), p, p + sizeof(Record));
            }
            break;
        default:
            // About one byte in eight is random and the others are zero.
            while (Out.size() < uEnd)
                Out.push_back(uint8_t(Rng() % 256 < 32 ? Rng() : 0));
        }
        // A word or record can run past the stretch's end and is cut here. 262144 is no multiple
        // of 12, so a record stretch ends with 4 bytes of a broken record.
        Out.resize(std::min(Out.size(), uEnd));
    }
    return Out;
}

// Returns the shortest of nRepeat runs: other work on the machine can only lengthen a run, so the
// minimum is the least disturbed.
double Seconds(const std::function<void()>& Run, int nRepeat)
{
    double dBest = 1e30;
    for (int i = 0; i < nRepeat; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        Run();
        dBest = std::min(dBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return dBest;
}

// Speeds count uncompressed megabytes in both directions; the ratio is packed size over original
// size, so smaller is better.
struct Result {
    std::string sName;
    double dEncodeMBs, dDecodeMBs, dRatio;
};

void Print(const Result& r)
{
    std::printf("%-22s encode %8.1f MB/s   decode %8.1f MB/s   ratio %.3f\n", r.sName.c_str(), r.dEncodeMBs,
        r.dDecodeMBs, r.dRatio);
}

// Writes the data through a paged block into a memory block, reads it back and compares. The block
// calls report failure with a non-null result, so each || chain stops at the first failing step
// and the message follows.
Result PagedCodec(const char* szName, const std::function<const char*(RefPtr<IBlock>&, RefPtr<IBlock>)>& Create,
    const char* (*Open)(RefPtr<IBlock>&, RefPtr<IBlock>), const Bytes& Data)
{
    const double dMB = double(Data.size()) / (1 << 20);
    // Declared outside the lambdas because the decoding reads what the last encoding run left
    // here.
    RefPtr<IBlock> pInner;
    const double dEncode = Seconds(
        [&] {
            // Each run encodes into a new memory block, so no run builds on the pages of the one
            // before.
            CreateMemBlock(pInner, 16384);
            RefPtr<IBlock> pBlock;
            // Flush belongs to the timed work, so that data still waiting to be written is counted
            // as well.
            if (Create(pBlock, pInner) || pBlock->SetSize(uint32_t(Data.size())) ||
                pBlock->Write(0, Data.data(), uint32_t(Data.size())) || pBlock->Flush())
                std::printf("%s: encoding failed\n", szName);
        },
        3);
    Bytes Out(Data.size());
    const double dDecode = Seconds(
        [&] {
            // The block is opened anew in each run, so opening counts as part of decoding.
            RefPtr<IBlock> pBlock;
            if (Open(pBlock, pInner) || pBlock->Read(0, Out.data(), uint32_t(Out.size())))
                std::printf("%s: decoding failed\n", szName);
        },
        3);
    if (Out != Data)
        std::printf("%s: round trip differs\n", szName);
    // The inner block's whole size is used, so whatever the paged format stores besides the packed
    // data counts against the ratio.
    return {szName, dMB / dEncode, dMB / dDecode, double(pInner->GetSize()) / double(Data.size())};
}

// Packs the data as one single zlib stream. Unlike the paged blocks, matches here may reach back
// across 32 KB page borders, which favours the ratio but allows no access to a single page.
Result StockZlib(int nLevel, const Bytes& Data)
{
    const double dMB = double(Data.size()) / (1 << 20);
    // compressBound gives the worst-case size, so the output buffer cannot be too small even for
    // data that does not shrink.
    Bytes Packed(compressBound(uLong(Data.size())));
    uLongf uPacked = 0;
    const double dEncode = Seconds(
        [&] {
            // The length is both input and output: capacity going in, packed size coming out. It
            // is therefore set again before each run, and so is uOut below.
            uPacked = Packed.size();
            compress2(Packed.data(), &uPacked, Data.data(), uLong(Data.size()), nLevel);
        },
        3);
    Bytes Out(Data.size());
    const double dDecode = Seconds(
        [&] {
            uLongf uOut = Out.size();
            uncompress(Out.data(), &uOut, Packed.data(), uPacked);
        },
        3);
    return {"stock zlib level " + std::to_string(nLevel), dMB / dEncode, dMB / dDecode,
        double(uPacked) / double(Data.size())};
}

// Paged ZLIB against stock zlib at the same level, encode and decode, in alternating rounds of
// 0.3 s or more each.
void CompareWithStockZlib(const Bytes& Data)
{
    // Shared by the two paged lambdas: DecodePaged reads the block that the last EncodePaged
    // filled, so encoding has to come first.
    RefPtr<IBlock> pInner;
    auto EncodePaged = [&](int n) {
        for (int k = 0; k < n; ++k) {
            CreateMemBlock(pInner, 16384);
            RefPtr<IBlock> pBlock;
            // -1 is zlib's default level, which stands for 6, the level the peer's deflate state
            // is given.
            if (CreateZlibBlock(pBlock, pInner, 32768, -1) || pBlock->SetSize(uint32_t(Data.size())) ||
                pBlock->Write(0, Data.data(), uint32_t(Data.size())) || pBlock->Flush())
                std::printf("paged ZLIB: encoding failed\n");
        }
    };
    Bytes Out(Data.size());
    auto DecodePaged = [&](int n) {
        for (int k = 0; k < n; ++k) {
            RefPtr<IBlock> pBlock;
            if (OpenZlibBlock(pBlock, pInner) || pBlock->Read(0, Out.data(), uint32_t(Out.size())))
                std::printf("paged ZLIB: decoding failed\n");
        }
    };
    // The peer: the same 32 KB pages, each its own zlib stream at level 6, through one deflate and
    // one inflate state reset per page, as a careful user of zlib writes it.
    constexpr uint32_t kPage = 32768;
    // Rounds up so that a partial last page would still be counted; 16 MB gives exactly 512.
    const uint32_t uPages = uint32_t((Data.size() + kPage - 1) / kPage);
    // Each buffer has the worst-case size of one page, so a single deflate call can finish the
    // stream.
    std::vector<Bytes> Pages(uPages, Bytes(compressBound(kPage)));
    std::vector<uLong> PageLengths(uPages);
    // Zeroed states make zlib use its default allocation functions, and inflateInit also looks at
    // the input fields.
    z_stream Deflater = {}, Inflater = {};
    deflateInit(&Deflater, 6);
    inflateInit(&Inflater);
    auto EncodeStock = [&](int n) {
        for (int k = 0; k < n; ++k)
            for (uint32_t i = 0; i < uPages; ++i) {
                // Resetting keeps the allocated state and the level but begins a new stream. It
                // also sets total_out back to zero, which is why that field is the length of this
                // page alone below.
                deflateReset(&Deflater);
                // The cast serves the type of next_in; deflate reads its input without changing
                // it.
                Deflater.next_in = const_cast<Bytef*>(&Data[size_t(i) * kPage]);
                Deflater.avail_in = uInt(std::min<size_t>(kPage, Data.size() - size_t(i) * kPage));
                Deflater.next_out = Pages[i].data();
                Deflater.avail_out = uInt(Pages[i].size());
                deflate(&Deflater, Z_FINISH);
                PageLengths[i] = Deflater.total_out;
            }
    };
    Bytes StockOut(Data.size());
    auto DecodeStock = [&](int n) {
        for (int k = 0; k < n; ++k)
            for (uint32_t i = 0; i < uPages; ++i) {
                inflateReset(&Inflater);
                Inflater.next_in = Pages[i].data();
                // The stored length is needed because the buffer itself keeps its worst-case size.
                Inflater.avail_in = uInt(PageLengths[i]);
                Inflater.next_out = &StockOut[size_t(i) * kPage];
                Inflater.avail_out = uInt(std::min<size_t>(kPage, Data.size() - size_t(i) * kPage));
                // Z_STREAM_END comes back only once the page's whole stream is unpacked and its
                // checksum matches.
                if (inflate(&Inflater, Z_FINISH) != Z_STREAM_END)
                    std::printf("stock zlib: decoding failed\n");
            }
    };
    // An untimed pass that fills the page buffers and their lengths before the rounds begin.
    EncodeStock(1);
    std::vector<double> Encode, Decode;
    for (int r = 0; r < kRounds; ++r) {
        // Encoding is timed before decoding within a round, which leaves the packed data that both
        // decoders need.
        const auto [dPagedEncode, dStockEncode] =
            TimeInTurn(r, [&] { return SecondsPerCall(EncodePaged); }, [&] { return SecondsPerCall(EncodeStock); });
        Encode.push_back(dPagedEncode / dStockEncode);
        const auto [dPagedDecode, dStockDecode] =
            TimeInTurn(r, [&] { return SecondsPerCall(DecodePaged); }, [&] { return SecondsPerCall(DecodeStock); });
        Decode.push_back(dPagedDecode / dStockDecode);
    }
    deflateEnd(&Deflater);
    inflateEnd(&Inflater);
    // Compares the output of the last decoding on each side, after the timing.
    if (Out != Data || StockOut != Data)
        std::printf("round trip differs\n");
    std::printf("\ntime of paged ZLIB / stock zlib level 6 over the same 32 KB pages (one state reset per page), %d "
                "alternating rounds (below 1: faster)\n",
                kRounds);
    PrintMedianRatio("encode", Encode);
    PrintMedianRatio("decode", Decode);
}

}  // namespace

int main()
{
    const Bytes Data = MakeData();
    std::printf("%zu bytes of text and binary, 32 KB pages, best of 3 runs\n\n", Data.size());
    // The lambda fixes page size and level, so that this codec fits the two-argument form the
    // other Create functions have.
    Print(PagedCodec(
        "paged ZLIB (default)", [](RefPtr<IBlock>& out, RefPtr<IBlock> p) { return CreateZlibBlock(out, p, 32768, -1); },
        OpenZlibBlock, Data));
    Print(PagedCodec("paged LZSS (0xC4)", CreateLZSSBlock, OpenLZSSBlock, Data));
    Print(PagedCodec("paged LZIS (method 2)", CreateLZISBlock, OpenLZISBlock, Data));
    for (int nLevel : {1, 6, 9})
        Print(StockZlib(nLevel, Data));
    CompareWithStockZlib(Data);
    return 0;
}
