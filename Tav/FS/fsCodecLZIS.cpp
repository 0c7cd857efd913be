// The "LZIS" page codec: hash-ring match finder with lazy parsing, Huffman code lengths, table-driven decoder, and its paged block.
#include "Tav/FS/fsCodecLZIS.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsBitWriter.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace TAV {

namespace {

constexpr unsigned LIT_SYMBOLS = 286;  // 256 literals, 29 lengths, the end symbol
constexpr unsigned END_SYMBOL = 285;
constexpr unsigned DIST_SYMBOLS = 60;  // each distance code split by the low bit of its offset
constexpr unsigned MAX_CODE_BITS = 31;  // the widest length field holds 5 bits
constexpr uint32_t MIN_MATCH = 3;
constexpr uint32_t MAX_MATCH = 258;
constexpr uint32_t MAX_DISTANCE = 32768;

constexpr uint16_t g_LengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t g_LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t g_DistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t g_DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr LZISParams g_Methods[3] = {{1, 0, 0}, {5, 50, 4}, {8, 255, 255}};

unsigned LengthCode(uint32_t uLen)
{
    if (uLen == MAX_MATCH)
        return 28;
    return unsigned(std::upper_bound(g_LengthBase, g_LengthBase + 28, uLen) - g_LengthBase) - 1;
}

unsigned DistanceCode(uint32_t uDist)
{
    return unsigned(std::upper_bound(g_DistBase, g_DistBase + 30, uDist) - g_DistBase) - 1;
}

// The offset of a distance code travels as its low bit, folded into the symbol, and the rest.
unsigned OffsetBits(unsigned uCode) { return g_DistExtra[uCode] ? g_DistExtra[uCode] - 1u : 0u; }

// A literal has uLen 0 and its byte in uDist.
struct LZISToken {
    uint16_t uLen;
    uint16_t uDist;
};

class LZISMatcher {
public:
    // The rings are read only as far as they were written (m_Count), so they are neither cleared
    // nor made afresh: each thread keeps its table (up to 4 MB) between calls, as allocating,
    // faulting in and filling it cost more than encoding a page of some kilobytes.
    LZISMatcher(const LZISParams& Params, const uint8_t* pSrc, uint32_t uSrcLen)
        : m_Params(Params), m_pSrc(pSrc), m_uSrcLen(uSrcLen), m_uRingMask((1u << Params.uChainBits) - 1),
          m_pRings(RingTable(size_t(4096) << Params.uChainBits)), m_Next(4096, 0), m_Count(4096, 0)
    {
    }

    void Insert(uint32_t uPos)
    {
        if (m_uSrcLen - uPos < MIN_MATCH)
            return;  // a position this close to the end never starts a useful match
        const uint32_t uHash = Hash(uPos);
        m_pRings[(size_t(uHash) << m_Params.uChainBits) + m_Next[uHash]] = uPos;
        m_Next[uHash] = (m_Next[uHash] + 1) & m_uRingMask;
        if (m_Count[uHash] <= m_uRingMask)
            ++m_Count[uHash];
    }

    // Longest match for uPos among the inserted positions; uMatchPos is valid when the result is
    // not 0. Below three remaining bytes no match can be used, so none is searched.
    uint32_t Find(uint32_t uPos, uint32_t& uMatchPos) const
    {
        const uint32_t uRemain = m_uSrcLen - uPos;
        if (uPos >= m_uSrcLen || uRemain < MIN_MATCH)
            return 0;
        const uint32_t uLimit = std::min(MAX_MATCH, uRemain);
        const uint32_t uHash = Hash(uPos);
        const uint32_t* pRing = m_pRings + (size_t(uHash) << m_Params.uChainBits);
        const uint8_t* pCur = m_pSrc + uPos;
        uint32_t uBest = 0;
        bool bHave = false;
        for (uint32_t k = 0; k < m_Count[uHash]; ++k) {
            const uint32_t uCand = pRing[(m_Next[uHash] - 1 - k) & m_uRingMask];
            if (uPos - uCand > MAX_DISTANCE)
                break;
            const uint8_t* pCand = m_pSrc + uCand;
            uint32_t uLen = 0;
            while (uLen < uLimit && pCand[uLen] == pCur[uLen])
                ++uLen;
            if (!bHave) {
                if (uLen) {
                    bHave = true;
                    uBest = uLen;
                    uMatchPos = uCand;
                }
                continue;
            }
            if (uLen > uBest) {
                uBest = uLen;
                uMatchPos = uCand;
            }
            if (uBest >= m_Params.uGoodLen)
                break;
        }
        return uBest;
    }

private:
    static uint32_t* RingTable(size_t uEntries)
    {
        thread_local std::unique_ptr<uint32_t[]> s_pTable;
        thread_local size_t s_uEntries = 0;
        if (s_uEntries < uEntries) {
            s_pTable.reset(new uint32_t[uEntries]);
            s_uEntries = uEntries;
        }
        return s_pTable.get();
    }

