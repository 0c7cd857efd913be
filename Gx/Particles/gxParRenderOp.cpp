// The particle render op: its permutation and blend state from the emitters' settings, shader selection, parameter binding and draw range, and the vertex build of quads, oriented quads and ribbon strips.
#include "Gx/Particles/gxParRenderObj.h"

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Assets/gxTextureTable.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Particles/gxEmitterRenderSettings.h"
#include "Gx/Particles/gxParRenderer.h"
#include "Gx/Render/gxEngine.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderKey.h"

#include "Orb/Script/luaConfigVars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace GX {

namespace {

// The identifier is a function-local static, so it is built once, on first use, and every later
// shader selection reuses it.
const TAV::StrID& ParticleEffect()
{
    static const TAV::StrID s_id("Particle.fx");
    return s_id;
}

// Blend factors and the mode's state bits, by blend mode; modes 4 and 5 keep what they have.
struct BlendEntry {
    // Entries with m_bSet false are skipped by Init, so the op keeps its member defaults of 6 and
    // 7. The pair 1, 0 is the one treated as opaque.
    int32_t m_nSource, m_nDest;
    uint32_t m_uBits;
    bool m_bSet;
};
// Indexed directly by blend mode, so the order of the rows matters and Init checks the range 0 to
// 8 before reading.
constexpr BlendEntry kBlendTable[9] = {
    {1, 0, 0, true},           {6, 7, 0x8000000, true}, {1, 1, 0x10000000, true},
    {5, 1, 0x18000000, true},  {0, 0, 0, false},        {0, 0, 0, false},
    {1, 7, 0x20000000, true},  {5, 4, 0, true},         {6, 7, 0x4000000, true},
};

// The queue's state-word bits the op's drawing state implies: blending, depth writes, no culling.
constexpr uint32_t kStateBlend = 0x4000, kStateDepthWrite = 0x1000, kStateNoCull = 0x60;

// A zero vector comes back unchanged rather than as NaN, so the cross product of two parallel
// vectors stays zero through this call.
TAV::Vec3f Normalised(const TAV::Vec3f& v)
{
    const float l2 = v.Length2();
    return l2 > 0.0f ? v * (1.0f / std::sqrt(l2)) : v;
}

// Row vector times the upper 3x3 part: the translation row is left out, because directions must
// not move with the object. The length picks up the matrix's scale, so callers normalise again.
TAV::Vec3f TransformDir(const TAV::Vec3f& v, const TAV::Matrix44& m)
{
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0), v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2)};
}

bool Finite(const TAV::Vec3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Packs a component in -1 to 1 into a byte: -1 gives 0, 0 gives 127 after truncation, 1 gives 255.
// Values outside are clamped.
uint8_t UnitByte(float f) { return uint8_t(std::clamp((f + 1.0f) * 127.5f, 0.0f, 255.0f)); }

// Texture coordinates are stored in units of 1/180, so 0.25 becomes 45 and 1.0 becomes 180. The
// byte holds up to about 1.41 before the clamp takes effect.
uint8_t CoordByte(float f) { return uint8_t(std::clamp(f * 180.0f, 0.0f, 255.0f)); }

// Marks a side vector that has not been set. It is compared exactly, and no component of a unit
// vector can reach it.
constexpr float kUnsetSide = -3e38f;

// One behaviour's share of an op's build.
struct BuildState {
    // A zero m_fStepU also serves as the sign that the emitter has no frames for this op;
    // FrameRect then writes zero coordinates.
    float m_fStepU = 0.0f, m_fStepV = 0.0f, m_fInset = 0.0f;
    // The strip's current segment runs from m_P to m_J. The segment is held back, not yet drawn,
    // until the next particle arrives.
    TAV::Vec3f m_J{0.0f, 0.0f, 0.0f}, m_P{0.0f, 0.0f, 0.0f};
    // m_S is the sideways direction of the held segment and m_PrevS that of the segment before it;
    // both are across the segment and the camera vector.
    TAV::Vec3f m_S{kUnsetSide, 0.0f, 0.0f}, m_PrevS{kUnsetSide, 0.0f, 0.0f};
    // The last particle accepted into the strip, and below it the one before that. Both point into
    // the object's particle vector, which must not be resized while an op is being built.
    const Particle* m_pL = nullptr;
    const Particle* m_pL2 = nullptr;
    float m_fLen = 0.0f;
    float m_fMargin = 0.0f;
    int32_t m_nCount = 0;
    // A made-up particle for the strip's starting end, which lies at the emit position where no
    // real particle exists.
    Particle m_Head{};
    uint32_t m_uFlags = 0;
    bool m_bRibbon = false;
};

// What the walk writes into: the op's quads from the renderer's staging memory on.
struct QuadWriter {
    ParticleVertex* m_pOut = nullptr;
    int32_t m_nWritten = 0;
    float m_afCentre[3] = {};
    float m_afFactor[3] = {};
    float m_fSizeFactor = 0.0f;

    // Maps the box centre to 0 and its faces to plus and minus 32767 on each axis. BindObject
    // builds the matrix that reverses this, so the two must change together.
    void Position(ParticleVertex& v, const TAV::Vec3f& p) const
    {
        const float a[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i)
            v.pos[i] = QuantiseToInt16((a[i] - m_afCentre[i]) * m_afFactor[i]);
    }
    // Hands out the next four vertices without a range check. The space reserved from
    // CountOpParticles is the limit, so a particle may cause at most one quad; a ribbon's first
    // particle draws none, which leaves room for its closing segment.
    ParticleVertex* Next() { return m_pOut + 4 * m_nWritten++; }
};

}  // namespace

