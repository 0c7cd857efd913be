// The sky: a textured cylinder with a cap and a floor around the camera, loaded in the background, cross-faded between two skies and overlaid with sky sprites.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Gx/Assets/gxTextureTable.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/Sky.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

struct FrameConstants;
class Shader;

// One sky's textures: the panorama (path + ".dds") and the cap (path + ".top.dds", or the
// panorama when gx.RenderSkyTop was 0 at load time); -1 none. An empty set draws nothing.
struct SkyTextureSet {
    TextureId m_nSide = -1;
    TextureId m_nTop = -1;
    float m_fAngle = 0.0f;  // radians about the vertical axis
    bool m_bEmpty = true;
};

// What the sky reads from the rest of the engine: the texture manager, the engine's game time of
// the render parity and the session's time-stop flag. Tests stand in for it.
class ISkyHost {
public:
    virtual ~ISkyHost() = default;
    virtual TextureId GetTexture(const char* szName, uint8_t uMode) = 0;
    virtual int32_t GetDeviceTexture(TextureId nId) = 0;
    // 1 while reading, 3 read completed; any other value ends the read as failed.
    virtual uint8_t GetLoadState(TextureId nId) = 0;
    virtual TAV::Point GetTextureSize(TextureId nId) = 0;
    virtual void ReleaseTexture(TextureId nId) = 0;
    virtual int32_t GetGameTime() = 0;
    // True also without a game session.
    virtual bool IsTimeStopped() = 0;
};
// The host over g_pTextureManager, g_pEngine and the game session.
ISkyHost& GetEngineSkyHost();

// The engine's sky. The script thread calls SetSky, Prefetch, IsPrefetchDone, GetPrefetchedName
// and ResetBlend; the render thread calls Update once per application frame and Render in the
// scene pass. Its lock (GetSkyLock) guards every field but the four counters, which are
// interlocked so that the early tests read them without it.
class SkyCylinder final : public ISky {
public:
    explicit SkyCylinder(ISkyHost* pHost = nullptr);

    // Takes the finished prefetch into use: at once (nBlendMs 0) or fading over nBlendMs game
    // milliseconds. False, changing nothing, while no prefetch has finished or a read runs.
    bool SetSky(const char* szName, int32_t nAngleDegrees, int32_t nBlendMs);
    void Render(const FrameConstants& constants);
    void Update();
    // Stops a running fade where it is, without swapping in the incoming sky.
    void ResetBlend();

    // The script-facing sky.
    bool Set(const char* szName, float fRotation, int32_t nBlendMs) override
    {
        return SetSky(szName, int32_t(fRotation), nBlendMs);
    }
    void Prefetch(const char* szName) override;
    bool IsPrefetchDone() override { return m_nLoadRequested.load() == 0; }
    std::string GetPrefetchedName() override;
    void Reset() override { ResetBlend(); }
    std::string GetName() override;

    // For tests and the frame: the fade amount the last Render drew with (0..255) and the sets.
    int32_t GetLastFadeAmount() const { return m_nLastFade; }
    SkyTextureSet GetShownSet();
    SkyTextureSet GetIncomingSet();

private:
    int32_t FadeAmount(int32_t t);
    void DrawTop(const SkyTextureSet& set, int32_t nAlpha);
    void DrawSides(const SkyTextureSet& set, int32_t nAlpha);
    void DrawSprites(const std::vector<SkySprite>& sprites, int32_t t);

    ISkyHost* m_pHost;
    std::string m_strName;
    std::atomic<int32_t> m_nBlendStart{0}, m_nBlendEnd{0};
    TAV::Matrix44 m_mViewNoTransProj;
    TAV::Matrix44 m_mQuarterLeft, m_mQuarterRight;
    SkyTextureSet m_Shown, m_Incoming;
    std::string m_strRequested, m_strPrefetched, m_strLoading;
    std::atomic<int32_t> m_nLoadRequested{0}, m_nLoading{0}, m_nReady{0}, m_nFailed{0};
    int32_t m_nLastFade = 0;
};

// The module's device resources. CreateSkyResources builds the declaration, the cylinder and the
// floor; EnsureSkyShaders fetches the two "Skybox.fx" variants when gx.SkyYCoCg changed or they
// are missing; ReleaseSkyResources releases the buffers and the declaration and forgets the shaders.
void CreateSkyResources();
void EnsureSkyShaders();
void ReleaseSkyResources();
struct SkyResources {
    int32_t m_hDecl = -1, m_hCylinderVB = -1, m_hCylinderIB = -1, m_hFloorVB = -1, m_hSpriteVB = -1;
    int32_t m_nSpriteCapacity = 0;  // vertices
    Shader* m_pSkyShader = nullptr;
    Shader* m_pSpriteShader = nullptr;
    int64_t m_nYCoCg = -1;
    float m_afHeights[4] = {0, 0, 0, 0};  // zBottom, zTop, 0, 0
};
const SkyResources& GetSkyResources();

// The engine's sky: made with the device resources and the shaders by the engine's boot, freed
// by its shut-down (the textures stay the texture manager's). Null before and after.
SkyCylinder* GetEngineSky();
// Fills the engine's sky hooks with the engine's sky cylinder and the billboards.
void InstallSky();
void CreateEngineSky();
void DestroyEngineSky();
// The scene's sky draw, behind everything drawn so far: depth tested, no depth writes, no culling.
// Nothing unless gx.RenderSky is on and the sky has a name.
void RenderEngineSky(const FrameConstants& constants);

// Radius of the cylinder, the heights of its rims and its cap.
constexpr float kSkyRadius = 20.0f;
float SkyZBottom();
float SkyZTop();
float SkyZCap();

// Sky sprites: the texture is fetched whole by the texture manager; ids come from one counter and
// are never reused. Removal and clearing leave the textures to the texture manager.
int32_t AddSkySprite(const char* szTexture, const TAV::Box& start, const TAV::Box& end, int32_t nStartTime,
                     int32_t nEndTime, uint32_t uStartColor, uint32_t uEndColor, int32_t nBlend);
void RemoveSkySprite(int32_t nId);
void ClearSkySprites();

// A sprite's rectangle at time t (min in x, y of the first point, max in the second): the boxes
// interpolated in 64-bit integers; and its segment count, one per 9 degrees of azimuth or part of
// it, at most one full turn (40).
void SkySpriteRect(const SkySprite& sprite, int32_t t, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1);
int32_t SkySpriteSegments(int64_t x0, int64_t x1);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nRenderSkyTop;  // "gx.RenderSkyTop", 1

}  // namespace GX