    static uint32_t Nibbles(uint8_t x) { return (x & 15u) ^ (x >> 4); }

    uint32_t Hash(uint32_t uPos) const
    {
        const uint8_t* p = m_pSrc + uPos;
        return Nibbles(p[1]) << 8 | Nibbles(p[2]) << 4 | Nibbles(p[0]);
    }

    const LZISParams& m_Params;
    const uint8_t* m_pSrc;
    uint32_t m_uSrcLen;
    uint32_t m_uRingMask;
    uint32_t* m_pRings;  // this thread's table
    std::vector<uint32_t> m_Next;
    std::vector<uint32_t> m_Count;  // entries written in each ring, up to its size
};

// Huffman code lengths: nodes kept in descending frequency; the two least frequent are merged and
// the merged node rises only past strictly less frequent ones. Ties among symbols start in
// ascending symbol order. Returns the longest length (0 when no symbol is used).
unsigned BuildCodeLengths(const uint32_t* pFreq, unsigned uCount, uint8_t* pLengths)
{
    std::memset(pLengths, 0, uCount);
    std::vector<uint32_t> Freq(pFreq, pFreq + uCount);
    unsigned uUsed = 0, uOnly = 0;
    for (unsigned s = 0; s < uCount; ++s)
        if (Freq[s]) {
            ++uUsed;
            uOnly = s;
        }
    if (uUsed == 0)
        return 0;
    if (uUsed == 1)
        Freq[uOnly == 0 ? 1 : 0] = 1;  // a lone symbol still needs a one-bit code

    struct Node {
        uint64_t uFreq;
        unsigned uHead, uTail;  // the chain of symbols below this node
    };
    std::vector<unsigned> NextInChain(uCount, 0);
    std::vector<Node> List;
    for (unsigned s = 0; s < uCount; ++s)
        if (Freq[s])
            List.push_back({Freq[s], s, s});
    std::stable_sort(List.begin(), List.end(), [](const Node& a, const Node& b) { return a.uFreq > b.uFreq; });
    while (List.size() > 1) {
        const Node a = List.back();
        List.pop_back();
        const Node b = List.back();
        List.pop_back();
        for (const Node* pNode : {&a, &b})
            for (unsigned s = pNode->uHead;; s = NextInChain[s]) {
                ++pLengths[s];
                if (s == pNode->uTail)
                    break;
            }
        NextInChain[b.uTail] = a.uHead;
        const Node Merged = {a.uFreq + b.uFreq, b.uHead, a.uTail};
        size_t p = List.size();
        while (p > 0 && List[p - 1].uFreq < Merged.uFreq)
            --p;
        List.insert(List.begin() + p, Merged);
    }
    return *std::max_element(pLengths, pLengths + uCount);
}

// Canonical codes: within each length, consecutive values in ascending symbol order.
void AssignCodes(const uint8_t* pLengths, unsigned uCount, uint32_t* pCodes)
{
    uint32_t uLenCount[MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < uCount; ++s)
        ++uLenCount[pLengths[s]];
    uLenCount[0] = 0;
    uint32_t uNext[MAX_CODE_BITS + 1] = {};
    uint32_t uCode = 0;
    for (unsigned n = 1; n <= MAX_CODE_BITS; ++n) {
        uCode = (uCode + uLenCount[n - 1]) << 1;
        uNext[n] = uCode;
    }
    for (unsigned s = 0; s < uCount; ++s)
        if (pLengths[s])
            pCodes[s] = uNext[pLengths[s]]++;
}

void PutLengths(CBitWriter& Writer, const uint8_t* pLengths, unsigned uCount, unsigned uMaxLen)
{
    const unsigned uSelector = uMaxLen <= 3 ? 0 : uMaxLen <= 7 ? 1 : uMaxLen <= 15 ? 2 : 3;
    Writer.Put(uSelector, 2);
    for (unsigned s = 0; s < uCount; ++s)
        Writer.Put(pLengths[s], uSelector + 2);
}

// The reader's position is a byte index and the bits of that byte not yet read. A code that ends
// on a byte boundary leaves the position on its last byte (count 0), a raw field moves on to the
// next byte; the end test after the end symbol depends on exactly this, so it is kept as is.
class LZISBitReader {
public:
    LZISBitReader(const uint8_t* pSrc, uint32_t uSrcLen) : m_pSrc(pSrc), m_uSrcLen(uSrcLen) {}

