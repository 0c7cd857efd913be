// The "LZSS" page codec: binary-tree match finder, per-parameter decoders, and its paged block.
#include "Tav/FS/fsCodecLZSS.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsBitWriter.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace TAV {

bool IsLZSSParamSupported(uint8_t uParam)
{
    const unsigned uW = uParam >> 4, uL = uParam & 15;
    return uW >= 10 && uW <= 12 && uL >= 1 && uL <= 5;
}

namespace {

// Binary search trees over the window, one per first byte, ordered by the (at most uMaxLen) bytes
// that follow each position. Nodes are window slots (position mod window size): inserting a
// position first removes the one that leaves the window from the same slot, so the trees only
// ever hold the last window - 1 positions and every match distance fits the W-bit field.
// A key that runs into the end of the input compares below every longer key that it prefixes;
// this keeps the order total and the found length exact up to the bytes that remain.
class LZSSMatchTree {
public:
    LZSSMatchTree(const uint8_t* pSrc, uint32_t uSrcLen, uint32_t uWindow, uint32_t uMaxLen)
        : m_pSrc(pSrc), m_uSrcLen(uSrcLen), m_uMask(uWindow - 1), m_uMaxLen(uMaxLen), m_uNil(uWindow),
          m_Left(uWindow + 1, uWindow), m_Right(uWindow + 257, uWindow), m_Parent(uWindow + 1, uWindow)
    {
    }

    // Inserts position r and returns the longest match among the positions before it; uMatchPos
    // is valid when the result is not 0.
    uint32_t Insert(uint32_t r, uint32_t& uMatchPos)
    {
        const uint32_t s = r & m_uMask;
        Remove(s);
        const uint8_t* pKey = m_pSrc + r;
        const uint32_t uLimit = std::min(m_uMaxLen, m_uSrcLen - r);
        uint32_t p = m_uNil + 1 + pKey[0];
        int nCmp = 1;
        uint32_t uMatchLen = 0;
        // Every node below the current one lies between the nearest nodes passed on either side,
        // so it shares at least the shorter of their common prefixes with the key.
        uint32_t uLeftLen = 1, uRightLen = 1;
        uint32_t* pLeft = m_Left.data();
        uint32_t* pRight = m_Right.data();
        pLeft[s] = pRight[s] = m_uNil;
        for (;;) {
            uint32_t* pNext = nCmp >= 0 ? pRight : pLeft;
            if (pNext[p] == m_uNil) {
                pNext[p] = s;
                m_Parent[s] = p;
                return uMatchLen;
            }
            p = pNext[p];
            const uint32_t uPos = r - ((r - p) & m_uMask);
            const uint8_t* pNode = m_pSrc + uPos;
            uint32_t i = std::min(uLeftLen, uRightLen);
            while (i < uLimit && pKey[i] == pNode[i])
                ++i;
            if (i < uLimit)
                nCmp = int(pKey[i]) - int(pNode[i]);
            else
                nCmp = uLimit < m_uMaxLen ? -1 : 0;
            if (nCmp > 0)
                uRightLen = i;
            else if (nCmp < 0)
                uLeftLen = i;
            if (i > uMatchLen) {
                uMatchPos = uPos;
                uMatchLen = i;
                if (i >= m_uMaxLen)
                    break;
            }
        }
        // Equal keys: the new position takes the old one's place, so the tree keeps the nearest.
        m_Parent[s] = m_Parent[p];
        m_Left[s] = m_Left[p];
        m_Right[s] = m_Right[p];
        m_Parent[m_Left[p]] = s;
        m_Parent[m_Right[p]] = s;
        if (m_Right[m_Parent[p]] == p)
            m_Right[m_Parent[p]] = s;
        else
            m_Left[m_Parent[p]] = s;
        m_Parent[p] = m_uNil;
        return uMatchLen;
    }

private:
    void Remove(uint32_t p)
    {
        if (m_Parent[p] == m_uNil)
            return;
        uint32_t q;
        if (m_Right[p] == m_uNil)
            q = m_Left[p];
        else if (m_Left[p] == m_uNil)
            q = m_Right[p];
        else {
            q = m_Left[p];
            if (m_Right[q] != m_uNil) {
                do
                    q = m_Right[q];
                while (m_Right[q] != m_uNil);
                m_Right[m_Parent[q]] = m_Left[q];
                m_Parent[m_Left[q]] = m_Parent[q];
                m_Left[q] = m_Left[p];
                m_Parent[m_Left[p]] = q;
            }
            m_Right[q] = m_Right[p];
            m_Parent[m_Right[p]] = q;
        }
        m_Parent[q] = m_Parent[p];
        if (m_Right[m_Parent[p]] == p)
            m_Right[m_Parent[p]] = q;
        else
            m_Left[m_Parent[p]] = q;
        m_Parent[p] = m_uNil;
    }