// ---- Init and state ----

void ParRenderObj::ParRenderOp::Init(ParRenderObj* pObject, int32_t nGroup, int32_t nVariant)
{
    using namespace Particles;
    // The object's behaviours must already be filled in, since the op derives everything from
    // them. The diffuse texture and normal map come from the group's first emitter with settings,
    // while the scalar values, flags and m_pSettings are overwritten by each match and end up from
    // the last.
    m_pObject = pObject;
    m_nGroup = nGroup;
    m_nVariant = nVariant;
    m_uPassFlags = kOpPassTransparent;
    m_Textures.assign(pObject->m_behaviors.size(), -1);
    bool bFirst = true;
    for (size_t i = 0; i < pObject->m_behaviors.size(); ++i) {
        const Behavior& b = *pObject->m_behaviors[i];
        const EmitterRenderSettings* s = b.GetRenderSettings();
        if (b.m_renderGroup != nGroup || !s)
            continue;
        // An emitter without a texture name, or a missing texture manager, gives -1. The entry
        // stays at the behaviour's own index, so the list runs parallel to m_behaviors.
        const int32_t nTexture =
            g_pTextureManager && !s->m_texture.IsEmpty() ? g_pTextureManager->GetTexture(s->m_texture.c_str(), kResidencyWhole) : -1;
        m_Textures[i] = nTexture;
        if (bFirst) {
            m_nDiffuse = nTexture;
            if (!s->m_normalMap.IsEmpty() && g_pTextureManager)
                m_nNormalMap = g_pTextureManager->GetTexture(s->m_normalMap.c_str(), kResidencyWhole);
            bFirst = false;
        }
        m_fDepthOffset = float(s->m_drawingOrder) * 0.25f;
        m_nAlphaRef = s->m_alphaTest;
        // The setting is inverted into a factor: 400 gives 0.25 and 100 gives 1. Values below 1
        // give 0, which avoids the division and also keeps the SOFT variant off below.
        m_fSoftness = s->m_softness < 1 ? 0.0f : 100.0f / float(s->m_softness);
        m_pSettings = s;
        // This assignment replaces the whole word, so the op's own bits can only be added after
        // the loop.
        m_uOpFlags = s->m_flags;
    }
    // Each define starts with a bar, so the finished text can be appended straight to the effect
    // name in SelectShader.
    std::string sDefines;
    m_uRenderState = 0;
    if (nVariant == 1) {
        sDefines += "|FACE_NORMAL";
        m_uOpFlags |= kOpFaceNormal;
    }
    if (g_nSoftParticles.m_nValue != 0 && m_fSoftness > 0.0f) {
        sDefines += "|SOFT";
        m_uOpFlags |= kOpSoft;
    }
    // The normal map changes only the render state and op flags here; unlike the other features it
    // adds no define to the shader key.
    if (m_pSettings && !m_pSettings->m_normalMap.IsEmpty()) {
        m_uRenderState |= 0x4;
        m_uOpFlags |= kOpNormalMap;
    }
    if (m_pSettings && m_pSettings->m_specularPower > 0.0f && m_pSettings->m_specularStrength > 0.0f) {
        sDefines += "|SPECULAR";
        m_uOpFlags |= kOpSpecular;
    }
    const int32_t nBlend = m_pSettings ? m_pSettings->m_blendMode : kBlendBlend;
    // The mode goes in from bit 11 up, just above kOpSpecular at bit 10: mode 2 adds 0x1000.
    m_uOpFlags |= uint32_t(nBlend) << 11;
    // Modes without a table row in use, and modes out of range, leave the blend factors at their
    // defaults and add no state bits.
    if (nBlend >= 0 && nBlend < 9 && kBlendTable[nBlend].m_bSet) {
        m_nSourceBlend = kBlendTable[nBlend].m_nSource;
        m_nDestBlend = kBlendTable[nBlend].m_nDest;
        m_uRenderState |= kBlendTable[nBlend].m_uBits;
    }
    if (m_pSettings)
        std::copy(m_pSettings->m_constDir, m_pSettings->m_constDir + 3, m_afConstDir);
    if (m_uOpFlags & kRenderViewDependentOpacity)
        m_uRenderState |= 0x8000;
    if (m_uOpFlags & kRenderMaskIndoor)
        sDefines += "|MASK_INDOOR";
    m_shaderKey = sDefines.empty() ? TAV::StrID() : TAV::StrID(sDefines.c_str());
    // Must match the opaque test in BindObject, so that the state word the queue sees agrees with
    // what the device is given. Blend mode 1 without depth writes gives 0x4060; mode 0 gives 0x60.
    const bool bOpaque = m_nSourceBlend == 1 && m_nDestBlend == 0;
    const uint32_t uWord = (bOpaque ? 0u : kStateBlend) | ((m_uOpFlags & kRenderDepthWrite) ? kStateDepthWrite : 0u) |
                           kStateNoCull;
    for (uint32_t& w : m_auStateWords)
        w = uWord;
}

uint32_t ParRenderObj::ParRenderOp::GetMaterialKey() const
{
    const int32_t nBlend = m_pSettings ? m_pSettings->m_blendMode : Particles::kBlendBlend;
    return (nBlend == Particles::kBlendAdd || nBlend == Particles::kBlendDistortion) ? uint32_t(nBlend) : 1u;
}

void ParRenderObj::ParRenderOp::GetDebugName(char* pOut, size_t uSize)
{
    if (uSize)
        std::snprintf(pOut, uSize, "particles group %d variant %d", m_nGroup, m_nVariant);
}