    uint64_t BitPos() const { return uint64_t(m_uPos) * 8 + 8 - m_nCount; }
    uint64_t BitsLeft() const { return uint64_t(m_uSrcLen) * 8 - BitPos(); }

    // The next 64 bits, MSB first; bytes past the end read as 0.
    uint64_t Peek() const
    {
        const uint64_t uBit = BitPos();
        const uint64_t uByte = uBit >> 3;
        const unsigned uShift = unsigned(uBit & 7);
        uint64_t uWord = 0;
        if (uByte + 9 <= m_uSrcLen) {
            for (unsigned i = 0; i < 8; ++i)
                uWord = uWord << 8 | m_pSrc[uByte + i];
            return uShift ? uWord << uShift | m_pSrc[uByte + 8] >> (8 - uShift) : uWord;
        }
        auto Byte = [&](uint64_t i) -> uint64_t { return i < m_uSrcLen ? m_pSrc[i] : 0; };
        for (unsigned i = 0; i < 8; ++i)
            uWord = uWord << 8 | Byte(uByte + i);
        return uShift ? uWord << uShift | Byte(uByte + 8) >> (8 - uShift) : uWord;
    }

    // False when the field runs past the input.
    bool ReadRaw(unsigned uBits, uint32_t& uValue)
    {
        if (uBits > BitsLeft())
            return false;
        uValue = uBits ? uint32_t(Peek() >> (64 - uBits)) : 0;
        Advance(uBits);
        if (m_nCount <= 0) {
            ++m_uPos;
            m_nCount += 8;
        }
        return true;
    }

    void SkipCode(unsigned uBits)
    {
        Advance(uBits);
        if (m_nCount < 0) {
            ++m_uPos;
            m_nCount += 8;
        }
    }

    uint32_t Pos() const { return m_uPos; }
    int Count() const { return m_nCount; }

private:
    void Advance(unsigned uBits)
    {
        m_uPos += uBits / 8;
        m_nCount -= int(uBits % 8);
    }

    const uint8_t* m_pSrc;
    uint32_t m_uSrcLen;
    uint32_t m_uPos = 0;
    int m_nCount = 8;
};

// Resolves codes of up to FAST_BITS bits with one table look-up, longer ones by walking the
// canonical ranges length by length.
class LZISDecodeTable {
public:
    static constexpr unsigned FAST_BITS = 10;