    const uint8_t* m_pSrc;
    uint32_t m_uSrcLen;
    uint32_t m_uMask;
    uint32_t m_uMaxLen;
    uint32_t m_uNil;  // also the slot that absorbs writes for missing children
    std::vector<uint32_t> m_Left;
    std::vector<uint32_t> m_Right;  // the 256 roots follow the nil slot
    std::vector<uint32_t> m_Parent;
};

// Reads uBits (at most 17) MSB-first at bit uBit; bytes past the end read as 0, so the caller
// checks the bit count against the input length before trusting the value.
inline uint32_t PeekBits(const uint8_t* pSrc, uint32_t uSrcLen, uint64_t uBit, unsigned uBits)
{
    const uint64_t uByte = uBit >> 3;
    uint32_t uWord;
    if (uByte + 3 <= uSrcLen)
        uWord = uint32_t(pSrc[uByte]) << 16 | uint32_t(pSrc[uByte + 1]) << 8 | pSrc[uByte + 2];
    else {
        uWord = 0;
        for (uint64_t i = 0; i < 3; ++i)
            uWord = uWord << 8 | (uByte + i < uSrcLen ? pSrc[uByte + i] : 0);
    }
    return (uWord >> (24 - (uBit & 7) - uBits)) & ((1u << uBits) - 1);
}

template <unsigned W, unsigned L>
bool DecodeLZSS(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    constexpr uint32_t uWindow = 1u << W;
    const uint64_t uTotalBits = uint64_t(uSrcLen) * 8;
    const uint32_t uCapacity = uDstLen;
    uint64_t uBit = 0;
    uint32_t uOut = 0;
    do {
        if (uBit + 9 <= uTotalBits && PeekBits(pSrc, uSrcLen, uBit, 1)) {
            if (uOut >= uCapacity)
                return false;
            pDst[uOut++] = uint8_t(PeekBits(pSrc, uSrcLen, uBit + 1, 8));
            uBit += 9;
            continue;
        }
        if (uBit + 1 + W + L > uTotalBits || PeekBits(pSrc, uSrcLen, uBit, 1))
            return false;
        const uint32_t uFields = PeekBits(pSrc, uSrcLen, uBit + 1, W + L);
        uBit += 1 + W + L;
        const uint32_t uCode = uFields >> L;
        const uint32_t uLen = (uFields & ((1u << L) - 1)) + 2;
        // A zero distance field is never written by the encoder; accepting it would hand out
        // bytes that the page never held.
        if (uCode == 0 || uWindow - uCode > uOut || uLen > uCapacity - uOut)
            return false;
        const uint8_t* pFrom = pDst + uOut - (uWindow - uCode);
        for (uint32_t i = 0; i < uLen; ++i)
            pDst[uOut + i] = pFrom[i];
        uOut += uLen;
    } while ((uBit >> 3) + 1 < uSrcLen);
    uDstLen = uOut;
    return true;
}

template <unsigned W>
bool DecodeLZSSLength(unsigned uL, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    switch (uL) {
    case 1: return DecodeLZSS<W, 1>(pSrc, uSrcLen, pDst, uDstLen);
    case 2: return DecodeLZSS<W, 2>(pSrc, uSrcLen, pDst, uDstLen);
    case 3: return DecodeLZSS<W, 3>(pSrc, uSrcLen, pDst, uDstLen);
    case 4: return DecodeLZSS<W, 4>(pSrc, uSrcLen, pDst, uDstLen);
    case 5: return DecodeLZSS<W, 5>(pSrc, uSrcLen, pDst, uDstLen);
    }
    return false;
}

}  // namespace

