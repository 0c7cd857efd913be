// The particle renderer's shared buffers, budget and upload, the particle configuration variables, the shader binder and the vertex helpers.
#include "Gx/Particles/gxParRenderer.h"

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Assets/gxTextureTable.h"
#include "Gx/Particles/gxParticleSystemDef.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSettings.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace GX {

// The particle variables no other renderer declares.
ORB::LuaInt g_nParticleTexCoordsShrink("gx.ParticleTexCoordsShrink", nullptr, 1, false);
ORB::LuaInt g_nParticlesShowOverdraw("gx.ParticlesShowOverdraw", nullptr, 0, false);
ORB::LuaFloat g_fParticleBoundsModifier("gx.ParticleBoundsModifier", nullptr, 0.5f, false);
ORB::LuaInt g_nStatsParticles("gx.StatsParticles", nullptr, 0, false);
ORB::LuaInt g_nParticleCollisionCacheEntries("gx.ParticleCollisionCacheEntries", nullptr, 2048, false);
ORB::LuaInt g_nParticleCollisionCacheReset("gx.ParticleCollisionCacheReset", nullptr, 1, false);
ORB::LuaInt g_nParticleCollisionGridCell("gx.ParticleCollisionGridCell", nullptr, 100, false);

namespace {
ParRenderer* g_pInstance = nullptr;
}

ParRenderer* GetParRenderer() { return g_pInstance; }

extern ORB::LuaInt g_nParticleGuardBand;

// The fourth number in each row is the byte offset into ParticleVertex: 0, 8, 12 and 16 of a
// 20-byte vertex. Moving a field in the struct means changing its row here too, because the
// static_assert beside the struct checks the size and not the offsets.
const VertexElement kParticleVertexElements[4] = {
    {0, 0, 7, 0, 0},   // position and extent x: four normalised shorts
    {4, 0, 4, 8, 0},   // colour
    {6, 0, 5, 12, 0},  // texture coordinates and two bytes: four normalised bytes
    {7, 0, 6, 16, 0},  // rotation and extent y: two normalised shorts
};

// The order must follow PaShaderData::Param, since LookUpParameters stores the handle of kNames[i]
// in m_aHandles[i]. A name left out would still compile and leave a null pointer at the end of the
// array.
const char* const PaShaderData::kNames[kParamCount] = {
    "AlphaTest", "BloomStrength", "SelfIllum", "DiffuseMap", "DiffuseRemap", "NormalMap", "NormalRemap",
    "RefractionMap", "WorldTranspose", "MaxParticleSize", "ColorModifier", "Softness", "DistortionScale",
    "SpecularParams", "DepthOffset", "MiniIndoorMask",
};

void PaShaderData::LookUpParameters(Shader& shader)
{
    for (int i = 0; i < kParamCount; ++i)
        m_aHandles[i] = shader.GetParameter(kNames[i]);
    m_hProjection = shader.GetParameter("Projection");
}

// ---- Helpers ----

int32_t ParticleCapacityOf(int32_t nSetting)
{
    if (nSetting >= 0 && nSetting <= kMaxParticleCapacity)
        return nSetting;
    g_LogGX.PrintfOnce("gx.MaxParticles %d is outside 0..%d; the particle buffers hold %d", nSetting,
                       kMaxParticleCapacity, nSetting < 0 ? 0 : kMaxParticleCapacity);
    return nSetting < 0 ? 0 : kMaxParticleCapacity;
}

int32_t ParticleThinningDivisor(int32_t nLastCount, int32_t nMax, int32_t nGuard)
{
    // Example: with nMax 10000, nGuard 1000 and 12000 particles counted, the budget is 9000 and
    // the divisor 12000 / 3000 = 4, as one in four of 12000 is the excess of 3000. The 64-bit
    // subtraction cannot overflow.
    const int64_t nBudget = int64_t(nMax) - nGuard;
    if (nLastCount <= nBudget)
        return 0;
    // The count is above the budget here, so the divisor is not zero. A large excess would divide
    // down to 1 or 0, hence the floor: 30000 against 9000 gives 30000 / 21000 = 1, raised to 2.
    return int32_t(std::max<int64_t>(nLastCount / (nLastCount - nBudget), 2));
}