    // False unless the lengths form a prefix code that also passes the stream's own acceptance
    // rule (the value after the last code is 0 or a power of two).
    bool Build(const uint8_t* pLengths, unsigned uCount)
    {
        std::memset(m_uLenCount, 0, sizeof(m_uLenCount));
        for (unsigned s = 0; s < uCount; ++s)
            ++m_uLenCount[pLengths[s]];
        m_uLenCount[0] = 0;
        uint32_t uCode = 0, uIndex = 0;
        m_uMaxLen = 0;
        for (unsigned n = 1; n <= MAX_CODE_BITS; ++n) {
            uCode <<= 1;
            m_uFirst[n] = uCode;
            m_uOffset[n] = uIndex;
            if (!m_uLenCount[n])
                continue;
            // More codes of one length than its bits can hold is not a prefix code, even when
            // the acceptance rule below happens to pass.
            if (uint64_t(uCode) + m_uLenCount[n] > (uint64_t(1) << n))
                return false;
            uCode += m_uLenCount[n];
            uIndex += m_uLenCount[n];
            m_uMaxLen = n;
        }
        uCode >>= MAX_CODE_BITS - std::max(m_uMaxLen, 1u);
        if (uCode & (uCode - 1))
            return false;

        uint32_t uFill[MAX_CODE_BITS + 1];
        std::memcpy(uFill, m_uOffset, sizeof(uFill));
        for (unsigned s = 0; s < uCount; ++s)
            if (pLengths[s])
                m_uSorted[uFill[pLengths[s]]++] = uint16_t(s);
        std::memset(m_Fast, 0, sizeof(m_Fast));
        for (unsigned n = 1; n <= std::min(m_uMaxLen, FAST_BITS); ++n)
            for (uint32_t i = 0; i < m_uLenCount[n]; ++i) {
                const uint32_t uFirst = (m_uFirst[n] + i) << (FAST_BITS - n);
                const uint32_t uSpan = 1u << (FAST_BITS - n);
                for (uint32_t j = 0; j < uSpan; ++j)
                    m_Fast[uFirst + j] = {m_uSorted[m_uOffset[n] + i], uint8_t(n)};
            }
        return true;
    }

    // The symbol at the top of uBits and its code length; false for a pattern without a code.
    bool Decode(uint64_t uBits, unsigned& uSymbol, unsigned& uLen) const
    {
        const Entry& e = m_Fast[uBits >> (64 - FAST_BITS)];
        if (e.uLen) {
            uSymbol = e.uSymbol;
            uLen = e.uLen;
            return true;
        }
        for (unsigned n = FAST_BITS + 1; n <= m_uMaxLen; ++n) {
            const uint32_t uCode = uint32_t(uBits >> (64 - n));
            if (uCode - m_uFirst[n] < m_uLenCount[n]) {
                uSymbol = m_uSorted[m_uOffset[n] + uCode - m_uFirst[n]];
                uLen = n;
                return true;
            }
        }
        return false;
    }

private:
    struct Entry {
        uint16_t uSymbol;
        uint8_t uLen;
    };
    uint32_t m_uLenCount[MAX_CODE_BITS + 1];
    uint32_t m_uFirst[MAX_CODE_BITS + 1];
    uint32_t m_uOffset[MAX_CODE_BITS + 1];
    unsigned m_uMaxLen = 0;
    uint16_t m_uSorted[LIT_SYMBOLS];
    Entry m_Fast[1u << FAST_BITS];
};

bool ReadTable(LZISBitReader& Reader, unsigned uCount, LZISDecodeTable& Table)
{
    uint32_t uSelector;
    if (!Reader.ReadRaw(2, uSelector))
        return false;
    uint8_t uLengths[LIT_SYMBOLS];
    for (unsigned s = 0; s < uCount; ++s) {
        uint32_t uLen;
        if (!Reader.ReadRaw(uSelector + 2, uLen))
            return false;
        uLengths[s] = uint8_t(uLen);
    }
    return Table.Build(uLengths, uCount);
}

// Reads one code; false when it has none or runs past the input.
bool ReadSymbol(LZISBitReader& Reader, const LZISDecodeTable& Table, unsigned& uSymbol)
{
    unsigned uLen;
    if (!Table.Decode(Reader.Peek(), uSymbol, uLen) || uLen > Reader.BitsLeft())
        return false;
    Reader.SkipCode(uLen);
    return true;
}

}  // namespace

const LZISParams* GetLZISParams(uint8_t uMethod)
{
    return uMethod >= 1 && uMethod <= 3 ? &g_Methods[uMethod - 1] : nullptr;
}

