// The "ZLIB" page codec over zlib's one-shot compress2 and uncompress, and its paged block.
#include "Tav/FS/fsCodecZLIB.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"

#include <zlib.h>

namespace TAV {

bool ZlibEncode(int32_t nLevel, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    uLongf uLen = uDstLen;
    if (compress2(pDst, &uLen, pSrc, uSrcLen, nLevel) != Z_OK)
        return false;
    uDstLen = uint32_t(uLen);
    return true;
}

bool ZlibDecode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    uLongf uLen = uDstLen;
    if (uncompress(pDst, &uLen, pSrc, uSrcLen) != Z_OK)
        return false;
    uDstLen = uint32_t(uLen);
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