uint32_t ExtrapolateColor(uint32_t a, uint32_t b, float x, float y)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = float((a >> shift) & 0xFF) / 255.0f, cb = float((b >> shift) & 0xFF) / 255.0f;
        // Channels 100 and 80 with x = 1 and y = 2 give 100 + 20 × 1 / 2 = 110. A zero y leaves
        // the channel of a as it is.
        float c = y != 0.0f ? ca + (ca - cb) * x / y : ca;
        // A tiny y can still push the quotient to infinity or NaN, which must not reach lround, so
        // the channel falls back to that of a.
        c = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : ca;
        out |= uint32_t(std::lround(c * 255.0f)) << shift;
    }
    return out;
}

int32_t ExtrapolateInt(int32_t a, int32_t b, float x, float y)
{
    // Example: a = 10, b = 7, x = 1, y = 2 gives 11.5, which llround takes away from zero to 12.
    // With y zero the answer is a.
    const double v = y != 0.0f ? double(a) + double(a - b) * double(x) / double(y) : double(a);
    if (!std::isfinite(v))
        return a;
    return int32_t(std::clamp<long long>(std::llround(v), INT32_MIN, INT32_MAX));
}

bool IntersectRaySphere(const TAV::Vec3f& origin, const TAV::Vec3f& dir, const TAV::Vec3f& centre, float fRadius,
                        float& fOut)
{
    const TAV::Vec3f m = origin - centre;
    const float a = dir.Length2();
    if (a == 0.0f)
        return false;
    // b is half the usual linear coefficient, so the roots are (-b ± root) / a without the factors
    // 2 and 4. Five units from the centre, looking straight at it with a unit direction and radius
    // 1: b = -5, c = 24, disc = 1, and the nearer hit is at 4.
    const float b = m.Dot(dir);
    const float c = m.Length2() - fRadius * fRadius;
    const float disc = b * b - a * c;
    if (disc < 0.0f)
        return false;
    const float root = std::sqrt(disc);
    const float t0 = (-b - root) / a, t1 = (-b + root) / a;
    // From inside the sphere t0 is negative and t1 is the way out. With the whole sphere behind
    // the origin both are negative and the function still answers true, so a caller that wants
    // hits ahead must test the sign. The parameter is in lengths of dir, not in units, unless dir
    // is normalised.
    fOut = t0 >= 0.0f ? t0 : t1;
    return true;
}

// ---- The renderer ----

ParRenderer::ParRenderer() : TAV::StatsSender(900)
{
    // The capacity is fixed here for the renderer's lifetime; a later change of the setting does
    // not resize the buffers.
    m_nCapacity = ParticleCapacityOf(g_nMaxParticles.m_nValue);
    const size_t n = size_t(m_nCapacity);
    m_pStaging.reset(new ParticleVertex[n * 4]());
    m_pSort.reset(new ParticleSortKey[n]());
    m_pScratch.reset(new ParticleSortKey[n]());
    if (RenderDevice* pDevice = g_pRenderDevice) {
        m_hDeclaration = pDevice->CreateVertexDeclaration(4, kParticleVertexElements);
        if (m_nCapacity > 0) {
            // Two buffers, picked by the draw slot in UploadVertices. 80 bytes are four 20-byte
            // vertices, and the index buffer's 12 bytes are six 16-bit indices.
            for (int32_t& h : m_ahVertexBuffer)
                h = pDevice->CreateVertexBuffer(m_nCapacity * 80, kBufferDynamic);
            m_hIndexBuffer = pDevice->CreateIndexBuffer(m_nCapacity * 12, 0);
            if (m_hIndexBuffer >= 0) {
                std::vector<uint16_t> indices(n * 6);
                for (size_t q = 0; q < n; ++q) {
                    // Each quad is the triangles b, b+1, b+2 and b, b+2, b+3. At the largest
                    // capacity the last quad starts at 4 × 16383 = 65532 and ends at 65535, the
                    // highest 16-bit index, so kMaxParticleCapacity cannot grow without wider
                    // indices.
                    const uint16_t b = uint16_t(4 * q);
                    const uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
                    std::memcpy(&indices[q * 6], pattern, sizeof(pattern));
                }
                pDevice->UpdateBuffer(m_hIndexBuffer, 0, m_nCapacity * 12, 0, indices.data());
            }
        }
    }
    g_pInstance = this;
}

