// The engine's own MD5 (RFC 1321) with the reference implementation's buffering.
#include "Tav/crMD5.h"

#include <cstring>

namespace TAV {

namespace {

// Computes an MD5 digest over data fed in pieces. Init sets the chaining state, Update counts
// message bits and runs Transform on each full 64-byte block, and Final pads the message and
// writes the digest as bytes and as lowercase hex. A partial block waits in m_Buffer between
// calls, and m_uBits tells how full it is. Init must come before another message, since Final
// leaves the state and count as they ended.
const uint8_t g_Padding[64] = {0x80};

inline uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLE32(const uint8_t* p)
{
    // Assembling by shifts gives the same value on any host and needs no alignment: bytes 01 02 03
    // 04 give 0x04030201.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
const int g_Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                         5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                         4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                         6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t g_Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

} // namespace

void MD5Hash::Init()
{
    m_uBits[0] = m_uBits[1] = 0;
    m_uState[0] = 0x67452301;
    m_uState[1] = 0xefcdab89;
    m_uState[2] = 0x98badcfe;
    m_uState[3] = 0x10325476;
}

void MD5Hash::Transform(const uint8_t* pBlock)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(pBlock + 4 * i);
    uint32_t a = m_uState[0], b = m_uState[1], c = m_uState[2], d = m_uState[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // The top two bits of i pick the round's mixing function, and g the message word: round
        // two takes words 1, 6, 11, 0 and so on.
        switch (i >> 4) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + g_Sine[i] + x[g], g_Shift[i]);
        a = t;
    }
    m_uState[0] += a;
    m_uState[1] += b;
    m_uState[2] += c;
    m_uState[3] += d;
}

void MD5Hash::Update(const void* pData, uint32_t uSize)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    uint32_t uIndex = (m_uBits[0] >> 3) & 63;
    // The shift drops the top three bits of uSize, which uSize >> 29 adds to the high word; a sum
    // below the old value means a carry.
    uint32_t uLow = m_uBits[0] + (uSize << 3);
    if (uLow < m_uBits[0])
        ++m_uBits[1];
    m_uBits[0] = uLow;
    m_uBits[1] += uSize >> 29;

    uint32_t uPart = 64 - uIndex;
    uint32_t i = 0;
    if (uSize >= uPart) {
        memcpy(m_Buffer + uIndex, p, uPart);
        Transform(m_Buffer);
        // Further full blocks are hashed straight from the input. With 10 bytes buffered and 130
        // arriving, 54 complete the buffer, 64 are hashed here and 12 are left to buffer.
        for (i = uPart; i + 63 < uSize; i += 64)
            Transform(p + i);
        uIndex = 0;
    }
    memcpy(m_Buffer + uIndex, p + i, uSize - i);
}

void MD5Hash::Final()
{
    uint8_t bits[8];
    // The length is saved before padding, since Update counts the padding too.
    StoreLE32(bits, m_uBits[0]);
    StoreLE32(bits + 4, m_uBits[1]);
    uint32_t uIndex = (m_uBits[0] >> 3) & 63;
    // Padding stops 8 bytes short of a block end: index 3 gets 53 bytes, index 60 gets 60 and
    // spills into another block. The range is 1 to 64, so g_Padding suffices.
    uint32_t uPad = uIndex < 56 ? 56 - uIndex : 120 - uIndex;
    Update(g_Padding, uPad);
    Update(bits, 8);
    for (int i = 0; i < 4; ++i)
        StoreLE32(m_Digest + 4 * i, m_uState[i]);
    static const char s_Hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        m_szHex[2 * i] = s_Hex[m_Digest[i] >> 4];
        m_szHex[2 * i + 1] = s_Hex[m_Digest[i] & 15];
    }
    m_szHex[32] = 0;
    // The context holds message bytes; clear it as the reference implementation does.
    memset(m_Buffer, 0, sizeof(m_Buffer));
}

IHash* CreateMD5Hash()
{
    return new MD5Hash;
}

} // namespace TAV
