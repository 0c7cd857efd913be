// The vertex-format table, its declarations, position quantisation and the eleven converters.
#include "Gx/Device/gxVertexFormat.h"

#include <cmath>
#include <cstring>

#include "Tav/Core/crCaseFold.h"

namespace GX {

namespace {

// Where a format keeps each field: byte offsets in the float record (position at 0) and in the
// packed record (position at 0, four 16-bit values); -1 where the format has no such field.
struct Layout {
    // The constants below fill these members by position, so reordering them shifts every layout
    // without a compile error.
    int8_t m_nFloatW, m_nFloatI, m_nFloatBt, m_nFloatN, m_nFloatT, m_nFloatUV0, m_nFloatUV1, m_nFloatUV2;
    int8_t m_nUV0, m_nUV1, m_nUV2, m_nSway, m_nN, m_nT, m_nI, m_nW;
    // 0 no tangent frame; 1 normal and tangent as 127 x v + 127 with handedness 254 or 0;
    // 2 ("TSUV2") as 110 x v + 128 with handedness 255 or 0.
    int8_t m_nFrame;
};

// Here the normal is read at byte 12 and the coordinates at 24 of a 32-byte float record; they are
// written at 12 and 8 of a 16-byte packed one.
constexpr Layout kNUV{-1, -1, -1, 12, -1, 24, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0};
constexpr Layout kNUVS{-1, -1, -1, 12, -1, 24, -1, -1, 8, -1, -1, 12, 16, -1, -1, -1, 0};
constexpr Layout kNUV2S{-1, -1, -1, 12, -1, 24, 32, -1, 8, 12, -1, 16, 20, -1, -1, -1, 0};
constexpr Layout kTSUVS{-1, -1, 12, 24, 36, 48, -1, -1, 8, -1, -1, 12, 16, 20, -1, -1, 1};
// The only layout with frame kind 2. Its second coordinate pair sits at byte 12, where kTSUVS
// keeps the sway pair, which lets both share the element list kElemsTSUV.
constexpr Layout kTSUV2{-1, -1, 12, 24, 36, 48, 56, -1, 8, 12, -1, -1, 16, 20, -1, -1, 2};
constexpr Layout kTSUV2S{-1, -1, 12, 24, 36, 48, 56, -1, 8, 12, -1, 16, 20, 24, -1, -1, 1};
constexpr Layout kTSUV3S{-1, -1, 12, 24, 36, 48, 56, 64, 8, 12, 16, 20, 24, 28, -1, -1, 1};
// In skinned source records the four weight bytes and four index bytes come straight after the
// position and push the other fields back by 8.
constexpr Layout kSKINNUVS{12, 16, -1, 20, -1, 32, -1, -1, 8, -1, -1, 12, 16, -1, 20, 24, 0};
constexpr Layout kSKINNUV2{12, 16, -1, 20, -1, 32, 40, -1, 8, 12, -1, -1, 16, -1, 20, 24, 0};
constexpr Layout kSKINTSUVS{12, 16, 20, 32, 44, 56, -1, -1, 8, -1, -1, 12, 16, 20, 24, 28, 1};
constexpr Layout kSKINTSUV2{12, 16, 20, 32, 44, 56, 64, -1, 8, 12, -1, -1, 16, 20, 24, 28, 1};

// Copies bytes instead of casting the pointer, so the record needs no float alignment.
TAV::Vec3f ReadVec3(const uint8_t* p, int32_t nOffset)
{
    TAV::Vec3f v;
    memcpy(&v, p + nOffset, sizeof(v));
    return v;
}

void Write16(uint8_t* p, int32_t nOffset, const int16_t* pValues, int32_t nCount)
{
    memcpy(p + nOffset, pValues, sizeof(int16_t) * size_t(nCount));
}

// floor(v + 0.5), or 0 when that has no 64-bit value.
int64_t RoundChecked(double v)
{
    const double r = std::floor(v + 0.5);
    // The upper bound is exclusive because 2^63 itself does not fit; NaN fails both comparisons
    // and so gives 0.
    return r >= -9223372036854775808.0 && r < 9223372036854775808.0 ? int64_t(r) : 0;
}

// Drops the fraction toward zero: -2.7 gives -2, where RoundChecked gives -3.
int64_t TruncChecked(double v)
{
    const double r = std::trunc(v);
    return r >= -9223372036854775808.0 && r < 9223372036854775808.0 ? int64_t(r) : 0;
}

// Going through unsigned types keeps the low bits, so values wrap: 40000 becomes -25536.
int16_t Low16(int64_t n)
{
    return int16_t(uint16_t(uint64_t(n)));
}

uint8_t Low8(int64_t n)
{
    return uint8_t(uint64_t(n));
}

// The layout is a template argument, so each table row gets its own function behind the one
// VertexConverter signature. Bytes it does not write, such as the one after the normal when there
// is no tangent frame, count on ConvertVertices having zeroed the record.
template <const Layout& L>
void ConvertVertex(const void* pSource, void* pDest, const float* pScale, const float* pBias, bool bSway)
{
    const auto* s = static_cast<const uint8_t*>(pSource);
    auto* d = static_cast<uint8_t*>(pDest);
    float position[3];
    memcpy(position, s, sizeof(position));
    int16_t packed[4] = {0, 0, 0, 0};
    PackFloat3ToInt16(position, pScale, pBias, packed);
    // Writes all four values although only three are computed, so the fourth component of the
    // position is 0.
    Write16(d, 0, packed, 4);

    const int8_t uvFloat[3] = {L.m_nFloatUV0, L.m_nFloatUV1, L.m_nFloatUV2};
    const int8_t uvPacked[3] = {L.m_nUV0, L.m_nUV1, L.m_nUV2};
    for (int i = 0; i < 3; ++i)
        if (uvFloat[i] >= 0) {
            float uv[2];
            memcpy(uv, s + uvFloat[i], sizeof(uv));
            int16_t out[2];
            PackTexCoordToInt16(uv, out);
            Write16(d, uvPacked[i], out, 2);
        }

    if (L.m_nSway >= 0) {
        int16_t sway[2];
        ComputeSwayPair(position, bSway, sway);
        Write16(d, L.m_nSway, sway, 2);
    }

    // For components from -1 to 1 the bytes run from 0 to 254 with 127 and 127, and from 18 to 238
    // with 110 and 128. Formats without a tangent frame use the first pair for their normal.
    const float fScale = L.m_nFrame == 2 ? 110.0f : 127.0f;
    const float fBias = L.m_nFrame == 2 ? 128.0f : 127.0f;
    const TAV::Vec3f n = ReadVec3(s, L.m_nFloatN);
    PackFloat3ToUInt8(&n.x, fScale, fBias, d + L.m_nN);
    if (L.m_nFrame != 0) {
        const TAV::Vec3f t = ReadVec3(s, L.m_nFloatT);
        PackFloat3ToUInt8(&t.x, fScale, fBias, d + L.m_nT);
        const bool bRight = TangentHandedness(n, t, ReadVec3(s, L.m_nFloatBt)) > 0.0f;
        // The bitangent itself is not stored; only its side of N x T survives, in the byte after
        // the normal.
        d[L.m_nN + 3] = bRight ? (L.m_nFrame == 2 ? 255 : 254) : 0;
    }

    // Bone indices become the first of the bone's three palette rows; both byte quadruples go
    // in colour order.
    if (L.m_nI >= 0) {
        const uint8_t* pI = s + L.m_nFloatI;
        const uint8_t* pW = s + L.m_nFloatW;
        const uint8_t order[4] = {2, 1, 0, 3};
        for (int i = 0; i < 4; ++i) {
            // Index 10 becomes 30. Indices must not exceed 85, since 86 x 3 = 258 would wrap to 2.
            // Weights use the same order, so each stays paired with its bone.
            d[L.m_nI + i] = uint8_t(pI[order[i]] * 3);
            d[L.m_nW + i] = pW[order[i]];
        }
    }
}

constexpr VertexElement Pos{kUsagePosition, 0, kElemShort4N, 0, 0};
// The set number is added to the usage code, so the texture-coordinate usages must be consecutive.
constexpr VertexElement TexCoord(int32_t nSet, int32_t nType, int32_t nOffset)
{
    return {kUsageTexCoord0 + nSet, 0, nType, nOffset, 0};
}
constexpr VertexElement Color(int32_t nUsage, int32_t nOffset)
{
    return {nUsage, 0, kElemColor, nOffset, 0};
}

constexpr VertexElement kElemsNUV[] = {Pos, TexCoord(0, kElemShort2N, 8), Color(kUsageColor0, 12)};
// The four-value element at byte 8 spans two packed pairs: coordinate set 0 and whatever the
// layout puts at 12, either the sway pair or set 1. That is why one list can serve both a sway and
// a two-set format.
constexpr VertexElement kElemsNUVS[] = {Pos, TexCoord(0, kElemShort4N, 8), Color(kUsageColor0, 16)};
constexpr VertexElement kElemsNUV2S[] = {Pos, TexCoord(0, kElemShort4N, 8), TexCoord(1, kElemShort2N, 16),
                                         Color(kUsageColor0, 20)};
constexpr VertexElement kElemsTSUV[] = {Pos, TexCoord(0, kElemShort4N, 8), Color(kUsageColor0, 16),
                                        Color(kUsageColor1, 20)};
constexpr VertexElement kElemsTSUV2S[] = {Pos, TexCoord(0, kElemShort4N, 8), TexCoord(1, kElemShort2N, 16),
                                          Color(kUsageColor0, 20), Color(kUsageColor1, 24)};
constexpr VertexElement kElemsTSUV3S[] = {Pos, TexCoord(0, kElemShort4N, 8), TexCoord(1, kElemShort4N, 16),
                                          Color(kUsageColor0, 24), Color(kUsageColor1, 28)};
constexpr VertexElement kElemsSKINNUV[] = {Pos, TexCoord(0, kElemShort4N, 8), Color(kUsageColor0, 16),
                                           Color(kUsageBlendIndices, 20), Color(kUsageBlendWeight, 24)};
constexpr VertexElement kElemsSKINTSUV[] = {Pos, TexCoord(0, kElemShort4N, 8), Color(kUsageColor0, 16),
                                            Color(kUsageColor1, 20), Color(kUsageBlendIndices, 24),
                                            Color(kUsageBlendWeight, 28)};

template <size_t N>
constexpr int32_t Count(const VertexElement (&)[N])
{
    return int32_t(N);
}

// A row's position is its format index. The persistence counts must add up to the strides:
// SKINNUVS has 2 x 8 + 12 = 28 packed bytes, and 4 x 3 + 8 + 4 x 5 = 40 float bytes. Packed
// offsets must also agree between the converter's layout and the element list.
VertexFormat g_VertexFormats[kVertexFormatCount] = {
    {"NUV", 1, 32, 16, kElemsNUV, Count(kElemsNUV), -1, ConvertVertex<kNUV>, 6, 4, 8, 0, 0, false},
    {"NUVS", 3, 32, 24, kElemsNUVS, Count(kElemsNUVS), -1, ConvertVertex<kNUVS>, 8, 8, 8, 0, 0, false},
    {"NUV2S", 3, 40, 24, kElemsNUV2S, Count(kElemsNUV2S), -1, ConvertVertex<kNUV2S>, 10, 4, 10, 0, 0, false},
    {"TSUVS", 3, 56, 24, kElemsTSUV, Count(kElemsTSUV), -1, ConvertVertex<kTSUVS>, 8, 8, 14, 0, 0, false},
    {"TSUV2", 1, 64, 24, kElemsTSUV, Count(kElemsTSUV), -1, ConvertVertex<kTSUV2>, 8, 8, 16, 0, 0, false},
    {"TSUV2S", 3, 64, 32, kElemsTSUV2S, Count(kElemsTSUV2S), -1, ConvertVertex<kTSUV2S>, 10, 12, 16, 0, 0, false},
    {"TSUV3S", 3, 72, 32, kElemsTSUV3S, Count(kElemsTSUV3S), -1, ConvertVertex<kTSUV3S>, 12, 8, 18, 0, 0, false},
    {"SKINNUVS", 2, 40, 28, kElemsSKINNUV, Count(kElemsSKINNUV), -1, ConvertVertex<kSKINNUVS>, 8, 12, 3, 8, 5, false},
    {"SKINNUV2", 0, 48, 28, kElemsSKINNUV, Count(kElemsSKINNUV), -1, ConvertVertex<kSKINNUV2>, 8, 12, 3, 8, 7, false},
    {"SKINTSUVS", 2, 64, 32, kElemsSKINTSUV, Count(kElemsSKINTSUV), -1, ConvertVertex<kSKINTSUVS>, 8, 16, 3, 8, 11,
     false},
    {"SKINTSUV2", 0, 72, 32, kElemsSKINTSUV, Count(kElemsSKINTSUV), -1, ConvertVertex<kSKINTSUV2>, 8, 16, 3, 8, 13,
     false},
};

// Texture coordinate 3 of stream 1: the per-instance data of instanced drawing.
constexpr VertexElement kInstanceElement{kUsageTexCoord3, 1, kElemShort2N, 0, 1};

}  // namespace

// The pointer leads into the live table, so a caller that keeps it sees the declaration handle
// change on creation and release.
const VertexFormat* GetVertexFormat(int32_t nIndex)
{
    return nIndex >= 0 && nIndex < kVertexFormatCount ? &g_VertexFormats[nIndex] : nullptr;
}

int32_t FindVertexFormat(const char* szName)
{
    if (!szName)
        return -1;
    for (int32_t i = 0; i < kVertexFormatCount; ++i)
        if (TAV::EqualNoCaseAscii(g_VertexFormats[i].m_szName, szName))
            return i;
    return -1;
}

bool VertexFormatHasTangents(int32_t nIndex)
{
    // Matching by name makes the answer independent of m_bHasTangents, which is itself filled from
    // this function.
    static const char* const kTangentFormats[] = {"TSUVS", "TSUV2", "TSUV2S", "TSUV3S", "SKINTSUVS", "SKINTSUV2"};
    const VertexFormat* pFormat = GetVertexFormat(nIndex);
    if (!pFormat)
        return false;
    for (const char* sz : kTangentFormats)
        if (strcmp(pFormat->m_szName, sz) == 0)
            return true;
    return false;
}

int32_t GetVertexDeclaration(int32_t nIndex)
{
    const VertexFormat* pFormat = GetVertexFormat(nIndex);
    return pFormat ? pFormat->m_nDeclaration : -1;
}

void CreateVertexDeclarations()
{
    for (int32_t i = 0; i < kVertexFormatCount; ++i) {
        VertexFormat& format = g_VertexFormats[i];
        // The longest list has six elements, so with the instance element seven of the eight slots
        // are used; a longer format has to stay within them.
        VertexElement elements[8];
        memcpy(elements, format.m_pElements, sizeof(VertexElement) * size_t(format.m_nElements));
        elements[format.m_nElements] = kInstanceElement;
        // The old handle is overwritten, so a repeated call needs ReleaseVertexDeclarations before
        // it.
        format.m_nDeclaration = g_pRenderDevice->CreateVertexDeclaration(format.m_nElements + 1, elements);
        format.m_bHasTangents = VertexFormatHasTangents(i);
    }
}

// Must run while g_pRenderDevice still exists, since the device does the releasing.
void ReleaseVertexDeclarations()
{
    for (VertexFormat& format : g_VertexFormats) {
        g_pRenderDevice->ReleaseResource(format.m_nDeclaration);
        format.m_nDeclaration = -1;
    }
}

// One step serves all three axes, taken from the widest. A box from (0, 0, 0) to (10, 4, 2) has
// centre (5, 2, 1) and offsets -5 to 5, hence step 5 and scale 6553.4; x = 10 packs to 65534 -
// 32767 = 32767 and x = 0 to -32767.
PositionPacking ComputePositionPacking(const TAV::AABBf& box)
{
    const float vMin[3] = {box.vMin.x, box.vMin.y, box.vMin.z};
    const float vMax[3] = {box.vMax.x, box.vMax.y, box.vMax.z};
    float centre[3];
    float fLow = 0.0f, fHigh = 0.0f;
    for (int i = 0; i < 3; ++i) {
        centre[i] = (vMin[i] + vMax[i]) * 0.5f;
        const float fDown = vMin[i] - centre[i];
        const float fUp = vMax[i] - centre[i];
        fLow = i == 0 || fDown < fLow ? fDown : fLow;
        fHigh = i == 0 || fUp > fHigh ? fUp : fHigh;
    }
    // Rounding both offsets outward to whole units can only widen the step, which keeps positions
    // inside the box within the 16-bit range.
    float fStep = float((std::ceil(double(fHigh)) - std::floor(double(fLow))) * 0.5);
    // A flat box (or a broken one) would give step 0 and an infinite scale.
    if (!(fStep > 0.0f))
        fStep = 1.0f;
    PositionPacking packing;
    const float fScale = 32767.0f / fStep;
    for (int i = 0; i < 3; ++i) {
        packing.m_Scale[i] = fScale;
        packing.m_Bias[i] = -fScale * centre[i];
        packing.m_Decode[i] = centre[i];
    }
    // 32769 x 2^-30 is the float nearest 1/32767.
    packing.m_Decode[3] = fStep * (32769.0f / 1073741824.0f);
    return packing;
}

bool ConvertVertices(int32_t nFormat, void* pDest, const void* pSource, int32_t nCount, const float* pScale,
                     const float* pBias, int32_t nSwayKind)
{
    const VertexFormat* pFormat = GetVertexFormat(nFormat);
    if (!pFormat || nCount < 0)
        return false;
    // Clears the bytes no field covers, such as the last four of a 24-byte NUVS record. It happens
    // before any source is read, so the two buffers must not overlap.
    memset(pDest, 0, size_t(nCount) * size_t(pFormat->m_nPackedStride));
    const auto* s = static_cast<const uint8_t*>(pSource);
    auto* d = static_cast<uint8_t*>(pDest);
    const bool bSway = nSwayKind != 3;
    for (int32_t i = 0; i < nCount; ++i) {
        // Scale and bias are three values each, as in PositionPacking; decoding needs m_Decode
        // from that same result. Layouts without a sway pair ignore bSway.
        pFormat->m_pfnConvert(s, d, pScale, pBias, bSway);
        s += pFormat->m_nFloatStride;
        d += pFormat->m_nPackedStride;
    }
    return true;
}

// Positions outside the box that gave the scale and bias can wrap to the opposite side, because
// Low16 does not clamp.
void PackFloat3ToInt16(const float* pValue, const float* pScale, const float* pBias, int16_t* pOut)
{
    for (int i = 0; i < 3; ++i)
        pOut[i] = Low16(RoundChecked(double(pValue[i] * pScale[i] + pBias[i])));
}

// With scale and bias 127 the direction (0, 0, 1) is written as the bytes 254, 127, 127.
void PackFloat3ToUInt8(const float* pValue, float fScale, float fBias, uint8_t* pOut)
{
    for (int i = 0; i < 3; ++i)
        pOut[2 - i] = Low8(RoundChecked(double(pValue[i] * fScale + fBias)));
}

// A coordinate of 1 becomes 4000, so the usable range is about -8.19 to 8.19; 8.2 gives 32800,
// which wraps to -32736.
void PackTexCoordToInt16(const float* pUV, int16_t* pOut)
{
    for (int i = 0; i < 2; ++i)
        pOut[i] = Low16(RoundChecked(double(pUV[i] * 4000.0f)));
}

void ComputeSwayPair(const float* pPosition, bool bSway, int16_t* pOut)
{
    const float x = pPosition[0], y = pPosition[1], z = pPosition[2];
    float a, b;
    if (bSway) {
        // The amplitude grows with z and is 0 at z = 0. At x = 0 a height of 10 gives 5120, while
        // 64 gives 32768, which wraps to -32768.
        a = std::cos(0.4f * x) * (z * 512.0f);
        b = std::cos(0.4f * y) * (z * 512.0f);
    } else {
        // This pair ignores z and stays within 10240 either way. The factors remain separate
        // because folding them into one constant could change the last bits of the float result.
        a = std::cos(x * 3.0f * 0.4f) * 10240.0f;
        b = std::cos(y * 5.0f * 0.4f) * 10240.0f;
    }
    pOut[0] = Low16(TruncChecked(double(a)));
    pOut[1] = Low16(TruncChecked(double(b)));
}

float TangentHandedness(const TAV::Vec3f& normal, const TAV::Vec3f& tangent, const TAV::Vec3f& bitangent)
{
    const TAV::Vec3f cross = TAV::Vec3f::Normalize(normal.Cross(tangent));
    // The slightly negative limit lets a dot product of 0, or one just below it from rounding,
    // count as +1.
    return cross.Dot(bitangent) > -0.00001f ? 1.0f : -1.0f;
}

}  // namespace GX
