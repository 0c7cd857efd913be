// Base64 encoding and decoding of byte buffers.
#include "Orb/ScriptLib/Base64.h"

namespace ORB {

namespace {

constexpr char s_szAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kLineLength = 76;
constexpr int8_t kSkip = -1;
constexpr int8_t kPad = 64;

struct DecodeTable {
    int8_t m_Values[256];
    constexpr DecodeTable() : m_Values()
    {
        for (int i = 0; i < 256; ++i)
            m_Values[i] = kSkip;
        for (int i = 0; i < 64; ++i)
            m_Values[uint8_t(s_szAlphabet[i])] = int8_t(i);
        m_Values[uint8_t('=')] = kPad;
    }
};
constexpr DecodeTable s_Decode;

}  // namespace

void Base64Encode(std::string& sOut, const void* pBytes, uint32_t uSize, bool bEscapeLineEnds)
{
    const size_t uChars = (size_t(uSize) + 2) / 3 * 4;
    const size_t uBreakLen = bEscapeLineEnds ? 2 : 1;
    // Each line after the first holds at least 74 characters.
    sOut.resize(uChars + (uChars / 74 + 1) * uBreakLen);
    char* const pStart = sOut.data();
    char* pOut = pStart;
    const uint8_t* p = static_cast<const uint8_t*>(pBytes);
    // Characters until the whole text, earlier breaks included, reaches a multiple of 76.
    size_t uToBreak = kLineLength;
    char* pLastData[4] = {};
    for (uint32_t i = 0; i < uSize; i += 3) {
        const uint32_t uLeft = uSize - i;
        const uint32_t uGroup = (uint32_t(p[i]) << 16) | (uLeft > 1 ? uint32_t(p[i + 1]) << 8 : 0) |
                                (uLeft > 2 ? uint32_t(p[i + 2]) : 0);
        for (int k = 0; k < 4; ++k) {
            pLastData[k] = pOut;
            *pOut++ = s_szAlphabet[(uGroup >> (18 - 6 * k)) & 63];
            if (--uToBreak == 0) {
                if (bEscapeLineEnds)
                    *pOut++ = '\\';
                *pOut++ = '\n';
                uToBreak = kLineLength - uBreakLen;
            }
        }
        // The padding overwrites data characters in place, so a line break already written
        // after them stays where it is.
        if (uLeft == 1)
            *pLastData[2] = '=';
        if (uLeft <= 2)
            *pLastData[3] = '=';
    }
    sOut.resize(size_t(pOut - pStart));
}

int32_t Base64Decode(std::string_view text, void* pOut, uint32_t uCapacity)
{
    uint8_t* pDest = static_cast<uint8_t*>(pOut);
    int64_t nYielded = 0;
    int64_t nPadding = 0;
    size_t uAt = 0;
    const size_t uEnd = text.size();
    while (uAt < uEnd) {
        uint32_t uBits = 0;
        int nRead = 0;
        bool bData = false;
        while (nRead < 4 && uAt < uEnd) {
            const int8_t v = s_Decode.m_Values[uint8_t(text[uAt++])];
            if (v == kSkip)
                continue;
            uBits <<= 6;
            if (v == kPad)
                ++nPadding;
            else {
                uBits |= uint32_t(v);
                bData = true;
            }
            ++nRead;
        }
        if (!bData)
            continue;
        uBits <<= 6 * (4 - nRead);
        for (int k = 0; k < 3; ++k, ++nYielded)
            if (pDest && nYielded < int64_t(uCapacity))
                pDest[nYielded] = uint8_t(uBits >> (16 - 8 * k));
    }
    const int64_t nCount = nYielded - nPadding;
    // Only a text of more than 2 GB could leave the 32-bit range.
    if (nCount > INT32_MAX)
        return INT32_MAX;
    return int32_t(nCount);
}

}  // namespace ORB