// May run on or off the render thread. The pass shader can be left null when the cache has nothing
// ready, in which case EnsureShader asks again.
void ParRenderObj::ParRenderOp::SelectShader(int32_t nPass)
{
    if (nPass != 0)
        return;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    if (!pCache)
        return;
    ShaderKey key;
    // With two features on, the parsed text reads for example "Particle.fx|FACE_NORMAL|SOFT"; with
    // none it is the bare effect name.
    const std::string sText = std::string("Particle.fx") + m_shaderKey.c_str();
    ShaderKey::Parse(sText.c_str(), key);
    const bool bRenderThread = IsRenderThread();
    Shader* pShader = pCache->GetShader(ParticleEffect(), &key, bRenderThread);
    // Off the render thread a shader still being compiled is asked for again there, once; the
    // frame's pending-request count lets the next early build start wait for it.
    if (!pShader && !bRenderThread) {
        // The exchange returns the old value, so when several threads find the shader missing only
        // one of them queues the request and raises the pending count.
        if (!m_bRequested.exchange(true)) {
            QueuePendingShaderRequest(this, 0);
            if (g_pEngine)
                g_pEngine->m_nPendingRenderRequests.fetch_add(1);
        }
    } else if (bRenderThread) {
        // Cleared on the render thread whether or not a shader came back, so a later selection
        // elsewhere can queue a new request.
        m_bRequested = false;
    }
    SetPassShader(0, pShader, nullptr);
}

// Cheap when the shader is there; otherwise it repeats the selection from whichever thread calls
// it.
void ParRenderObj::ParRenderOp::EnsureShader()
{
    if (!m_apShaders[0])
        SelectShader(0);
}

void ParRenderObj::ParRenderOp::GetDrawDesc(DrawDesc& out)
{
    // Drawing reads the draw slot while BuildVertices writes the prepare slot, so one frame's
    // ranges can be built while another's are drawn. The mask keeps the index inside the two-entry
    // arrays.
    const int32_t nSlot = g_RenderFrame.m_nDrawSlot & 1;
    const ParRenderer* r = GetParRenderer();
    out = DrawDesc();
    if (!r)
        return;
    out.m_hVertexBuffer = r->VertexBuffer(nSlot);
    out.m_hIndexBuffer = r->IndexBuffer();
    out.m_hVertexDecl = r->Declaration();
    out.m_nStride = int32_t(sizeof(ParticleVertex));
    // No quads were reserved in this slot: the buffers are filled in but the counts keep their
    // default values.
    if (m_anFirstQuad[nSlot] < 0)
        return;
    // Four vertices and six indices per quad: 5 quads starting at quad 10 give 20 vertices and 30
    // indices from index 60.
    out.m_nVertexCount = m_anQuads[nSlot] * 4;
    out.m_nFirstIndex = m_anFirstQuad[nSlot] * 6;
    out.m_nIndexCount = m_anQuads[nSlot] * 6;
}

