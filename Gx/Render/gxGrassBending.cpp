// Material kinds' pass effects at start-up, and grass bending: the one object that presses the grass down, its trail and radius, and the grass instances' packed positions.
#include "Gx/Render/gxGrassBending.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Gx/Assets/gxMeshShader.h"
#include "Gx/Render/gxRenderFrame.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/RenderObj.h"
#include "Tav/Core/crTime.h"

namespace GX {

// Tracks one object pressing the grass down, as a position, a trail behind it and a radius.
// Registration moves the bender and stretches the trail, while the per-frame decay shortens the
// trail and then the radius. Both work on a single state under one lock, and readers get a copy.
// Times are milliseconds on one clock, because registration measures elapsed time from the last
// decay.
ORB::LuaInt g_nGrassBendingDecayRate("gx.GrassBendingDecayRate", nullptr, 2400, false);
ORB::LuaInt g_nGrassMaxBentTrail("gx.GrassMaxBentTrail", nullptr, 3, false);

static ORB::LuaInt g_nGrassRadiusTweak("gx.GrassRadiusTweak", nullptr, 500, false);
static ORB::LuaInt g_nGrassRadiusDecayTweak("gx.GrassRadiusDecayTweak", nullptr, 300, false);

namespace {

// Workers register and the render thread decays: one lock keeps each update whole.
std::mutex g_GrassLock;
GrassBenderState g_Grass;

// Metres per millisecond: 2400 becomes 0.0024, so a full trail of 3 metres is gone after 1250 ms.
float Rate() { return float(g_nGrassBendingDecayRate.m_nValue) * 0.000001f; }

}  // namespace

void RegisterMaterialKinds() { RegisterPassEffects(); }

void RegisterGrassBender(const ORB::GameObject* pObject)
{
    // An object without a render object has no prepared position, so the current bender stays.
    const RenderObj* pObj = pObject ? pObject->m_pRenderObj.load(std::memory_order_acquire) : nullptr;
    if (!pObj)
        return;
    RegisterGrassBender(pObject, pObj->m_Transforms[g_RenderFrame.m_nPrepareSlot & 1].m_Translation,
                        int32_t(TAV::GetMsSinceStart()));
}

void RegisterGrassBender(const ORB::GameObject* pObject, const float* p, int32_t nNowMs)
{
    std::lock_guard<std::mutex> lock(g_GrassLock);
    GrassBenderState& g = g_Grass;
    // An object standing still changes nothing here, which lets the decay wear down its trail and
    // radius.
    if (g.m_bPlaced && p[0] == g.m_afPosition[0] && p[1] == g.m_afPosition[1] && p[2] == g.m_afPosition[2])
        return;
    if (g.m_pBender) {
        float v[3];
        // Points from the new position to the old trail's end, so the trail is dragged along. From
        // x 0 with 1 metre of trail towards -x, a move to x 0.5 gives a length of 1.5. A different
        // object taking over inherits the trail.
        for (int k = 0; k < 3; ++k)
            v[k] = g.m_afPosition[k] + g.m_afTrailDirection[k] * g.m_fTrailLength - p[k];
        const float fLen = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (fLen > 0.0f) {
            for (int k = 0; k < 3; ++k)
                g.m_afTrailDirection[k] = v[k] / fLen;
            g.m_fTrailLength = std::min(fLen, float(g_nGrassMaxBentTrail.m_nValue));
        } else {
            // The new position is exactly the trail's end; a fixed unit direction avoids dividing
            // by zero.
            g.m_afTrailDirection[0] = 1.0f;
            g.m_afTrailDirection[1] = g.m_afTrailDirection[2] = 0.0f;
            g.m_fTrailLength = 0.0f;
        }
    }
    g.m_pBender = pObject;
    for (int k = 0; k < 3; ++k)
        g.m_afPosition[k] = p[k];
    g.m_bPlaced = true;
    ORB::Entity* pEntity = pObject ? pObject->m_pEntity : nullptr;
    TAV::Point lo, hi;
    if (pEntity && pEntity->GetStateBBox(pObject->m_state, lo, hi) && lo.x <= hi.x && lo.y <= hi.y) {
        // Half the longer horizontal side, scaled by 0.01 to metres, plus the tweak: an 80 by 60
        // box gives 0.4 + 0.5 = 0.9.
        const float r = float(std::max(hi.x - lo.x, hi.y - lo.y)) * 0.5f * 0.01f +
                        float(g_nGrassRadiusTweak.m_nValue) * 0.001f;
        if (g.m_fRadius <= r) {
            g.m_fRadius = r;
        } else {
            // Growth is immediate but shrinking is gradual: from 1.5 towards 0.9, 100 ms take off
            // 0.24 and leave 1.26.
            const float fElapsed = float(nNowMs - g.m_nLastDecay);
            g.m_fRadius = std::max(r, g.m_fRadius - fElapsed * Rate());
        }
    }
}

void DecayGrassBending() { DecayGrassBending(int32_t(TAV::GetMsSinceStart())); }

void DecayGrassBending(int32_t nNowMs)
{
    std::lock_guard<std::mutex> lock(g_GrassLock);
    GrassBenderState& g = g_Grass;
    const float fElapsed = float(nNowMs - g.m_nLastDecay);
    const float fTrail = g.m_fTrailLength - fElapsed * Rate();
    if (fTrail < 0.0f) {
        // Only the overshoot past the trail's end shrinks the radius. A trail of 0.01 after 16 ms
        // gives -0.0284, which times 0.3 takes about 0.0085 off.
        g.m_fRadius = std::max(0.0f, g.m_fRadius + float(g_nGrassRadiusDecayTweak.m_nValue) * fTrail * 0.001f);
        g.m_fTrailLength = 0.0f;
    } else {
        g.m_fTrailLength = fTrail;
    }
    g.m_nLastDecay = nNowMs;
}

GrassBenderState GetGrassBender()
{
    std::lock_guard<std::mutex> lock(g_GrassLock);
    return g_Grass;
}

void ResetGrassBending()
{
    std::lock_guard<std::mutex> lock(g_GrassLock);
    // Clears m_bPlaced too, so the next registration counts even at the same position.
    g_Grass = GrassBenderState();
}

// The integer division drops the fraction: byte 0 gives 0, and byte 255 gives 1223618 / 255 =
// 4798, so 47.98.
float DecodeGrassCoordinate(uint8_t b) { return float((int32_t(b) * 4799 - 127) / 255) * 0.01f; }

void DecodeGrassPosition(const uint8_t* pRecord, float& x, float& y)
{
    x = DecodeGrassCoordinate(pRecord[2]);
    y = DecodeGrassCoordinate(pRecord[1]);
}

}  // namespace GX