bool LZISEncode(const LZISParams& Params, const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    if (uSrcLen == 0) {
        uDstLen = 0;
        return true;
    }
    if (Params.uChainBits < 1 || Params.uChainBits > 8 || Params.uGoodLen < Params.uLazyLimit || uDstLen <= 5)
        return false;
    std::memset(pDst, 0, uDstLen);

    std::vector<LZISToken> Tokens;
    Tokens.reserve(uSrcLen);
    uint32_t uLitFreq[LIT_SYMBOLS] = {};
    uint32_t uDistFreq[DIST_SYMBOLS] = {};
    auto Literal = [&](uint32_t uPos) {
        Tokens.push_back({0, pSrc[uPos]});
        ++uLitFreq[pSrc[uPos]];
    };
    auto Match = [&](uint32_t uLen, uint32_t uDist) {
        Tokens.push_back({uint16_t(uLen), uint16_t(uDist)});
        ++uLitFreq[256 + LengthCode(uLen)];
        const unsigned uCode = DistanceCode(uDist);
        ++uDistFreq[2 * uCode + ((uDist - g_DistBase[uCode]) & 1)];
    };

    LZISMatcher Matcher(Params, pSrc, uSrcLen);
    for (uint32_t i = 0; i < uSrcLen;) {
        uint32_t uPos = 0;
        const uint32_t u = Matcher.Find(i, uPos);
        uint32_t uEnd;
        if (u < MIN_MATCH) {
            Literal(i);
            uEnd = i + 1;
        } else if (u > Params.uLazyLimit) {
            Match(u, i - uPos);
            uEnd = i + u;
        } else {
            uint32_t uIgnored = 0, uPos1 = 0;
            const uint32_t u2 = Matcher.Find(i + u, uIgnored);
            const uint32_t u1 = Matcher.Find(i + 1, uPos1);
            if (u1 >= std::max(u + 1, u + u2 - 2)) {
                Literal(i);
                Match(u1, i + 1 - uPos1);
                uEnd = i + 1 + u1;
            } else {
                Match(u, i - uPos);
                uEnd = i + u;
            }
        }
        for (; i < uEnd; ++i)
            Matcher.Insert(i);
    }
    ++uLitFreq[END_SYMBOL];

    uint8_t uLitLen[LIT_SYMBOLS], uDistLen[DIST_SYMBOLS];
    const unsigned uLitMax = BuildCodeLengths(uLitFreq, LIT_SYMBOLS, uLitLen);
    const unsigned uDistMax = BuildCodeLengths(uDistFreq, DIST_SYMBOLS, uDistLen);
    if (uLitMax > MAX_CODE_BITS || uDistMax > MAX_CODE_BITS)
        return false;
    uint32_t uLitCode[LIT_SYMBOLS] = {}, uDistCode[DIST_SYMBOLS] = {};
    AssignCodes(uLitLen, LIT_SYMBOLS, uLitCode);
    AssignCodes(uDistLen, DIST_SYMBOLS, uDistCode);

    CBitWriter Writer(pDst, uDstLen);
    PutLengths(Writer, uLitLen, LIT_SYMBOLS, uLitMax);
    PutLengths(Writer, uDistLen, DIST_SYMBOLS, uDistMax);
    for (const LZISToken& Token : Tokens) {
        if (Writer.Overflowed())
            return false;
        if (!Token.uLen) {
            Writer.Put(uLitCode[Token.uDist], uLitLen[Token.uDist]);
            continue;
        }
        const unsigned uLenCode = LengthCode(Token.uLen);
        Writer.Put(uLitCode[256 + uLenCode], uLitLen[256 + uLenCode]);
        Writer.Put(Token.uLen - g_LengthBase[uLenCode], g_LengthExtra[uLenCode]);
        const unsigned uCode = DistanceCode(Token.uDist);
        const uint32_t uOffset = Token.uDist - g_DistBase[uCode];
        const unsigned uSymbol = 2 * uCode + (uOffset & 1);
        Writer.Put(uDistCode[uSymbol], uDistLen[uSymbol]);
        Writer.Put(uOffset >> 1, OffsetBits(uCode));
    }
    Writer.Put(uLitCode[END_SYMBOL], uLitLen[END_SYMBOL]);
    return Writer.Finish(uDstLen);
}

