// The render engine's sky as the world and the scripts reach it: the sky interface, the sky record that stands for it until the renderer draws one, the sky sprites and their blend factors.
#pragma once

#include "Orb/World/EngineServices.h"
#include "Tav/Core/crGeomTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace GX {

// The sky's lock: held around every change and read of the sky record and the sprite list, by
// the game thread (the script functions) and the render thread (the sky pass).
std::mutex& GetSkyLock();

// The render engine's sky. Names are sky texture paths; the sky keeps the current one.
class ISky {
public:
    virtual ~ISky() = default;
    // Switches to the sky of szName, turned by fRotation degrees, fading from the old one over
    // nBlendMs (0: at once). False when refused: the sky is busy with an earlier set.
    virtual bool Set(const char* szName, float fRotation, int32_t nBlendMs) = 0;
    // Starts loading the textures of a sky in the background.
    virtual void Prefetch(const char* szName) = 0;
    virtual bool IsPrefetchDone() = 0;
    virtual std::string GetPrefetchedName() = 0;
    // Back to no sky.
    virtual void Reset() = 0;
    virtual std::string GetName() = 0;
};

// The sky that nothing draws yet: it keeps the name, rotation and blend it was set to. A prefetch
// loads nothing: it is done at once and names no sky.
class SkyRecord final : public ISky {
public:
    bool Set(const char* szName, float fRotation, int32_t nBlendMs) override;
    void Prefetch(const char* szName) override;
    bool IsPrefetchDone() override { return true; }
    std::string GetPrefetchedName() override;
    void Reset() override;
    std::string GetName() override;
    // Rotation in radians and blend time in ms of the last set.
    float GetRotation();
    int32_t GetBlendTime();

private:
    float m_fRotation = 0.0f;
    int32_t m_nBlendTime = 0;
    std::string m_strName;
};

// Source and destination factor of a sky-sprite blend mode, indexed by the mode: sibmMul 0,
// sibmAdd 1, sibmPremul 2. A sprite of another mode draws with the blend state already in force.
struct SkySpriteBlend {
    int32_t m_nSource;
    int32_t m_nDest;
};
// The render device's factor numbers: 1 one, 6 source alpha, 7 inverse source alpha.
inline constexpr SkySpriteBlend kSkySpriteBlends[] = {
    {6, 7},
    {6, 1},
    {1, 7},
};

// A picture on the sky: rectangle and colour (packed ARGB) move from their start to their end
// values between the start and end time (ms of the time the sky pass draws for).
struct SkySprite {
    std::string m_strTexture;
    int32_t m_nTexture = -1;  // the texture manager's id, -1 none
    TAV::Box m_Start;
    TAV::Box m_End;
    uint32_t m_uStartColor = 0;
    uint32_t m_uEndColor = 0;
    int32_t m_nStartTime = 0;
    int32_t m_nEndTime = 0;
    int32_t m_nBlend = 0;
    int32_t m_nId = 0;
};

// The sprites in the order the sky pass draws them. Every operation takes the sky lock.
class SkySpriteList {
public:
    // Appends the sprite under the next id (from 0 on, one more per sprite) and returns the id.
    int32_t Add(SkySprite sprite);
    // Nothing for an id no sprite has.
    void Remove(int32_t nId);
    void Clear();
    // A copy of the list, for the sky pass.
    std::vector<SkySprite> Copy() const;

private:
    std::vector<SkySprite> m_Sprites;
    std::atomic<int32_t> m_nNextId{0};
};

extern SkySpriteList g_SkySprites;

}  // namespace GX

namespace ORB {

// The scene renderer that the shell installs until the renderer exists: it has the sky record,
// keeps the projection offset and loads no cube map or material.
class SceneRendererStandIn final : public ISceneRenderer {
public:
    GX::ISky* GetSky() override { return &m_Sky; }
    void SetProjectionOffset(float fX, float fY) override;
    // What SetProjectionOffset kept.
    void GetProjectionOffset(float& fX, float& fY) const;

private:
    GX::SkyRecord m_Sky;
    std::atomic<float> m_afOffset[2] = {0.0f, 0.0f};
};

// The process's stand-in, which InstallEngineServices installs.
SceneRendererStandIn& GetSceneRendererStandIn();

}  // namespace ORB
