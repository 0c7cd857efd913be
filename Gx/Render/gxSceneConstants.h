// Scene constants: a view's time-interpolated scene parameters turned into the scene registers of a frame block, the clear colour, the shadow range and the wind intensity.
#pragma once

#include <cstdint>
#include <string>

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"

namespace ORB {
class SceneParams;
}

namespace GX {

struct FrameConstants;
struct View;

// The cloud phase in [0, 1) and the real time (ms) of its last advance; one per process, advanced
// only by the frame build.
struct CloudClock {
    float m_fPhase = 0.0f;
    int32_t m_nLastTime = 0;
};
CloudClock& GetCloudClock();

struct SceneConstantsInput {
    ORB::SceneParams* m_pParams = nullptr;   // the view's table; its lock is taken inside
    int32_t m_nGameTime = 0;                  // ms, the build parity's
    int32_t m_nRealTime = 0;                  // ms, the build parity's
    float m_fShaderGamma = 1.0f;
    TAV::Point m_MapSize;                     // world units; 0 leaves register 30's x and y at 0
    int32_t m_nWaterLevel = 0;                // world units
    const View* m_pCurrentView = nullptr;     // its projection offset moves the sun
    const View* m_pDefaultView = nullptr;     // projects the sun-beam source; null leaves register 37
    CloudClock* m_pClouds = nullptr;          // null: the process's
};

struct SceneConstantsResult {
    float m_fShadowRange = 0.0f;
    float m_fShadowRangeSq = 0.0f;
    uint32_t m_uClearColor = 0;  // 0xAARRGGBB
    int32_t m_nWindIntensity = 0;
    int32_t m_nFarZ = 0;         // renderer units: "gx.ViewDistanceOverride" when set, else FarZ
    // The environment map whose scheduled time has come (the schedule is cleared).
    bool m_bSwitchEnvironmentMap = false;
    std::string m_sEnvironmentMap;
};

// Writes the scene registers of block (not 20, 32 or the wind) from the table at the game time,
// advances the cloud phase to the real time, and answers what the engine keeps.
SceneConstantsResult ComputeSceneConstants(const SceneConstantsInput& in, FrameConstants& block);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nUseClearColor;  // "gx.UseClearColor", 0
extern ORB::LuaInt g_nClearColor;  // "gx.ClearColor", 0
extern ORB::LuaInt g_nDisableSunColor;  // "gx.DisableSunColor", 0
extern ORB::LuaInt g_nViewDistanceOverride;  // "gx.ViewDistanceOverride", 0

}  // namespace GX
