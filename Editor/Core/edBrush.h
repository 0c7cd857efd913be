// The brush interface every editing tool implements, its timed variant, the scripts' brush type ids and the ray-sphere test of the gizmos.
#pragma once

#include <cstdint>
#include <string>

#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/Core/crVecMath.h"

namespace ORB {
class Terrain;
}

namespace EDIT {

// The virtual key of either Control key, as the terminal's key state reads it.
constexpr int32_t kVKeyControl = 0x11;

class IEditOp;

// An editing tool. The editor calls it on the game thread under the script lock: Attach and
// Detach around map changes, then per stroke BeginStroke, any number of ContinueStroke and Tick,
// and exactly one EndStroke, whose operation (null when there is nothing to undo) goes to the
// undo queue. The current brush never changes during a stroke.
class IEditBrush : public TAV::RefCounted {
public:
    // The map's terrain; null detaches. Attach detaches first.
    virtual void Attach(ORB::Terrain* pTerrain) = 0;
    virtual void Detach() = 0;
    virtual void BeginStroke(const TAV::Point& pos) = 0;
    virtual void ContinueStroke(const TAV::Point& pos) = 0;
    virtual void EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp) = 0;
    // A wheel step while Shift is held (positive forward); true consumes it.
    virtual bool OnWheel(int32_t /*nDelta*/) { return false; }
    // Commits accumulated work; only brushes call it, from their own stroke operations.
    virtual void Apply() {}
    // Once per game tick while the stroke lasts.
    virtual void Tick(const TAV::Point& /*pos*/) {}
    // The preview the brush dispatcher asks of the brush its type draws (render thread, script
    // lock): the ramp's, the vertex push's, the selection's and the prefab region's, the placement
    // preview following the cursor, the gizmos.
    virtual void DrawPreview(const TAV::Point& /*pos*/, int32_t /*nRadius*/, int32_t /*nSize*/,
                             int32_t /*nHeightChange*/)
    {
    }
    // Whether the placing brush enriches the terrain: the brush type selecting it says.
    virtual void SetEnrich(bool /*bEnrich*/) {}
    // The placement preview: shown (its class list rebuilt when the text changed, at the brush
    // position) while its brush is current and the editor active, removed otherwise.
    virtual void ShowPreview(bool /*bShown*/, const std::string& /*sClassList*/, const TAV::Point& /*pos*/) {}
    // The Control key went up while this brush was current.
    virtual void OnControlReleased() {}
};

// The time source of the timed brushes: clock A of the game session (its interface time, ms), 0
// without a session.
int32_t GetBrushClock();

// A brush that works while the button is held: Tick calls OnTick at most once per 31 ms of clock
// A, never while the clock stands still or lies behind the last OnTick.
class IEditBrushWithTick : public IEditBrush {
public:
    void Tick(const TAV::Point& pos) override;
    virtual void OnTick(const TAV::Point& pos) = 0;

    int32_t m_nLastTick = 0;  // clock A at the last OnTick
};

// The gap of clock A that must pass, exceeded, between two OnTick calls.
constexpr int32_t kBrushTickGapMs = 30;

// Where a ray meets a sphere: 1 the origin lies inside it or on it, 0 the ray enters it ahead,
// 2 the ray only touches it ahead, -1 a miss; with a tolerance of 0.001 on each comparison. The
// gizmos' own convention: TAV's ray tests answer differently.
int IntersectRaySphere(const TAV::Vec3f& origin, const TAV::Vec3f& direction, const TAV::Vec3f& centre, float fRadius);

// The brush type ids. The scripts give them their values; the engine never assigns them.
extern ORB::LuaInt g_nEbtTerrainType;
extern ORB::LuaInt g_nEbtRoadType;
extern ORB::LuaInt g_nEbtTerrainSetHeight;
extern ORB::LuaInt g_nEbtTerrainChangeHeight;
extern ORB::LuaInt g_nEbtTerrainSmoothHeight;
extern ORB::LuaInt g_nEbtAddWater;
extern ORB::LuaInt g_nEbtRemoveWater;
extern ORB::LuaInt g_nEbtObjects;
extern ORB::LuaInt g_nEbtDeleteObjects;
extern ORB::LuaInt g_nEbtPlaceObjects;
extern ORB::LuaInt g_nEbtPlaceSingleObject;
extern ORB::LuaInt g_nEbtGizmoMove;
extern ORB::LuaInt g_nEbtGizmoScale;
extern ORB::LuaInt g_nEbtGizmoRotate;
extern ORB::LuaInt g_nEbtSelectPrefab;
extern ORB::LuaInt g_nEbtEnrichTerrain;
extern ORB::LuaInt g_nEbtVertexPushHeight;
extern ORB::LuaInt g_nEbtTerrainMakePath;
extern ORB::LuaInt g_nEbtTerrainRamp;
extern ORB::LuaInt g_nEbtPassability;
extern ORB::LuaInt g_nEbtNull;
extern ORB::LuaInt g_nEbtCombine;

}  // namespace EDIT
