// The eleven vertex formats of meshes: float and packed layouts, their device declarations, position quantisation and the float-to-packed converters.
#pragma once
#include <cstdint>

#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

constexpr int32_t kVertexFormatCount = 11;

// Turns one float record into one packed record (the destination zeroed beforehand); scale and
// bias quantise the position per axis; bSway selects the wind sway pair over the fixed one.
using VertexConverter = void (*)(const void* pSource, void* pDest, const float* pScale, const float* pBias, bool bSway);

enum VertexFormatFlags : uint32_t {
    kVFNotSkinned = 1,
    kVFSway = 2,  // the packed record carries the sway pair
};

// One entry of the table; the position in the table is the format index. Constant apart from
// the declaration handle and the tangent flag, which CreateVertexDeclarations fills.
struct VertexFormat {
    const char* m_szName;
    uint32_t m_uFlags;
    int32_t m_nFloatStride;   // bytes
    int32_t m_nPackedStride;  // bytes
    const VertexElement* m_pElements;  // the packed layout
    int32_t m_nElements;
    int32_t m_nDeclaration;   // device handle, -1 until created
    VertexConverter m_pfnConvert;
    // How a record is persisted: packed as 16-bit values then bytes; float as floats, then tail
    // bytes, then tail floats.
    int32_t m_nPacked16, m_nPackedBytes;
    int32_t m_nFloats, m_nTailBytes, m_nTailFloats;
    bool m_bHasTangents;
};

// The entry of an index; null outside 0..10.
const VertexFormat* GetVertexFormat(int32_t nIndex);
// The index of the format named szName ignoring letter case; -1 when none.
int32_t FindVertexFormat(const char* szName);
// Whether the format stores a tangent frame: "TSUVS", "TSUV2", "TSUV2S", "TSUV3S", "SKINTSUVS"
// and "SKINTSUV2"; false outside 0..10.
bool VertexFormatHasTangents(int32_t nIndex);
// The format's declaration handle; -1 outside 0..10 or before CreateVertexDeclarations.
int32_t GetVertexDeclaration(int32_t nIndex);

// Render thread, through GX::g_pRenderDevice. Creates every format's declaration from its
// elements plus the per-instance element {texture coordinate 3, stream 1, two signed shorts,
// offset 0, per instance} and fills the tangent flags.
void CreateVertexDeclarations();
// Releases every declaration; the handles become -1.
void ReleaseVertexDeclarations();

// Quantisation of positions into a mesh box: scale and bias per axis, and the decode values
// (centre x, y, z, then the step) that turn a packed value p back into p x step + centre.
struct PositionPacking {
    float m_Scale[3];
    float m_Bias[3];
    float m_Decode[4];
};
// A box of zero extent (or an inverted one) takes step 1, so its positions pack to 0 and decode
// to the centre.
PositionPacking ComputePositionPacking(const TAV::AABBf& box);

// Zeroes nCount packed records at pDest, then converts each float record of the format into
// them; the sway flag is true unless nSwayKind is 3. False, writing nothing, for an index
// outside 0..10.
bool ConvertVertices(int32_t nFormat, void* pDest, const void* pSource, int32_t nCount, const float* pScale,
                     const float* pBias, int32_t nSwayKind);

// The packing primitives: every value is floor(x + 0.5) keeping only its low 16 (or 8) bits,
// never clamped; a value beyond 64 bits or NaN gives 0.
// Position: floor(v x scale + bias + 0.5) per axis.
void PackFloat3ToInt16(const float* pValue, const float* pScale, const float* pBias, int16_t* pOut);
// A direction as bytes floor(v x scale + bias + 0.5), written in colour order: z, y, x.
void PackFloat3ToUInt8(const float* pValue, float fScale, float fBias, uint8_t* pOut);
// Texture coordinates: floor(uv x 4000 + 0.5).
void PackTexCoordToInt16(const float* pUV, int16_t* pOut);
// The per-vertex sway pair from a float position, truncated toward zero: with bSway
// (cos(0.4x) x (z x 512), cos(0.4y) x (z x 512)), else (cos(3x x 0.4) x 10240,
// cos(5y x 0.4) x 10240), in single precision.
void ComputeSwayPair(const float* pPosition, bool bSway, int16_t* pOut);
// +1 when the normalised N x T points along the bitangent (dot above -0.00001), else -1.
float TangentHandedness(const TAV::Vec3f& normal, const TAV::Vec3f& tangent, const TAV::Vec3f& bitangent);

}  // namespace GX