void ParRenderObj::ParRenderOp::BindObject(Shader* pShader, float fFade)
{
    if (!pShader)
        return;
    // The handle table is attached to the shader on its first bind and found there by later ones.
    // Data of another type counts as none and is replaced.
    auto* pData = dynamic_cast<PaShaderData*>(pShader->GetShaderData());
    if (!pData) {
        pData = new PaShaderData();
        pShader->SetShaderData(pData);
    }
    const int32_t nSlot = g_RenderFrame.m_nDrawSlot & 1;
    // Positions arrive as value / 32767: the effect scales them back, then D takes them into the
    // op's box and, for object-space particles, into the world.
    TAV::Matrix44 d = TAV::Matrix44::Scaling(m_afBoxHalf[nSlot][0] / 32767.0f, m_afBoxHalf[nSlot][1] / 32767.0f,
                                             m_afBoxHalf[nSlot][2] / 32767.0f);
    // The translation is set on top of the scaling, so a position is first stretched to the box's
    // half extents and then moved to its centre.
    TAV::Matrix44::SetTranslation(d, m_afBoxCentre[nSlot][0], m_afBoxCentre[nSlot][1], m_afBoxCentre[nSlot][2]);
    const bool bWorldSpace = m_pSettings && (m_pSettings->m_flags & Particles::kRenderWorldSpace);
    if (!bWorldSpace && m_pObject) {
        TAV::Matrix44 out;
        TAV::Matrix44::Multiply(d, m_pObject->GetObjectMatrix(nSlot), out);
        d = out;
    }
    pShader->BindObjectParameters(nullptr, d.m, nullptr, nullptr, 0, fFade);
    ShaderProgram* p = pShader->m_pProgram.Get();
    if (!p)
        return;
    const int32_t* h = pData->m_aHandles;
    // A handle of 0 means the program does not have the constant, so callers can list every
    // parameter without testing each one.
    auto vec = [p](int32_t nHandle, float x, float y, float z, float w) {
        if (nHandle) {
            const float v[4] = {x, y, z, w};
            p->SetConstants(nHandle, v, 1);
        }
    };
    const Particles::EmitterRenderSettings* s = m_pSettings;
    vec(h[PaShaderData::kMaxParticleSize], m_afMaxSize[nSlot], 0.0f, 0.0f, 0.0f);
    if (h[PaShaderData::kDiffuseMap] || h[PaShaderData::kDiffuseRemap]) {
        int32_t nTexture = m_nDiffuse;
        // The substitute is chosen before the remap is looked up, so the offset and scale sent
        // below belong to the texture actually bound.
        if (g_nParticlesShowOverdraw.m_nValue && GetParRenderer())
            nTexture = GetParRenderer()->OverdrawTexture();
        if (g_pTextureManager) {
            if (h[PaShaderData::kDiffuseMap])
                p->SetTexture(h[PaShaderData::kDiffuseMap], g_pTextureManager->GetDeviceTexture(nTexture));
            const TextureRemap r = g_pTextureManager->GetTextureRemap(nTexture);
            vec(h[PaShaderData::kDiffuseRemap], r.m_fUOffset, r.m_fVOffset, r.m_fUScale, r.m_fVScale);
        } else {
            // Without a texture manager the remap is the identity: offset 0 and scale 1.
            vec(h[PaShaderData::kDiffuseRemap], 0.0f, 0.0f, 1.0f, 1.0f);
        }
    }
    if (s && h[PaShaderData::kRefractionMap])
        vec(h[PaShaderData::kDistortionScale], s->m_distortionScale, 0.0f, 0.0f, 0.0f);
    if (h[PaShaderData::kMiniIndoorMask] && GetParRenderer())
        p->SetTexture(h[PaShaderData::kMiniIndoorMask], GetParRenderer()->IndoorMaskTarget());
    vec(h[PaShaderData::kSoftness], m_fSoftness, 0.0f, 0.0f, 0.0f);
    if (s) {
        vec(h[PaShaderData::kSpecularParams], s->m_specularPower, s->m_specularStrength, 0.0f, 0.0f);
        vec(h[PaShaderData::kDepthOffset], s->m_depthOffset, 0.0f, 0.0f, 0.0f);
        vec(h[PaShaderData::kBloomStrength], 0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (m_nNormalMap >= 0 && s && g_pTextureManager) {
        // The setting is a percentage: 50 is sent as 0.5.
        vec(h[PaShaderData::kSelfIllum], s->m_selfIllum * 0.01f, 0.0f, 0.0f, 0.0f);
        if (h[PaShaderData::kNormalMap])
            p->SetTexture(h[PaShaderData::kNormalMap], g_pTextureManager->GetDeviceTexture(m_nNormalMap));
        const TextureRemap r = g_pTextureManager->GetTextureRemap(m_nNormalMap);
        vec(h[PaShaderData::kNormalRemap], r.m_fUOffset, r.m_fVOffset, r.m_fUScale, r.m_fVScale);
    }
    if (h[PaShaderData::kWorldTranspose]) {
        TAV::Matrix44 t;
        TAV::Matrix44::Transpose(d, t);
        p->SetConstants(h[PaShaderData::kWorldTranspose], t.m, 4);
    }
    if (pData->m_hProjection && CurrentFrameConstants())
        p->SetConstants(pData->m_hProjection, CurrentFrameConstants()->m_aMatrices[kMxProjection], 4);
    // The reference is kept in byte units and sent as a fraction: the default 10 becomes about
    // 0.039.
    vec(h[PaShaderData::kAlphaTest], float(m_nAlphaRef) / 255.0f, 0.0f, 0.0f, 0.0f);
    vec(h[PaShaderData::kColorModifier], 1.0f, 1.0f, 1.0f, fFade);
    if (RenderDevice* pDevice = g_pRenderDevice) {
        const bool bOpaque = m_nSourceBlend == 1 && m_nDestBlend == 0;
        pDevice->SetBlendState(bOpaque ? 0 : 1, m_nSourceBlend, m_nDestBlend, -1, 0);
        pDevice->SetDepthState(1, -1, (m_uOpFlags & Particles::kRenderDepthWrite) ? 1 : 0);
        pDevice->SetSamplerFilter(0, (m_uOpFlags & Particles::kRenderFilteringNearest) ? kFilterPointMipPoint
                                                                                        : kFilterTrilinear);
    }
}

// ---- Vertex build ----

namespace {

// Whether a live particle belongs to the op of the render group and variant (1: oriented quads).
bool IsOpParticle(const Particle& p, int32_t nGroup, int32_t nVariant)
{
    // Zero bins means the particle is not live. The last test splits a group between its two
    // variants, so a live particle belongs to exactly one of them. Counting and walking both use
    // this test; if they differed, the writer could run past its reserved quads.
    return p.bins != 0 && p.group == nGroup && ((nVariant == 1) == (p.facingMode != 0));
}

// Each behaviour's state: its ribbon starting at its last emit position and, for the emitters of
// the group that name a texture, the steps of their frames.
void PrepareBuildStates(const ParRenderObj& o, int32_t nGroup, std::vector<BuildState>& states)
{
    // Resets every entry, which matters because the caller's vector is kept from one op to the
    // next and would otherwise carry over old strips.
    states.assign(o.m_behaviors.size(), BuildState());
    // The setting counts thousandths of the texture: 5 pulls each frame edge in by 0.005, which
    // keeps filtering away from the neighbouring frame.
    const float fInset = float(g_nParticleTexCoordsShrink.m_nValue) * 0.001f;
    for (size_t i = 0; i < o.m_behaviors.size(); ++i) {
        const Particles::Behavior& b = *o.m_behaviors[i];
        const Particles::EmitterRenderSettings* s = b.GetRenderSettings();
        if (!s)
            continue;
        BuildState& e = states[i];
        b.GetLastEmitPosition(e.m_J);
        e.m_P = e.m_J;
        e.m_uFlags = s->m_flags;
        e.m_bRibbon = (s->m_geometry & 1) != 0;
        if (b.m_renderGroup == nGroup && !s->m_texture.IsEmpty()) {
            // The floor of 1 keeps a zero column or row count from dividing by zero; 4 columns
            // give a step of 0.25.
            e.m_fStepU = 1.0f / float(std::max(s->m_frameColumns, 1));
            e.m_fStepV = 1.0f / float(std::max(s->m_frameRows, 1));
            e.m_fInset = fInset;
        }
    }
}

// The op's particles, each emitter's count and margin (its first particle's width, ten times)
// with the largest margin.
int32_t CountOpParticles(const ParRenderObj& o, int32_t nGroup, int32_t nVariant, float fScale,
                         std::vector<BuildState>& states, float& fMaxMargin)
{
    int32_t nCount = 0;
    fMaxMargin = 0.0f;
    for (const Particle& p : o.m_particles) {
        if (!IsOpParticle(p, nGroup, nVariant))
            continue;
        // Particles with sizes or positions that are not finite are counted too, although Walk
        // drops them. The count is therefore an upper bound on the quads written.
        ++nCount;
        // First means first in record order, not drawing order, so the margin does not change with
        // sorting. A width of 0.5 at object scale 2 gives 10.
        if (p.emitter < states.size() && states[p.emitter].m_nCount++ == 0) {
            states[p.emitter].m_fMargin = std::isfinite(p.sizeX) ? p.sizeX * fScale * 10.0f : 0.0f;
            fMaxMargin = std::max(fMaxMargin, states[p.emitter].m_fMargin);
        }
    }
    return nCount;
}

// The quantisation box: the bounds widened by e, half extents with a floor so nothing divides by
// 0; the writer maps positions into it.
void SetQuantisationBox(const float* box, float e, float (&centre)[3], float (&half)[3], QuadWriter& w)
{
    // With bounds 0 to 10 and e = 5, the range is -5 to 15, the centre 5, the half extent 10 and
    // the factor 3276.7. A larger e costs precision, since the same 16 bits cover more space.
    for (int i = 0; i < 3; ++i) {
        const float lo = box[i] - e, hi = box[i + 3] + e;
        centre[i] = 0.5f * (lo + hi);
        half[i] = std::max(0.5f * (hi - lo), 1e-6f);
        w.m_afCentre[i] = centre[i];
        w.m_afFactor[i] = 32767.0f / half[i];
    }
}

// The camera's vectors, towards it (c) and up (u), in the particles' space: the object's unless
// they are in the world.
void CameraVectors(bool bWorld, const TAV::Matrix44& objectMatrix, TAV::Vec3f& c, TAV::Vec3f& u)
{
    const float* d = g_RenderFrame.m_afCameraDir;
    c = Normalised(TAV::Vec3f{-d[0], -d[1], -d[2]});
    // When the view is almost straight up or down, the Z axis is nearly parallel to it and would
    // leave no usable up vector, so Y is taken instead. The next line removes the part along the
    // view to make the two perpendicular.
    u = std::fabs(c.z) > 0.999f ? TAV::Vec3f{0.0f, 1.0f, 0.0f} : TAV::Vec3f{0.0f, 0.0f, 1.0f};
    u = Normalised(u - c * u.Dot(c));
    if (!bWorld) {
        TAV::Matrix44 inv = TAV::Matrix44::Identity();
        TAV::Matrix44::Inverse(objectMatrix, inv);
        // Normalised again because the inverse matrix brings in the object's scale, and the later
        // dot-product tests against 0.999 expect unit vectors.
        c = Normalised(TransformDir(c, inv));
        u = Normalised(TransformDir(u, inv));
    }
}

// fmod(angle / 360, 1) x 4096: the fraction keeps the sign of the angle.
int16_t QuantisedRotation(float fAngle)
{
    // Whole turns are dropped: 450 degrees gives 1.25, then 0.25, then 1024; -90 gives -1024.
    const float f = fAngle / 360.0f;
    return QuantiseToInt16((f - std::trunc(f)) * 4096.0f);
}

// Writes the quads of an op's particles in drawing order: camera-facing quads, oriented quads,
// and per ribbon emitter a strip of quads between its particles.
class QuadBuilder {
public:
    // Keeps references to the states and the writer, so both must outlive the builder and the
    // states must not be resized during the walk.
    QuadBuilder(std::vector<BuildState>& states, QuadWriter& w, float fScale, const TAV::Vec3f& c, const TAV::Vec3f& u,
                int32_t nGroup, int32_t nVariant, bool bFaceNormal)
        : m_States(states), m_W(w), m_fScale(fScale), m_C(c), m_U(u), m_nGroup(nGroup), m_nVariant(nVariant),
          m_bFaceNormal(bFaceNormal)
    {
    }

    void Walk(const Particle& p)
    {
        if (!IsOpParticle(p, m_nGroup, m_nVariant))
            return;
        // Particles whose numbers are not finite draw nothing.
        if (!Finite(p.pos) || !std::isfinite(p.sizeX) || !std::isfinite(p.sizeY))
            return;
        BuildState* pState = p.emitter < m_States.size() ? &m_States[p.emitter] : nullptr;
        // Ribbon particles leave before a quad is taken from the writer, because whether they
        // produce one depends on the strip so far.
        if (pState && pState->m_bRibbon) {
            RibbonStep(*pState, p);
            return;
        }
        NewQuad q;
        FrameRect(p, q.uL, q.uR, q.vT, q.vB);
        q.pVertices = m_W.Next();
        q.nRotation = QuantisedRotation(p.angle);
        if (m_nVariant == 0)
            FacingQuad(p, q);
        else
            OrientedQuad(p, q);
    }

    // The strips' last segments.
    void FinishRibbons()
    {
        for (BuildState& s : m_States) {
            if (!s.m_bRibbon || !s.m_pL)
                continue;
            // A strip with only one accepted particle has no earlier one, so that particle
            // describes both ends.
            const Particle& a = s.m_pL2 ? *s.m_pL2 : *s.m_pL;
            const float len = std::sqrt((s.m_J - s.m_P).Length2());
            // A closing segment shorter than the starting particle's width is left out, as is one
            // longer than ten widths of the emitter's first particle.
            if (len < a.sizeX * m_fScale || len > s.m_fMargin)
                continue;
            // The segment has no successor, so its own side is passed as the next one; the sum in
            // RibbonQuad then keeps that direction and the strip ends square.
            RibbonQuad(s, s.m_P, a, s.m_J, *s.m_pL, s.m_S);
        }
    }

private:
    // A particle's quad in the writer, its frame's texture rectangle and its rotation.
    struct NewQuad {
        ParticleVertex* pVertices = nullptr;
        uint8_t uL = 0, uR = 0, vT = 0, vB = 0;
        int16_t nRotation = 0;
    };

    void FrameRect(const Particle& p, uint8_t& uL, uint8_t& uR, uint8_t& vT, uint8_t& vB) const
    {
        const BuildState* s = p.emitter < m_States.size() ? &m_States[p.emitter] : nullptr;
        // Covers an emitter index out of range, an emitter of another group and one without a
        // texture.
        if (!s || s->m_fStepU == 0.0f) {
            uL = uR = vT = vB = 0;
            return;
        }
        // Frame 1 of 4 columns with an inset of 0.005 runs from 0.255 to 0.495, stored as 45 and
        // 89.
        uL = CoordByte(float(p.frameX) * s->m_fStepU + s->m_fInset);
        uR = CoordByte(float(p.frameX + 1) * s->m_fStepU - s->m_fInset);
        vT = CoordByte(float(p.frameY) * s->m_fStepV + s->m_fInset);
        vB = CoordByte(float(p.frameY + 1) * s->m_fStepV - s->m_fInset);
    }

    // A ribbon quad from P (particle a) to J (particle b).
    void RibbonQuad(BuildState& s, const TAV::Vec3f& P, const Particle& a, const TAV::Vec3f& J, const Particle& b,
                    const TAV::Vec3f& side)
    {
        // On the strip's first quad there is no earlier segment, so its starting edge uses the
        // segment's own side.
        if (s.m_PrevS.x == kUnsetSide)
            s.m_PrevS = s.m_S;
        // The J end takes the direction midway between this segment's side and the next one's, so
        // the strip bends at the joint instead of turning abruptly.
        const TAV::Vec3f sideJ = Normalised(s.m_S + side), sideP = s.m_PrevS;
        const float wP = a.sizeY * m_fScale * 0.5f, wJ = b.sizeY * m_fScale * 0.5f;
        uint8_t uL, uR, vT, vB;
        FrameRect(a, uL, uR, vT, vB);
        const TAV::Vec3f corners[4] = {P - sideP * wP, J - sideJ * wJ, J + sideJ * wJ, P + sideP * wP};
        const Particle* ends[4] = {&a, &b, &b, &a};
        // U runs along the strip, with the frame's right edge at P and its left edge at J. The
        // whole quad uses the frame of particle a, while colour and param come from the particle
        // at each end.
        const uint8_t us[4] = {uR, uL, uL, uR}, vs[4] = {vB, vB, vT, vT};
        ParticleVertex* v = m_W.Next();
        for (int k = 0; k < 4; ++k) {
            ParticleVertex& x = v[k];
            m_W.Position(x, corners[k]);
            // The reversed camera vector stands in for a normal: z goes here, x and y into b14 and
            // b15 when the op has face normals. In that case param moves to extentY; otherwise its
            // low byte takes b15.
            x.extentX = int16_t(UnitByte(-m_C.z));
            x.color = ends[k]->color;
            x.u = us[k];
            x.v = vs[k];
            x.b14 = m_bFaceNormal ? UnitByte(-m_C.x) : 0;
            x.b15 = m_bFaceNormal ? UnitByte(-m_C.y) : uint8_t(ends[k]->param & 0xFF);
            // The corners are already at their final places, so no rotation is left to apply.
            x.r = 0;
            x.extentY = m_bFaceNormal ? int16_t(std::clamp(ends[k]->param, -32767, 32767)) : int16_t(0);
        }
    }

    // A ribbon particle: the strip's segment behind the previous particle is drawn once the next
    // one shows where it turns; segments shorter than the threshold are stretched to it.
    void RibbonStep(BuildState& s, const Particle& p)
    {
        const TAV::Vec3f dv = p.pos - s.m_J;
        const float len = std::sqrt(dv.Length2());
        // A particle closer than 0.1 to the joint, or a segment within about 2.6 degrees of the
        // view line, gives no reliable sideways direction. It is skipped with the strip unchanged,
        // and the next particle is measured from the same joint.
        if (len < 0.1f || std::fabs((dv * (1.0f / len)).Dot(m_C)) >= 0.999f)
            return;
        const TAV::Vec3f N = Normalised((dv * (1.0f / len)).Cross(m_C));
        if (!s.m_pL) {
            // The first particle only opens the strip, from the last emit position to itself; no
            // quad is written yet.
            s.m_P = s.m_J;
            s.m_PrevS = s.m_S;
            s.m_J = p.pos;
            s.m_S = N;
            s.m_fLen = len;
            s.m_pL = &p;
            return;
        }
        const Particle* pStart;
        float fThreshold;
        if (!s.m_pL2) {
            s.m_Head = *s.m_pL;
            // Colour and param at the emit position are continued backwards from the first two
            // particles, using the two segment lengths, so the strip's start follows the same
            // gradient.
            s.m_Head.color = ExtrapolateColor(s.m_pL->color, p.color, s.m_fLen, len);
            s.m_Head.param = ExtrapolateInt(s.m_pL->param, p.param, s.m_fLen, len);
            pStart = &s.m_Head;
            // The margin is ten widths of the emitter's first particle, so this is one width: a
            // width of 0.5 gives a margin of 5 and a threshold of 0.5.
            fThreshold = 0.1f * s.m_fMargin;
        } else {
            pStart = s.m_pL2;
            fThreshold = s.m_pL2->sizeX * m_fScale;
        }
        bool bMoved = false;
        if (s.m_fLen < fThreshold) {
            float t = 0.0f;
            // Looks for the point on the way to the new particle that lies exactly the threshold
            // away from m_P. A t outside 0 to 1 would put the joint beyond the two particles, so
            // the new particle is dropped and the strip waits for another.
            if (!IntersectRaySphere(s.m_pL->pos, dv, s.m_P, fThreshold, t) || t < 0.0f || t > 1.0f)
                return;
            const TAV::Vec3f J = s.m_pL->pos + dv * t;
            const TAV::Vec3f seg = Normalised(J - s.m_P);
            if (std::fabs(seg.Dot(m_C)) >= 0.999f)
                return;
            s.m_J = J;
            // The joint has moved, so the side of the held segment must be worked out again before
            // its quad is drawn.
            s.m_S = Normalised(seg.Cross(m_C));
            s.m_fLen = fThreshold;
            bMoved = true;
        }
        // Only the opening segment is shortened, since the emit position may be far from the first
        // particle. With a margin of 5 and a length of 12, m_P moves to 5 units before m_J.
        if (!s.m_pL2 && s.m_fLen > s.m_fMargin) {
            s.m_P = s.m_J - Normalised(s.m_J - s.m_P) * s.m_fMargin;
            s.m_fLen = s.m_fMargin;
        }
        RibbonQuad(s, s.m_P, *pStart, s.m_J, *s.m_pL, N);
        // The order of these lines matters: each older value is saved before its newer one is
        // overwritten, so P takes J and m_PrevS takes m_S first.
        s.m_P = s.m_J;
        s.m_PrevS = s.m_S;
        s.m_pL2 = s.m_pL;
        s.m_J = p.pos;
        s.m_S = N;
        s.m_fLen = bMoved ? fThreshold : len;
        s.m_pL = &p;
    }

    // A camera-facing quad: the centre four times with the corners' extents, turned by the shader.
    void FacingQuad(const Particle& p, const NewQuad& q)
    {
        ParticleVertex* v = q.pVertices;
        const uint8_t us[4] = {q.uL, q.uR, q.uR, q.uL}, vs[4] = {q.vB, q.vB, q.vT, q.vT};
        const int16_t r16 = q.nRotation;
        // Sizes are stored as a share of the op's largest size, which BindObject sends as
        // kMaxParticleSize, so the shader can restore them.
        const int16_t ex = QuantiseToInt16(p.sizeX * m_fScale * m_W.m_fSizeFactor);
        const int16_t ey = QuantiseToInt16(p.sizeY * m_fScale * m_W.m_fSizeFactor);
        const int16_t exs[4] = {int16_t(-ex), ex, ex, int16_t(-ex)}, eys[4] = {int16_t(-ey), int16_t(-ey), ey, ey};
        int32_t m = r16 % 360;
        if (m < 0)
            m += 360;
        // One vertex is filled with what the corners share and copied four times; only extents and
        // texture coordinates differ.
        ParticleVertex x;
        m_W.Position(x, p.pos);
        x.color = p.color;
        x.b14 = uint8_t(m * 255 / 360);
        x.b15 = uint8_t(p.param & 0xFF);
        x.r = r16;
        for (int k = 0; k < 4; ++k) {
            x.extentX = exs[k];
            x.u = us[k];
            x.v = vs[k];
            x.extentY = eys[k];
            v[k] = x;
        }
    }

    // A quad laid in the plane of the particle's facing normal (turned by its angle) or along its
    // velocity.
    void OrientedQuad(const Particle& p, const NewQuad& q)
    {
        ParticleVertex* v = q.pVertices;
        const uint8_t us[4] = {q.uL, q.uR, q.uR, q.uL}, vs[4] = {q.vB, q.vB, q.vT, q.vT};
        TAV::Vec3f e1, e2;
        const TAV::Vec3f f = p.facing;
        // Bit 1 of the mode selects alignment to the velocity; without it the quad lies in the
        // facing plane.
        if (!(p.facingMode & 2)) {
            const TAV::Vec3f ref =
                std::fabs(std::fabs(f.z) - 1.0f) <= 0.01f ? TAV::Vec3f{1.0f, 0.0f, 0.0f} : Normalised({-f.y, f.x, 0.0f});
            const TAV::Vec3f sec = f.Cross(ref);
            const float a = p.angle * float(M_PI / 180.0);
            const float ca = std::cos(a), sa = std::sin(a);
            // Turns both axes about the normal. At 90 degrees e1 becomes sec and e2 becomes minus
            // ref, so they stay perpendicular.
            e1 = ref * ca + f.Cross(ref) * sa;
            e2 = sec * ca + f.Cross(sec) * sa;
        } else {
            // A particle almost at rest has no direction to follow, so its first axis falls back
            // to X.
            e1 = p.vel.Length2() <= 1e-9f ? TAV::Vec3f{1.0f, 0.0f, 0.0f} : Normalised(p.vel);
            if (p.facingMode & 1) {
                e2 = Normalised(p.vel.Cross(f));
            } else {
                // With no facing normal to use, the quad turns about its velocity towards the
                // camera. When it flies nearly along the view, the camera's up vector replaces the
                // view vector so the cross product does not vanish.
                const TAV::Vec3f other = std::fabs(e1.Dot(m_C)) >= 0.999f ? m_U : m_C;
                e2 = Normalised(e1.Cross(other));
            }
        }
        const TAV::Vec3f U = e1 * (p.sizeX * m_fScale), V = e2 * (p.sizeY * m_fScale);
        // Both axes span the full size, so half of each is taken off to keep the particle in the
        // middle: a 2 by 1 quad reaches 1 and 0.5 to either side.
        const TAV::Vec3f base = p.pos - (U + V) * 0.5f;
        const TAV::Vec3f corners[4] = {base, base + U, base + U + V, base + V};
        for (int k = 0; k < 4; ++k) {
            ParticleVertex& x = v[k];
            m_W.Position(x, corners[k]);
            x.extentX = int16_t(UnitByte(f.z));
            x.color = p.color;
            x.u = us[k];
            x.v = vs[k];
            x.b14 = UnitByte(f.x);
            x.b15 = UnitByte(f.y);
            x.r = q.nRotation;
            // The range is symmetric and fits the 16-bit field, so a large param saturates instead
            // of wrapping.
            x.extentY = int16_t(std::clamp(p.param, -32767, 32767));
        }
    }

    std::vector<BuildState>& m_States;
    QuadWriter& m_W;
    const float m_fScale;
    const TAV::Vec3f m_C, m_U;
    const int32_t m_nGroup, m_nVariant;
    const bool m_bFaceNormal;
};

}  // namespace

// Must be called with the vertex-build lock held, as it advances the renderer's used-quad count
// and writes its staging memory. It counts first, reserves that many quads, sets the quantisation
// for the slot, and only then walks the particles.
void ParRenderObj::ParRenderOp::BuildVertices(const TAV::Matrix44& objectMatrix, const ParticleSortKey* pKeys,
                                              int32_t nKeys)
{
    const int32_t nSlot = g_RenderFrame.m_nPrepareSlot & 1;
    // Reset before any early return, so an op that builds nothing does not draw a range left from
    // an earlier frame.
    m_anFirstQuad[nSlot] = -1;
    m_anQuads[nSlot] = 0;
    ParRenderer* r = GetParRenderer();
    ParRenderObj& o = *m_pObject;
    if (o.m_particles.empty() || !r || r->Capacity() == 0 || !r->Staging())
        return;
    // The build runs under the vertex-build lock: one buffer serves all.
    static std::vector<BuildState> s_States;
    std::vector<BuildState>& states = s_States;
    PrepareBuildStates(o, m_nGroup, states);
    const float fScale = o.GetObjectScale(nSlot);
    float fMaxMargin = 0.0f;
    const int32_t nCount = CountOpParticles(o, m_nGroup, m_nVariant, fScale, states, fMaxMargin);
    // Room in this frame's buffer.
    if (nCount == 0 || r->m_nUsed + nCount > r->Capacity())
        return;
    const int32_t nFirst = r->m_nUsed;
    r->m_nUsed += nCount;
    m_anFirstQuad[nSlot] = nFirst;

    // The size has a floor so nothing divides by 0.
    const bool bWorld = m_pSettings && (m_pSettings->m_flags & Particles::kRenderWorldSpace);
    // Radius and box must be in the same space as the particle positions: the world's for
    // world-space emitters, otherwise the object's.
    const float fRadius = bWorld ? o.m_worldRadius : o.m_localRadius;
    const float fMaxSize = std::max(fRadius * fScale, 1e-6f);
    m_afMaxSize[nSlot] = fMaxSize;
    QuadWriter w;
    w.m_pOut = r->Staging() + size_t(nFirst) * 4;
    // The box is widened because corners reach beyond the particle centres. Ribbons need the
    // larger margin, since their opening segment may start that far from the first particle.
    SetQuantisationBox(bWorld ? o.m_worldBox : o.m_localBox, std::max(fRadius * fScale * 0.75f, fMaxMargin),
                       m_afBoxCentre[nSlot], m_afBoxHalf[nSlot], w);
    w.m_fSizeFactor = 32767.0f / fMaxSize;
    TAV::Vec3f c, u;
    CameraVectors(bWorld, objectMatrix, c, u);

    QuadBuilder builder(states, w, fScale, c, u, m_nGroup, m_nVariant, (m_uOpFlags & kOpFaceNormal) != 0);
    // Keys hold indices into the particle vector, so it must not have changed since they were
    // made. Particles of other groups may be among them; Walk passes over those.
    if (pKeys) {
        for (int32_t i = 0; i < nKeys; ++i)
            builder.Walk(o.m_particles[size_t(pKeys[i].index)]);
    } else {
        for (const Particle& p : o.m_particles)
            builder.Walk(p);
    }
    // Must follow the walk, since each strip still holds one undrawn segment at that point.
    builder.FinishRibbons();
    // The number written may be below the number reserved, when particles were dropped or strips
    // shortened. Only written quads are drawn, and the rest of the reserved range stays unused for
    // this frame.
    m_anQuads[nSlot] = w.m_nWritten;
}

}  // namespace GX