bool LZSSEncode(uint8_t uParam, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    if (!IsLZSSParamSupported(uParam))
        return false;
    const unsigned uW = uParam >> 4, uL = uParam & 15;
    const uint32_t uWindow = 1u << uW, uMaxLen = (1u << uL) + 1;
    std::memset(pDst, 0, uDstLen);
    if (uSrcLen == 0) {
        uDstLen = 0;
        return true;
    }
    CBitWriter Writer(pDst, uDstLen);
    LZSSMatchTree Tree(pSrc, uSrcLen, uWindow, uMaxLen);
    uint32_t uMatchPos = 0;
    Writer.Put(0x100 | pSrc[0], 9);
    Tree.Insert(0, uMatchPos);
    for (uint32_t i = 1; i < uSrcLen && !Writer.Overflowed();) {
        const uint32_t uLen = Tree.Insert(i, uMatchPos);
        if (uLen < 2) {
            Writer.Put(0x100 | pSrc[i], 9);
            ++i;
            continue;
        }
        Writer.Put(0, 1);
        Writer.Put(uWindow - (i - uMatchPos), uW);
        Writer.Put(uLen - 2, uL);
        for (uint32_t j = i + 1; j < i + uLen; ++j)
            Tree.Insert(j, uMatchPos);
        i += uLen;
    }
    return Writer.Finish(uDstLen);
}

bool LZSSDecode(uint8_t uParam, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    if (!IsLZSSParamSupported(uParam))
        return false;
    if (uSrcLen == 0) {
        uDstLen = 0;
        return true;
    }
    const unsigned uL = uParam & 15;
    switch (uParam >> 4) {
    case 10: return DecodeLZSSLength<10>(uL, pSrc, uSrcLen, pDst, uDstLen);
    case 11: return DecodeLZSSLength<11>(uL, pSrc, uSrcLen, pDst, uDstLen);
    case 12: return DecodeLZSSLength<12>(uL, pSrc, uSrcLen, pDst, uDstLen);
    }
    return false;
}

namespace {

constexpr uint32_t LZSS_PAGE_SIZE = 32768;

class CLZSSBlock : public CPageCompressBlock
{
public:
    ~CLZSSBlock() override { WriteHeader(); }

    uint32_t GetTag() override { return FS::MakeCodecTag("LZSS"); }
    uint32_t GetCodecHeaderSize() override { return 2; }
    // Only the parameter byte is read; an unsupported one fails when a page is decoded.
    const char* ReadCodecHeader(IBlock* pBlock, uint32_t uOffset) override { return pBlock->Read(uOffset, &m_uParam, 1); }
    const char* WriteCodecHeader(IBlock* pBlock, uint32_t uOffset) override
    {
        const uint8_t uHeader[2] = {m_uParam, 0};
        return pBlock->Write(uOffset, uHeader, 2);
    }
    uint64_t GetPageBufferSize(uint32_t uPageSize) override { return LZSSBufferSize(uPageSize); }
    uint64_t GetMaxDecodedSize(uint32_t uStored) override { return LZSSMaxDecodedSize(m_uParam, uStored); }
    const char* Encode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) override
    {
        return LZSSEncode(m_uParam, pSrc, uSrcLen, pDst, uDstLen) ? nullptr : FormatError(g_szErrInvalidFormat, nullptr);
    }
    const char* Decode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) override
    {
        if (!IsLZSSParamSupported(m_uParam))
            return FormatError(g_szErrInvalidFormat, nullptr);
        return LZSSDecode(m_uParam, pSrc, uSrcLen, pDst, uDstLen) ? nullptr
                                                                 : FormatError(g_szErrInvalidFormat, "damaged LZSS data");
    }

private:
    uint8_t m_uParam = LZSS_DEFAULT_PARAM;
};

}  // namespace

const char* CreateLZSSBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner)
{
    return StartPageCompressBlock(out, new CLZSSBlock, pInner, LZSS_PAGE_SIZE);
}

const char* OpenLZSSBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner)
{
    return StartPageCompressBlock(out, new CLZSSBlock, pInner, 0);
}

}  // namespace TAV
