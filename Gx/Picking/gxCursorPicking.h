// Cursor picking: the world point and the object under a screen position, cast from the eye through the current view, with the per-frame cursor update and the view-picking service the scripts ask.
#pragma once

#include "Orb/World/EngineServices.h"
#include "Orb/World/ViewTypes.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace ORB {
class ITerrain;
class ViewsLayout;
class IMap;
struct GameObject;
struct CursorRecord;
}  // namespace ORB

namespace GX {

// The picking state of a views layout. The per-frame update writes the points and keeps the
// camera and view it cast with, so that on-demand queries from the game thread cast from the
// same eye; all of it under m_Lock. Points start as (0, 0, nInvalidZ).
struct CursorPickState {
    CursorPickState();

    ORB::IMap* m_pMap = nullptr;          // answers the object queries; null: no objects
    ORB::ITerrain* m_pTerrain = nullptr;  // map width and height, water heights
    TAV::Point m_vCursorPos;              // world point under the mouse
    TAV::Point m_vCenterPos;              // world point under the back buffer's centre
    TAV::Point m_vCursorWaterPos;         // where the mouse ray reaches the water height there
    TAV::Point m_vCenterWaterPos;         // the same for the centre ray
    TAV::Point m_vEye;                    // eye, world units
    TAV::Point m_vRay;                    // the centre ray: eye-to-near-plane vector × 50 000

    // The camera and view of the last update; bHasView false before the first one.
    Transform m_Camera;
    View m_View;
    bool m_bHasView = false;

    mutable std::mutex m_Lock;
};

// The ray of one object query: from the eye along the cast ray, the object found and its hit
// point. Each query has its own, so queries and the per-frame update never share one.
struct CursorRay {
    TAV::Point m_vOrigin;
    TAV::Point m_vRay;
    ORB::GameObject* m_pHit = nullptr;
    TAV::Point m_vHit{0, 0, TAV::nInvalidZ};
};

// The world point under client pixel (x, y) seen through camera and view: the walkable surfaces
// and the terrain, else the map edge whose projection lies nearest the pixel (the first in edge
// order on a tie), else the nearest of the five planes boxing the map along the camera's axis.
// pWaterOut receives the point where the ray reaches the water height under the result, pRayOut
// the ray (eye-to-near-plane vector × 50 000, world units). Without camera or view the result is
// (0, 0, nInvalidZ) and the optional outputs stay untouched. Returns out.
TAV::Point& GetCursorTerrainPos(const Transform* pCamera, const ORB::ITerrain* pTerrain, TAV::Point& out, int32_t x,
                                int32_t y, const View* pView, TAV::Point* pWaterOut = nullptr,
                                TAV::Point* pRayOut = nullptr);

// The same for the camera and view of the state's last update, with the cast ray in rayOut.
// False (out untouched) before the first update.
bool GetCurrentViewTerrainPos(TAV::Point& out, const CursorPickState& state, int32_t x, int32_t y,
                              TAV::Point* pRayOut = nullptr);

// The realm whose map and terrain the picking reads (nulls: none).
void SetCursorPickRealm(CursorPickState& state, ORB::IMap* pMap, ORB::ITerrain* pTerrain);

// The per-frame update from the current view's camera: eye, the mouse and centre points with
// their water points and the centre ray. While the application is inactive only the cursor point
// changes, to (INT_MAX, INT_MAX, INT_MAX). pRecord, when given, receives what the scripts read:
// the mouse point, its point at ground height, the eye and the ray.
void UpdateCursorPicking(CursorPickState& state, const Transform& camera, const View& view,
                         ORB::CursorRecord* pRecord = nullptr);

// The engine's per-frame step for the layout's current view: the update into the process's state
// and the layout's cursor record, through the world the renderer draws (SetCursorPickRealm of
// the process's state, which the engine sets when its world changes); nothing without one.
void UpdateLayoutCursorPicking(ORB::ViewsLayout& layout, const View& view);

// The nearest object under client pixel (x, y) among the map's objects carrying every bit of
// uFlags (bit 14: walk surfaces only), searched within const.SelectionEnumRadius of the terrain
// point. pHitOut receives the hit point, the terrain point when nothing is hit. Null when
// nothing is hit or before the first update (pHitOut untouched then).
ORB::GameObject* GetCursorObject(const CursorPickState& state, int32_t x, int32_t y, uint32_t uFlags,
                                 TAV::Point* pHitOut = nullptr);
// Every object under client pixel (x, y) that the same search finds on the ray, appended to out
// with the 64-bit squared distance from the eye to its hit point, in the map's enumeration
// order. False (out untouched) before the first update.
bool GetCursorObjects(const CursorPickState& state, int32_t x, int32_t y, uint32_t uFlags,
                      std::vector<std::pair<ORB::GameObject*, uint64_t>>& out);

// The ray test over a candidate list: ray.m_vHit starts as the terrain point, then becomes the
// nearest hit's point with ray.m_pHit its object. bWalkOnly tests walk surfaces alone.
ORB::GameObject* PickObjectOnCursorRay(CursorRay& ray, const TAV::Point& terrainPoint, bool bWalkOnly,
                                       const std::vector<ORB::GameObject*>& candidates,
                                       TAV::Point* pHitOut = nullptr);

// The process's picking state and the view-picking service over it.
CursorPickState& GetCursorPickState();
ORB::IViewPicking& GetViewPicking();

// The render engine's cursor picking slot: each frame build's update of the layout's current view
// (UpdateLayoutCursorPicking) and, when the engine's world changes, the process's state forgets
// its map and terrain.
void InstallCursorPicking();

}  // namespace GX