bool LZISDecode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen)
{
    if (uSrcLen == 0) {
        uDstLen = 0;
        return true;
    }
    if (!pSrc || !pDst || uSrcLen < 6)
        return false;
    LZISBitReader Reader(pSrc, uSrcLen);
    LZISDecodeTable LitTable, DistTable;
    if (!ReadTable(Reader, LIT_SYMBOLS, LitTable) || !ReadTable(Reader, DIST_SYMBOLS, DistTable))
        return false;
    const uint32_t uCapacity = uDstLen;
    uint32_t uOut = 0;
    for (;;) {
        unsigned uSymbol;
        if (!ReadSymbol(Reader, LitTable, uSymbol))
            return false;
        if (uSymbol == END_SYMBOL)
            break;
        if (Reader.Pos() >= uSrcLen)
            return false;  // the end symbol cannot follow any more
        if (uSymbol < 256) {
            if (uOut >= uCapacity)
                return false;
            pDst[uOut++] = uint8_t(uSymbol);
            continue;
        }
        const unsigned uLenCode = uSymbol - 256;
        uint32_t uExtra, uOffset;
        unsigned uDistSymbol;
        if (!Reader.ReadRaw(g_LengthExtra[uLenCode], uExtra) || !ReadSymbol(Reader, DistTable, uDistSymbol))
            return false;
        const unsigned uCode = uDistSymbol / 2;
        if (!Reader.ReadRaw(OffsetBits(uCode), uOffset))
            return false;
        const uint32_t uLen = g_LengthBase[uLenCode] + uExtra;
        const uint32_t uDist = g_DistBase[uCode] + 2 * uOffset + (uDistSymbol & 1);
        if (uDist > uOut || uLen > uCapacity - uOut)
            return false;
        const uint8_t* pFrom = pDst + uOut - uDist;
        for (uint32_t i = 0; i < uLen; ++i)
            pDst[uOut + i] = pFrom[i];
        uOut += uLen;
    }
    // The end symbol's code must end in the last byte; a trailing byte means the page is damaged.
    const bool bEnd = Reader.Pos() + 1 == uSrcLen || (Reader.Pos() == uSrcLen && Reader.Count() == 8);
    if (!bEnd)
        return false;
    uDstLen = uOut;
    return true;
}

namespace {

constexpr uint32_t LZIS_PAGE_SIZE = 32768;

class CLZISBlock : public CPageCompressBlock
{
public:
    ~CLZISBlock() override { WriteHeader(); }

    uint32_t GetTag() override { return FS::MakeCodecTag("LZIS"); }
    uint32_t GetCodecHeaderSize() override { return 2; }
    const char* ReadCodecHeader(IBlock* pBlock, uint32_t uOffset) override
    {
        uint8_t uMethod = 0;
        if (const char* szErr = pBlock->Read(uOffset, &uMethod, 1))
            return szErr;
        if (!GetLZISParams(uMethod))
            return FormatError(g_szErrInvalidFormat, "invalid LZIS compression method");
        m_uMethod = uMethod;
        return nullptr;
    }
    const char* WriteCodecHeader(IBlock* pBlock, uint32_t uOffset) override
    {
        const uint8_t uHeader[2] = {m_uMethod, 0};
        return pBlock->Write(uOffset, uHeader, 2);
    }
    uint64_t GetPageBufferSize(uint32_t uPageSize) override { return LZISBufferSize(uPageSize); }
    uint64_t GetMaxDecodedSize(uint32_t uStored) override { return LZISMaxDecodedSize(uStored); }
    const char* Encode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) override
    {
        const LZISParams* pParams = GetLZISParams(m_uMethod);
        if (!pParams)
            return FormatError(g_szErrInvalidFormat, "invalid LZIS compression method");
        return LZISEncode(*pParams, pSrc, uSrcLen, pDst, uDstLen) ? nullptr
                                                                  : FormatError(g_szErrInvalidFormat, "unable to compress");
    }
    const char* Decode(const uint8_t* pSrc, uint32_t uSrcLen, uint8_t* pDst, uint32_t& uDstLen) override
    {
        return LZISDecode(pSrc, uSrcLen, pDst, uDstLen) ? nullptr : FormatError(g_szErrInvalidFormat, "unable to decompress");
    }

private:
    uint8_t m_uMethod = LZIS_DEFAULT_METHOD;
};

}  // namespace

const char* CreateLZISBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner)
{
    return StartPageCompressBlock(out, new CLZISBlock, pInner, LZIS_PAGE_SIZE);
}

const char* OpenLZISBlock(RefPtr<IBlock>& out, RefPtr<IBlock> pInner)
{
    return StartPageCompressBlock(out, new CLZISBlock, pInner, 0);
}

}  // namespace TAV
