// The immediate primitive drawer: one global batcher that collects lines, triangles or points vertex by vertex and draws them through the dynamic ring with a "Gr.fx" permutation chosen from its state.
#include "Gx/Render/gxImmDraw.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderCache.h"

namespace GX {

// Collects vertices in one growing memory block and draws them as a single batch. Begin fixes the
// vertex format and picks the shader permutation, Vertex appends using the current colour and
// texture coordinate, and Flush sets the device state and sends the block through the dynamic
// ring. Everything lives in one global batcher without a lock, so batches cannot be nested or
// built on two threads at once. Permutations are found by a bit key that is also spelled out as
// the shader's define string.
void GrShaderData::LookUpParameters(Shader& shader)
{
    // The position in this list is the index into m_aHandles, so the order must match the
    // constants, such as kDiffuseMap, that index it.
    static const char* const kNames[kParamCount] = {"DiffuseMap", "ZFunc", "ZWriteEnable", "AlphaBlendEnable", "CullMode",
                                                    "Param", "StencilRef", "StencilMask", "StencilFunc"};
    for (int i = 0; i < kParamCount; ++i)
        m_aHandles[i] = shader.GetParameter(kNames[i]);
}

namespace ImmDraw {

const char* const kEffectName = "Gr.fx";

namespace {

// Word i belongs to key bit i, so the order is tied to the shifts in SelectPermutation: 0 to 2 for
// format and space, 3 to 15 for the colour source, 16 to 18 for the alpha source.
const char* const kWords[19] = {
    "|DIFFUSE",       "|TEX0",         "|PPSPACE",        "|CLR_TEX",           "|CLR_DIFF",
    "|CLR_MODULATE",  "|CLR_OUTLINE",  "|CLR_DEPTHTEX",   "|CLR_TEXALPHA",      "|CLR_SHADOWTEX",
    "|CLR_LIGHTMAP",  "|CLR_PACKEDMATERIAL", "|CLR_PACKEDGLOSS", "|CLR_ENCODEDNORMAL", "|CLR_STENCIL",
    "|CLR_DEPTHTEX1", "|ALPHA_TEX",    "|ALPHA_DIFF",     "|ALPHA_MODULATE",
};

// The vertex block is owned here and comes from malloc. Capacity and stride count floats, while
// nCount counts vertices.
struct Batcher {
    float* pVertices = nullptr;
    int32_t nCapacity = 0;
    bool bGrowthFailed = false;
    int32_t nCount = 0;
    int32_t nFormat = 0;
    int32_t nStride = 3;
    int32_t nKind = 0;
    int32_t nSpace = 0;
    bool bOpen = false;
    uint32_t uColor = 0xFFFFFFFFu;
    float fU = 0.0f, fV = 0.0f;
    // Until the first reset: modulate, blending on.
    int32_t nColorSource = kClrModulate;
    int32_t nAlphaSource = kAlphaModulate;
    TAV::StrID swizzle;
    TAV::Matrix44 world = TAV::Matrix44::Identity();
    int32_t nTexture = -1;
    bool bBlend = true;
    bool bDepthWrite = false;
    bool bDepthTest = false;
    int32_t nCull = 0;
    Shader* pShader = nullptr;
    uint32_t uKey = 0;
    VertexElement aElements[3] = {};
    int32_t nElements = 0;
    int32_t ahDecl[4] = {-1, -1, -1, -1};
    std::map<TAV::StrID, uint32_t> swizzles;
    std::unordered_map<uint32_t, Shader*> permutations;
};

Batcher g_Batch;

TAV::StrID EffectId()
{
    static const TAV::StrID s_id(kEffectName);
    return s_id;
}

// The largest batch the ring can draw, in floats.
int32_t RingFloats()
{
    // The setting is in bytes: 1000 gives 250 floats. Zero or less gives 0, which stops the block
    // from growing.
    const int64_t nBytes = g_nImmediateDrawBuffer.m_nValue;
    return nBytes <= 0 ? 0 : int32_t(std::min<int64_t>(nBytes / 4, INT32_MAX));
}

void SelectPermutation()
{
    Batcher& b = g_Batch;
    b.nElements = 0;
    b.aElements[b.nElements++] = {kUsagePosition, 0, kElemFloat3, 0, 0};
    // Offsets follow the order in which Vertex writes: 12 bytes of position, 4 of colour if
    // present, then the texture coordinate at 16 or 12.
    if (b.nFormat & kFormatColor)
        b.aElements[b.nElements++] = {kUsageColor0, 0, kElemColor, 12, 0};
    if (b.nFormat & kFormatTexCoord)
        b.aElements[b.nElements++] = {kUsageTexCoord0, 0, kElemFloat2, (b.nFormat & kFormatColor) ? 16 : 12, 0};
    // Format 3 with colour source 2, alpha source 2 and swizzle number 0 gives 0x40023. Colour
    // sources above 12 would run into the alpha bits, and the shift by 20 leaves 12 bits for the
    // swizzle, so its number must stay below 4096.
    b.uKey = uint32_t(b.nFormat & 3) | ((b.nSpace & kSpacePostProjection) ? 4u : 0u) |
             (1u << (16 + (b.nAlphaSource & 3))) | (1u << (3 + (b.nColorSource & 15))) |
             (SwizzleNumber(b.swizzle) << 20);
    // The caller's own shader is used, so b.pShader keeps its old value, which Flush ignores for
    // such a batch.
    if (b.nSpace & kSpaceOwnShader)
        return;
    auto it = b.permutations.find(b.uKey);
    if (it != b.permutations.end()) {
        b.pShader = it->second;
        return;
    }
    Shader* pShader = nullptr;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (pCache) {
        const std::string sDefines = DefineString(b.uKey, b.swizzle);
        pShader = pCache->GetShaderForDefines(EffectId(), TAV::StrID(sDefines.c_str()));
    }
    // A null result is stored as well, so a permutation that was not found is not asked for again
    // until Release clears the map.
    b.permutations[b.uKey] = pShader;
    b.pShader = pShader;
}

}  // namespace

uint32_t SwizzleNumber(TAV::StrID swizzle)
{
    auto& map = g_Batch.swizzles;
    auto it = map.find(swizzle);
    if (it != map.end())
        return it->second;
    // The size before the insert is the next free number. Release leaves this map alone, so a
    // swizzle keeps its number for the whole run.
    const uint32_t n = uint32_t(map.size());
    map.emplace(swizzle, n);
    return n;
}

// The key holds only the swizzle's number, so its text has to come along separately. For key
// 0x40023 the words are DIFFUSE, TEX0, CLR_MODULATE and ALPHA_MODULATE.
std::string DefineString(uint32_t uKey, TAV::StrID swizzle)
{
    std::string s;
    for (int i = 0; i < 19; ++i)
        if (uKey & (1u << i))
            s += kWords[i];
    const char* szSwizzle = swizzle.c_str();
    if (szSwizzle && *szSwizzle) {
        s += "|SWIZZLE ";
        s += szSwizzle;
    }
    if (s.size() > 511)
        s.resize(511);
    return s;
}

// Forgets the declaration handles without releasing them, so Release has to come before a second
// Init.
void Init()
{
    g_Batch.world = TAV::Matrix44::Identity();
    SwizzleNumber(TAV::StrID(""));
    for (int32_t& h : g_Batch.ahDecl)
        h = -1;
}

// The shaders themselves are not freed, only the pointers to them. A batch still open draws
// nothing afterwards, because Flush finds no vertex block.
void Release()
{
    Batcher& b = g_Batch;
    std::free(b.pVertices);
    b.pVertices = nullptr;
    b.nCapacity = 0;
    b.bGrowthFailed = false;
    b.nCount = 0;
    for (int32_t& h : b.ahDecl)
        ReleaseDeviceHandle(h);
    b.permutations.clear();
    b.pShader = nullptr;
}

// Colour source, alpha source and swizzle enter the shader choice only in Begin, so this must be
// called before it. The other values are read at Flush.
void ResetState()
{
    Batcher& b = g_Batch;
    b.nColorSource = kClrDiff;
    b.nAlphaSource = kAlphaDiff;
    b.swizzle = TAV::StrID();
    b.world = TAV::Matrix44::Identity();
    b.nTexture = -1;
    b.bBlend = false;
    b.bDepthWrite = false;
    b.bDepthTest = false;
    b.nCull = 0;
}

void ResetStateDepthWrite()
{
    ResetState();
    g_Batch.bDepthWrite = true;
}

void Begin(int32_t nFormat, int32_t nSpace, int32_t nKind)
{
    Batcher& b = g_Batch;
    b.nKind = nKind;
    b.nSpace = nSpace;
    b.bOpen = true;
    // The clamp keeps the format a valid index into the four declarations.
    b.nFormat = nFormat < 0 ? 0 : nFormat > 3 ? 3 : nFormat;
    b.nStride = 3 + ((b.nFormat & kFormatColor) ? 1 : 0) + ((b.nFormat & kFormatTexCoord) ? 2 : 0);
    b.uColor = 0xFFFFFFFFu;
    b.fU = b.fV = 0.0f;
    SelectPermutation();
    // The block is kept from batch to batch. It starts with room for 32 vertices of the first
    // format used; if malloc fails, Vertex and Flush do nothing and the next Begin tries again.
    if (!b.pVertices) {
        b.nCapacity = 32 * b.nStride;
        b.pVertices = static_cast<float*>(std::malloc(size_t(b.nCapacity) * sizeof(float)));
        if (!b.pVertices)
            b.nCapacity = 0;
    }
    b.nCount = 0;
}

// A vertex that finds no room is dropped without notice, and the batch keeps what it has.
void Vertex(float x, float y, float z)
{
    Batcher& b = g_Batch;
    if (!b.pVertices)
        return;
    const int64_t nNeeded = int64_t(b.nStride) * (b.nCount + 1);
    if (nNeeded > b.nCapacity) {
        // After one failed allocation no further growth is tried until Release, which spares a
        // malloc for each later vertex.
        if (b.bGrowthFailed)
            return;
        // A batch never grows past what the ring can draw in one piece.
        const int64_t nGrown = std::min<int64_t>(int64_t(b.nCapacity) * 2, RingFloats());
        // At stride 6 the first block of 192 floats is full after 32 vertices; the next needs 198
        // and doubles it to 384. When the ring's limit falls short of the need, the vertex is
        // refused.
        if (nGrown < nNeeded)
            return;
        float* pGrown = static_cast<float*>(std::malloc(size_t(nGrown) * sizeof(float)));
        if (!pGrown) {
            b.bGrowthFailed = true;
            return;
        }
        std::memcpy(pGrown, b.pVertices, size_t(b.nCount) * size_t(b.nStride) * sizeof(float));
        std::free(b.pVertices);
        b.pVertices = pGrown;
        b.nCapacity = int32_t(nGrown);
    }
    float* p = b.pVertices + size_t(b.nStride) * size_t(b.nCount);
    *p++ = x;
    *p++ = y;
    *p++ = z;
    // Copied bit by bit, because converting the packed colour to a float value would change it.
    if (b.nFormat & kFormatColor)
        std::memcpy(p++, &b.uColor, 4);
    if (b.nFormat & kFormatTexCoord) {
        *p++ = b.fU;
        *p++ = b.fV;
    }
    ++b.nCount;
}

// Holds for the vertices that follow. It must come after Begin, which puts the colour back to
// white.
void SetColor(uint32_t uArgb)
{
    if (g_Batch.pVertices && (g_Batch.nFormat & kFormatColor))
        g_Batch.uColor = uArgb;
}

void SetTexCoord(float u, float v)
{
    if (g_Batch.pVertices && (g_Batch.nFormat & kFormatTexCoord)) {
        g_Batch.fU = u;
        g_Batch.fV = v;
    }
}

void SetBlend(bool bOn) { g_Batch.bBlend = bOn; }
void SetDepthWrite(bool bOn) { g_Batch.bDepthWrite = bOn; }
void SetDepthTest(bool bOn) { g_Batch.bDepthTest = bOn; }
void SetWorldMatrix(const TAV::Matrix44& m) { g_Batch.world = m; }
// Has to be set before Begin, since a later change does not pick another shader.
void SetColorSource(int32_t nSource) { g_Batch.nColorSource = nSource; }
void SetAlphaSource(int32_t nSource) { g_Batch.nAlphaSource = nSource; }

void Flush()
{
    Batcher& b = g_Batch;
    if (!b.bOpen)
        return;
    // Closed before any early return, so a second Flush without a new Begin draws nothing.
    b.bOpen = false;
    RenderDevice* pDevice = g_pRenderDevice;
    if (!b.pVertices || b.nCount == 0 || !pDevice)
        return;
    const bool bOwnShader = (b.nSpace & kSpaceOwnShader) != 0;
    Shader* pShader = b.pShader;
    if (!bOwnShader && !pShader)
        return;  // the shader cache has no such permutation
    const int32_t nVertexBytes = b.nStride * 4;
    int32_t& hDecl = b.ahDecl[b.nFormat];
    // Made once per format and kept until Release, through the reference into ahDecl. The elements
    // are those Begin laid out for this same format.
    if (hDecl < 0)
        hDecl = pDevice->CreateVertexDeclaration(b.nElements, b.aElements);
    pDevice->SetVertexDeclaration(hDecl);
    if (!bOwnShader) {
        if (!pShader->GetShaderData())
            pShader->SetShaderData(new GrShaderData());
        pShader->EnsureLoaded();
        pShader->BindObjectParameters(nullptr, b.world.m, nullptr, nullptr, 0, 1.0f);
        // The cast relies on these shaders carrying no other kind of shader data.
        const auto* pData = static_cast<const GrShaderData*>(pShader->GetShaderData());
        if (pData->m_aHandles[GrShaderData::kDiffuseMap] != 0 && pShader->m_pProgram)
            pShader->m_pProgram->SetTexture(pData->m_aHandles[GrShaderData::kDiffuseMap], b.nTexture);
        pShader->Apply();
        pDevice->SetDepthState(kKeep, b.bDepthTest ? kCmpLessEqual : kCmpAlways, b.bDepthWrite ? 1 : 0);
        pDevice->SetBlendState(b.bBlend ? 1 : 0, kKeep, kKeep, kKeep, 0);
        pDevice->SetCullMode(b.nCull);
        // Other colour sources leave the device's stencil state as it is, and Flush does not
        // restore it after a stencil batch.
        if (b.nColorSource == kClrStencil)
            pDevice->SetStencilState(kKeep, kCmpEqual, 1, 255, kKeep, kKeep, kKeep, kKeep, 0);
    }
    const bool bWireframe = g_nWireframe.m_nValue != 0 && (b.nSpace & kSpaceNeverWireframe) == 0;
    // Set for every batch, own shader or not, so that wireframe does not carry over from the batch
    // before.
    pDevice->SetRasterState(kRasterFillMode, bWireframe ? kFillWireframe : 0);
    DrawDynamicPrimitives(b.nKind, b.nCount, b.pVertices, nVertexBytes);
    if (!bOwnShader)
        pShader->UnbindTextures();
}

// Still gives the last batch's count after Flush, until the next Begin or Release.
int32_t GetVertexCount() { return g_Batch.nCount; }
int32_t GetStride() { return g_Batch.nStride; }
int32_t GetCapacity() { return g_Batch.nCapacity; }
uint32_t GetPermutationKey() { return g_Batch.uKey; }
Shader* GetCurrentShader() { return g_Batch.pShader; }

}  // namespace ImmDraw

}  // namespace GX
