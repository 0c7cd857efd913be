// The particle renderer: the shared vertex buffers, quad index buffer, declaration, staging vertices and sort buffer, the per-frame particle budget, the upload, the particle shader binder and the vertex helpers.
#pragma once

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Particles/gxParRenderObj.h"
#include "Gx/Shader/gxShader.h"

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crStats.h"
#include "Tav/Core/crVecMath.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace GX {

// Four per quad. Positions are relative to the op's box, extents relative to its largest size.
struct ParticleVertex {
    int16_t pos[3];
    int16_t extentX;  // oriented and ribbon quads: bytes 6 and 7 carry a direction instead
    uint32_t color;
    uint8_t u, v;     // 1/180 units
    uint8_t b14, b15;
    int16_t r;        // rotation, 4096 a full turn
    int16_t extentY;  // oriented quads: the param; ribbons: the param with the face-normal flag
};
static_assert(sizeof(ParticleVertex) == 20);

extern const VertexElement kParticleVertexElements[4];

// The largest capacity 16-bit indices reach: four vertices per particle.
constexpr int32_t kMaxParticleCapacity = 16384;

// "gx.MaxParticles" clamped to 0 .. kMaxParticleCapacity; a value outside is reported once.
int32_t ParticleCapacityOf(int32_t nSetting);
// The thinning divisor for a frame after nLastCount particles against the budget
// nMax − nGuard: 0 (none) within it, else count / (count − budget), at least 2.
int32_t ParticleThinningDivisor(int32_t nLastCount, int32_t nMax, int32_t nGuard);

// Per channel a + (a − b) × x / y on 0 .. 1, clamped, back to bytes rounded to nearest.
uint32_t ExtrapolateColor(uint32_t a, uint32_t b, float x, float y);
// a + (a − b) × x / y rounded to nearest.
int32_t ExtrapolateInt(int32_t a, int32_t b, float x, float y);
// False when the ray misses; else the nearer intersection's parameter when it is not negative,
// otherwise the farther one.
bool IntersectRaySphere(const TAV::Vec3f& origin, const TAV::Vec3f& dir, const TAV::Vec3f& centre, float fRadius,
                        float& fOut);
// A float to int16 through a checked step: NaN gives 0, the rest is clamped to ±32767.
inline int16_t QuantiseToInt16(float f)
{
    if (!(f == f))
        return 0;
    return int16_t(f < -32767.0f ? -32767.0f : f > 32767.0f ? 32767.0f : f);
}

// The handles of one "Particle.fx" permutation's parameters; 0 where the permutation lacks one.
class PaShaderData final : public IShaderData {
public:
    enum Param {
        kAlphaTest, kBloomStrength, kSelfIllum, kDiffuseMap, kDiffuseRemap, kNormalMap, kNormalRemap, kRefractionMap,
        kWorldTranspose, kMaxParticleSize, kColorModifier, kSoftness, kDistortionScale, kSpecularParams, kDepthOffset,
        kMiniIndoorMask,
        kParamCount,
    };
    static const char* const kNames[kParamCount];
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }

    int32_t m_aHandles[kParamCount] = {};
    // The frame's projection, which camera-facing quads grow in view space for: bound with the
    // op's parameters, as back ends that keep frame constants in a buffer bind no plain uniform.
    int32_t m_hProjection = 0;
};

class ParRenderer final : public TAV::StatsSender {
public:
    // Buffers for "gx.MaxParticles" particles (clamped to what 16-bit indices reach) on the
    // current device; without a device only the memory parts exist.
    ParRenderer();
    ~ParRenderer() override;
    ParRenderer(const ParRenderer&) = delete;
    ParRenderer& operator=(const ParRenderer&) = delete;

    // Frame start: the thinning divisor from what the last frame built in this statistics slot;
    // the frame counter and that statistic start again. Answers the divisor.
    int32_t BeginFrame();
    // Render thread, once per frame after the vertices were built: copies the staging vertices
    // into the draw slot's buffer, then the used count is 0 and the size slot flips.
    void UploadVertices();
    uint32_t Report(float, uint32_t, int32_t, char*, uint32_t) override { return 0; }

    int32_t Capacity() const { return m_nCapacity; }
    ParticleVertex* Staging() { return m_pStaging.get(); }
    ParticleSortKey* SortBuffer() { return m_pSort.get(); }
    ParticleSortKey* SortScratch() { return m_pScratch.get(); }
    int32_t VertexBuffer(int32_t nSlot) const { return m_ahVertexBuffer[nSlot & 1]; }
    int32_t IndexBuffer() const { return m_hIndexBuffer; }
    int32_t Declaration() const { return m_hDeclaration; }
    // Render thread: the 32 × 32 "mini_indoor_mask" target, made on first use.
    int32_t IndoorMaskTarget();
    int32_t OverdrawTexture();

    // Frame state. Quads written under the vertex-build lock.
    int32_t m_nUsed = 0;
    int32_t m_nSizeSlot = 0;
    int32_t m_nThinning = 0;
    std::atomic<int32_t> m_nFrameCounter{0};
    // Particles kept by the vertex builds, per frame-statistics slot.
    std::atomic<int32_t> m_anStatParticles[2] = {0, 0};
    int32_t m_nStatSlot = 0;

private:
    int32_t m_nCapacity = 0;
    int32_t m_ahVertexBuffer[2] = {-1, -1};
    int32_t m_hIndexBuffer = -1;
    int32_t m_hDeclaration = -1;
    int32_t m_hIndoorMask = -1;
    int32_t m_nOverdraw = -2;  // -2 not looked up yet
    std::unique_ptr<ParticleVertex[]> m_pStaging;
    std::unique_ptr<ParticleSortKey[]> m_pSort;
    std::unique_ptr<ParticleSortKey[]> m_pScratch;
};

// The one renderer, null outside its lifetime.
ParRenderer* GetParRenderer();

// "gx.ParticlesShowOverdraw": the op draws the overdraw texture instead of the diffuse one, the
// colour and dissolve behaviours change no particle's colour or param, and a fade keeps it opaque.
extern ORB::LuaInt g_nParticlesShowOverdraw;
// "gx.ParticleTexCoordsShrink": thousandths of a frame each texture coordinate is moved inward.
extern ORB::LuaInt g_nParticleTexCoordsShrink;

}  // namespace GX
