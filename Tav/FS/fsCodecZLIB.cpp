// The "ZLIB" page codec over zlib's one-shot compress2 and uncompress, and its paged block.
#include "Tav/FS/fsCodecZLIB.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"

#include <zlib.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TAV {

namespace {

// Each thread keeps one deflate and one inflate state and resets it per page: setting a state up
// (and its 32 KB window and, for deflate, its hash tables) costs as much as a small page.
struct ZlibStates {
    z_stream m_Deflate = {};
    z_stream m_Inflate = {};
    int32_t m_nDeflateLevel = 0;
    bool m_bDeflate = false, m_bInflate = false;
    ~ZlibStates()
    {
        if (m_bDeflate)
            deflateEnd(&m_Deflate);
        if (m_bInflate)
            inflateEnd(&m_Inflate);
    }
};

ZlibStates& GetZlibStates()
{
    thread_local ZlibStates s_States;
    return s_States;
}

constexpr uint32_t kAdlerBase = 65521;
// Bytes one round of sums takes before they are reduced (zlib's bound for 32-bit sums).
constexpr size_t kAdlerRound = 5552;

// The Adler-32 checksum zlib keeps, continued from uAdler over n bytes. zlib's own sums a byte a
// step and costs a fifth of a page's decoding; this sums sixteen a step: the plain sum from the
// byte differences against zero, the weighted one (16 down to 1 within a step) from
// multiply-adds, and each step's share of the earlier steps' plain sums from a running total.
uint32_t Adler32(uint32_t uAdler, const uint8_t* p, size_t n)
{
    uint64_t s1 = uAdler & 0xFFFF, s2 = uAdler >> 16;
    while (n > 0) {
        size_t uRound = std::min(n, kAdlerRound);
        n -= uRound;
#if defined(__SSE2__)
        if (const size_t uSteps = uRound / 16) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i lastWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero, earlier = zero, weighted = zero;
            for (size_t k = 0; k < uSteps; ++k, p += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                earlier = _mm_add_epi32(earlier, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lastWeights));
            }
            alignas(16) uint32_t a[4], e[4], w[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(a), sums);
            _mm_store_si128(reinterpret_cast<__m128i*>(e), earlier);
            _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
            s2 += s1 * 16 * uSteps + 16 * (uint64_t(e[0]) + e[1] + e[2] + e[3]) + (uint64_t(w[0]) + w[1] + w[2] + w[3]);
            s1 += uint64_t(a[0]) + a[1] + a[2] + a[3];
            uRound -= uSteps * 16;
        }
#endif
        for (; uRound > 0; --uRound) {
            s1 += *p++;
            s2 += s1;
        }
        s1 %= kAdlerBase;
        s2 %= kAdlerBase;
    }
    return uint32_t(s2 << 16 | s1);
}

}  // namespace

bool ZlibEncode(int32_t nLevel, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    ZlibStates& states = GetZlibStates();
    z_stream& z = states.m_Deflate;
    if (states.m_bDeflate && states.m_nDeflateLevel != nLevel) {
        deflateEnd(&z);
        states.m_bDeflate = false;
    }
    if (!states.m_bDeflate) {
        z = z_stream{};
        if (deflateInit(&z, nLevel) != Z_OK)
            return false;
        states.m_bDeflate = true;
        states.m_nDeflateLevel = nLevel;
    } else if (deflateReset(&z) != Z_OK) {
        return false;
    }
    z.next_in = const_cast<Bytef*>(pSrc);
    z.avail_in = uSrcLen;
    z.next_out = pDst;
    z.avail_out = uDstLen;
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        return false;
    uDstLen = uint32_t(z.total_out);
    return true;
}

bool ZlibDecode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    ZlibStates& states = GetZlibStates();
    z_stream& z = states.m_Inflate;
    if (!states.m_bInflate) {
        z = z_stream{};
        if (inflateInit(&z) != Z_OK)
            return false;
        states.m_bInflate = true;
    } else if (inflateReset(&z) != Z_OK) {
        return false;
    }
    // zlib still reads the header and the stored checksum; the checksum is compared below.
    if (inflateValidate(&z, 0) != Z_OK)
        return false;
    // zlib refuses a null output even of no bytes; an empty stream then decodes into this.
    Bytef uNone = 0;
    z.next_in = const_cast<Bytef*>(pSrc);
    z.avail_in = uSrcLen;
    z.next_out = pDst ? pDst : &uNone;
    z.avail_out = pDst ? uDstLen : 0;
    // The whole stream must end within the input and the capacity, as uncompress requires.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END)
        return false;
    // The stream ends with the big-endian checksum of what it decodes to.
    const uint8_t* pCheck = pSrc + (uSrcLen - z.avail_in) - 4;
    const uint32_t uStored =
        uint32_t(pCheck[0]) << 24 | uint32_t(pCheck[1]) << 16 | uint32_t(pCheck[2]) << 8 | pCheck[3];
    if (Adler32(1, pDst ? pDst : &uNone, z.total_out) != uStored)
        return false;
    uDstLen = uint32_t(z.total_out);
    return true;
}

namespace {

// The level is not stored in the stream: a reopened stream compresses at zlib's default.
class CZlibBlock : public CPageCompressBlock
{
public:
    explicit CZlibBlock(int32_t nLevel) : m_nLevel(nLevel) {}
    ~CZlibBlock() override { WriteHeader(); }

    uint32_t GetTag() override { return FS::MakeCodecTag("ZLIB"); }
    uint32_t GetCodecHeaderSize() override { return 0; }
    const char* ReadCodecHeader(IBlock*, uint32_t) override { return nullptr; }
    const char* WriteCodecHeader(IBlock*, uint32_t) override { return nullptr; }
    uint64_t GetPageBufferSize(uint32_t uPageSize) override { return ZlibBufferSize(uPageSize); }
    uint64_t GetMaxDecodedSize(uint32_t uStored) override { return ZlibMaxDecodedSize(uStored); }
    const char* Encode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) override
    {
        return ZlibEncode(m_nLevel, pSrc, uSrcLen, pDst, uDstLen) ? nullptr : FormatError(g_szErrInvalidFormat, "<>");
    }
    const char* Decode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) override
    {
        return ZlibDecode(pSrc, uSrcLen, pDst, uDstLen) ? nullptr : FormatError(g_szErrInvalidFormat, "<>");
    }

private:
    int32_t m_nLevel;
};

}  // namespace

const char* CreateZlibBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner, uint32_t uPageSize, int32_t nLevel)
{
    if (uPageSize == 0) {
        out.Reset();
        return FormatError(g_szErrInvalidParameter, "page size 0");
    }
    return StartPageCompressBlock(out, new CZlibBlock(nLevel), pInner, uPageSize);
}

const char* OpenZlibBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner)
{
    return StartPageCompressBlock(out, new CZlibBlock(Z_DEFAULT_COMPRESSION), pInner, 0);
}

}  // namespace TAV
