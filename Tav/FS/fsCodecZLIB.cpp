// The "ZLIB" page codec over zlib's one-shot compress2 and uncompress, and its paged block.
#include "Tav/FS/fsCodecZLIB.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"

#include <zlib.h>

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
    // zlib refuses a null output even of no bytes; an empty stream then decodes into this.
    Bytef uNone = 0;
    z.next_in = const_cast<Bytef*>(pSrc);
    z.avail_in = uSrcLen;
    z.next_out = pDst ? pDst : &uNone;
    z.avail_out = pDst ? uDstLen : 0;
    // The whole stream must end within the input and the capacity, as uncompress requires.
    if (inflate(&z, Z_FINISH) != Z_STREAM_END)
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
