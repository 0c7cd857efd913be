// Material kinds' pass effects at start-up, and grass bending: the one object that presses the grass down, its trail and radius, and the grass instances' packed positions.
#pragma once
#include "Orb/Script/luaConfigVars.h"

#include <cstdint>

namespace ORB {
struct GameObject;
}
namespace TAV {
struct Box;
}

namespace GX {

// Start-up: fills the pass-effect table the mesh shader selection reads.
void RegisterMaterialKinds();

// What the grass pass reads (metres).
struct GrassBenderState {
    const ORB::GameObject* m_pBender = nullptr;
    float m_afPosition[3] = {0.0f, 0.0f, 0.0f};
    float m_afTrailDirection[3] = {1.0f, 0.0f, 0.0f};  // from the bender back along its path
    float m_fTrailLength = 0.0f;
    float m_fRadius = 0.0f;
    int32_t m_nLastDecay = 0;  // ms since the program's start
    bool m_bPlaced = false;    // a position was ever registered
};

// Collecting workers: an object with game flag gofGrassBender at its render object's prepare-slot
// position; the last registration of a frame wins. nNowMs: ms since the program's start.
void RegisterGrassBender(const ORB::GameObject* pObject);
void RegisterGrassBender(const ORB::GameObject* pObject, const float* pPosition, int32_t nNowMs);
// Render thread, once per frame: shortens the trail, then the radius once the trail is gone.
void DecayGrassBending();
void DecayGrassBending(int32_t nNowMs);
// A consistent copy of the state.
GrassBenderState GetGrassBender();
// Tests and realm changes: no bender, trail or radius.
void ResetGrassBending();

// A coordinate of a grass instance's position inside its block from its packed byte (metres).
float DecodeGrassCoordinate(uint8_t b);
// x in byte 2, y in byte 1 of the instance record.
void DecodeGrassPosition(const uint8_t* pRecord, float& x, float& y);

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nGrassBendingDecayRate;  // "gx.GrassBendingDecayRate", 2400
extern ORB::LuaInt g_nGrassMaxBentTrail;  // "gx.GrassMaxBentTrail", 3

}  // namespace GX
