// The "ZLIB" page codec over zlib's one-shot compress2 and uncompress.
#include "Tav/fsCodecZLIB.h"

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

}  // namespace TAV