ParRenderer::~ParRenderer()
{
    // If another renderer has registered itself since, its pointer is left alone.
    if (g_pInstance == this)
        g_pInstance = nullptr;
    m_pSort.reset();
    m_pScratch.reset();
    m_pStaging.reset();
    if (RenderDevice* pDevice = g_pRenderDevice) {
        for (int32_t* p : {&m_hIndexBuffer, &m_ahVertexBuffer[0], &m_ahVertexBuffer[1], &m_hDeclaration, &m_hIndoorMask}) {
            if (*p >= 0)
                pDevice->ReleaseResource(*p);
            *p = -1;
        }
    }
    ClearParticleSystemDefs();
}

int32_t ParRenderer::BeginFrame()
{
    m_nStatSlot = g_RenderFrame.m_nPrepareSlot & 1;
    std::atomic<int32_t>& stat = m_anStatParticles[m_nStatSlot];
    // The count must be read before it is cleared below, as it is the total the slot gathered when
    // it was last in use.
    m_nThinning = ParticleThinningDivisor(stat.load(), g_nMaxParticles.m_nValue, g_nParticleGuardBand.m_nValue);
    m_nFrameCounter = 0;
    stat = 0;
    return m_nThinning;
}

void ParRenderer::UploadVertices()
{
    // The lock keeps vertex builds from writing quads or moving m_nUsed while the staging memory
    // is copied.
    std::lock_guard<std::mutex> lock(ParticleVertexBuildLock());
    const int32_t h = m_ahVertexBuffer[g_RenderFrame.m_nDrawSlot & 1];
    if (m_nUsed > 0 && h >= 0 && g_pRenderDevice)
        g_pRenderDevice->UpdateBuffer(h, 0, m_nUsed * 80, 6, m_pStaging.get());
    // The count is cleared even when nothing was uploaded, so without a device or buffer the
    // frame's quads are dropped instead of piling up in the staging memory.
    m_nUsed = 0;
    m_nSizeSlot ^= 1;
}

int32_t ParRenderer::IndoorMaskTarget()
{
    // A negative handle means there is no target yet, so a call made before the device exists is
    // simply tried again next time.
    if (m_hIndoorMask < 0 && g_pRenderDevice) {
        RenderTargetDesc desc;
        desc.m_Name = TAV::StrID("mini_indoor_mask");
        desc.m_nWidth = desc.m_nHeight = 32;
        desc.m_nFormat = kFormatBGRA8;
        m_hIndoorMask = g_pRenderDevice->CreateRenderTarget(&desc);
    }
    return m_hIndoorMask;
}

int32_t ParRenderer::OverdrawTexture()
{
    // The lookup runs once. Its result is kept even when it is -1 for a missing texture manager,
    // because only -2 starts it.
    if (m_nOverdraw == -2)
        m_nOverdraw = g_pTextureManager
                          ? g_pTextureManager->GetTexture("Textures/Misc/particles_overdraw.dds", kResidencyWhole)
                          : -1;
    return m_nOverdraw;
}

}  // namespace GX
