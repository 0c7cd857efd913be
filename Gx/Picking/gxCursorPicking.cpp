// Cursor picking: the ray from the eye through a client pixel against the walkable surfaces, the map edges and the map's box, the per-frame cursor update and the object pick.
#include "Gx/Picking/gxCursorPicking.h"

#include "Gx/Render/gxPreciseSelection.h"
#include "Gx/Render/gxRendererServices.h"
#include "Orb/ScriptApi/ScreenFunctions.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Map.h"
#include "Orb/World/ViewsLayout.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crGeom2D.h"
#include "Tav/Core/crVecMath.h"
#include "Tav/Terminal/tmInput.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace GX {

// The camera's constant, read here.
extern ORB::LuaInt g_nSelectionEnumRadius;

namespace {

using TAV::Point;
using TAV::Vec3f;

// Turns a client pixel into a point on the map and finds the objects along the ray through it.
// Once per frame UpdateCursorPicking casts for the mouse and for the screen center, then stores
// the results with the camera in the CursorPickState under its lock. Later queries copy that
// camera through Snapshot and cast their own ray without holding the lock, so they answer for the
// last update and fail before the first one. Object queries first find the terrain point, gather
// candidates around it, and only then test them against the ray. Camera units are scaled by 100 to
// get world units.
const Point kNoPoint{0, 0, TAV::nInvalidZ};

// The matrix is stored row by row; the casts below use row 0 as right, row 1 as up and row 2 as
// forward.
Vec3f Row(const float (&rot)[9], int r)
{
    return {rot[3 * r], rot[3 * r + 1], rot[3 * r + 2]};
}

int32_t Trunc(float f)
{
    return TAV::TruncToIntSat(f);
}

int32_t WalkableZ(int32_t x, int32_t y)
{
    return ORB::WalkableSurfaces::GetWalkableZ(x, y, TAV::nInvalidZ, nullptr, true, -1);
}

// Where the ray from o along v (both truncated world units) reaches height h, in 64-bit
// integers; (0, 0, nInvalidZ) for a ray without a vertical component.
Point RayAtHeight(const Point& o, const Point& v, int32_t h)
{
    if (v.z == 0)
        return kNoPoint;
    const int64_t dz = int64_t(h) - o.z;
    // Multiplies before dividing to keep precision, which is why 64 bits are needed. From x 50, z
    // 1000 along (200, 0, -500), height 0 is reached at x = 50 + 200 × -1000 / -500 = 450.
    auto at = [&](int32_t a, int32_t d) { return int32_t(int64_t(a) + int64_t(d) * dz / v.z); };
    return {at(o.x, v.x), at(o.y, v.y), h};
}

// The small bias keeps float noise from costing a whole unit: 299.99 truncates to 300 here, not to
// 299.
Point TruncPlus(const Vec3f& v)
{
    return {Trunc(v.x + 0.1f), Trunc(v.y + 0.1f), Trunc(v.z + 0.1f)};
}

// What a query casts with: the last update's camera, view and eye and the realm's map and
// terrain, copied under the state's lock.
struct Snapshot {
    Transform m_Camera;
    View m_View;
    Point m_vEye;
    ORB::IMap* m_pMap = nullptr;
    ORB::ITerrain* m_pTerrain = nullptr;

    bool Take(const CursorPickState& state)
    {
        // One lock covers the whole copy, so the camera, eye and realm pointers belong together.
        // The pointers are borrowed: the map and terrain must outlive the query that uses this
        // copy.
        std::lock_guard<std::mutex> lock(state.m_Lock);
        if (!state.m_bHasView)
            return false;
        m_Camera = state.m_Camera;
        m_View = state.m_View;
        m_vEye = state.m_vEye;
        m_pMap = state.m_pMap;
        m_pTerrain = state.m_pTerrain;
        return true;
    }
};

}  // namespace

CursorPickState::CursorPickState()
    : m_vCursorPos(kNoPoint), m_vCenterPos(kNoPoint), m_vCursorWaterPos(kNoPoint), m_vCenterWaterPos(kNoPoint),
      m_vEye(kNoPoint), m_vRay(kNoPoint)
{
}

// Tries three answers in turn: the walkable surface hit by the pixel's ray, the map edge nearest
// the pixel on screen, and a plane of the box around the map. Only a null camera or view gives the
// invalid point straight away, and the water and ray outputs are then left unwritten.
Point& GetCursorTerrainPos(const Transform* pCamera, const ORB::ITerrain* pTerrain, Point& out, int32_t x, int32_t y,
                           const View* pView, Point* pWaterOut, Point* pRayOut)
{
    Point result = kNoPoint;
    if (!pCamera || !pView) {
        out = result;
        return out;
    }
    const Vec3f F = Vec3f::Normalize(Row(pCamera->m_Rotation, 2));
    const Vec3f R = Row(pCamera->m_Rotation, 0);
    const Vec3f U = Row(pCamera->m_Rotation, 1);
    const Vec3f E{pCamera->m_Translation[0], pCamera->m_Translation[1], pCamera->m_Translation[2]};

    float nx = 0, ny = 0;
    TAV::Terminal::GetPointNDC(Point(x, y), nx, ny);
    const float n = pView->m_fNear;
    // The vector from the eye to the pixel's spot on the near plane. At a horizontal field of view
    // of 90 degrees, nx = 1 moves it sideways by exactly the near distance. It isn't normalized,
    // so its length depends on the near distance.
    const Vec3f D = F * n + R * (n * std::tan(pView->m_fFovX * 0.5f) * nx) - U * (n * std::tan(pView->m_fFovY * 0.5f) * ny);
    const Vec3f O = E * 100.0f, V = D * 100.0f;
    // Lengthened 500 times so that eye plus ray spans a usable segment for object picks: a near
    // distance of 0.1 gives a depth of 5000 world units.
    if (pRayOut)
        *pRayOut = Point(Trunc(V.x * 500.0f), Trunc(V.y * 500.0f), Trunc(V.z * 500.0f));

    // Without a terrain the map counts as 0 by 0.
    const int32_t W = pTerrain ? std::max(0, pTerrain->GetMapWidth()) : 0;
    const int32_t H = pTerrain ? std::max(0, pTerrain->GetMapHeight()) : 0;
    bool bFound = false;
    Vec3f hit;
    if (ORB::WalkableSurfaces::IntersectRay(hit, O, V, float(W), float(H))) {
        result = Point(Trunc(hit.x), Trunc(hit.y), Trunc(hit.z));
        bFound = true;
    }

    // Over the sky: the map edge the ray crosses whose projection lies nearest the pixel.
    if (!bFound) {
        const float fLen = std::sqrt(V.x * V.x + V.y * V.y);
        // A vertical ray has no horizontal direction; zeros avoid the division.
        const float hx = fLen > 0 ? V.x / fLen : 0, hy = fLen > 0 ? V.y / fLen : 0;
        const Point S(Trunc(O.x), Trunc(O.y));
        const Point T(Trunc(O.x + 2.0f * float(W) * hx), Trunc(O.y + 2.0f * float(H) * hy));
        const Point corners[4] = {Point(0, 0), Point(W, 0), Point(W, H), Point(0, H)};
        int64_t nBest = INT64_MAX;
        for (int e = 0; e < 4; ++e) {
            // The mask wraps the last edge from corner 3 back to corner 0.
            float t = 0;
            if (!TAV::IntersectRayWithSegment2D(S, T, corners[e], corners[(e + 1) & 3], t) || t < 0)
                continue;
            Point P(S.x + Trunc(float(T.x - S.x) * t), S.y + Trunc(float(T.y - S.y) * t));
            P.z = WalkableZ(P.x, P.y);
            Point s;
            if (!pView->GameToScreen(P, s))
                continue;
            // Several edges can be crossed, for instance with the eye outside the map, so squared
            // pixel distances decide; 64 bits keep the squares from overflowing.
            const int64_t dx = int64_t(s.x) - x, dy = int64_t(s.y) - y;
            const int64_t d2 = dx * dx + dy * dy;
            if (d2 < nBest) {
                nBest = d2;
                result = P;
                bFound = true;
            }
        }
    }

    // Neither: the nearest of the planes boxing the map, along the camera's own axis.
    if (!bFound) {
        // The planes are tested in camera units, hence the division by 100. The camera's forward
        // axis is used instead of the pixel's ray, so at this stage all pixels of a view get the
        // same point.
        const float w = float(W) * 0.01f, h = float(H) * 0.01f;
        const struct {
            Vec3f N, P0;
        } planes[5] = {
            {{0, 0, -1}, {0, 0, 655.35f}}, {{0, 1, 0}, {0, 0, 0}}, {{-1, 0, 0}, {w, 0, 0}},
            {{0, -1, 0}, {0, h, 0}},       {{1, 0, 0}, {0, 0, 0}},
        };
        // Remains the answer if no plane lies ahead of the camera.
        Vec3f best = E;
        float fBest = FLT_MAX;
        for (const auto& plane : planes) {
            const float fDot = F.Dot(plane.N);
            if (fDot == 0)
                continue;
            // Since Q is E - F × t, a plane ahead has a negative t. With the eye at x = 2 looking
            // along -x at the plane x = 0, fDot is -1 and t is -2, so Q lands on x = 0.
            const float t = (plane.N.Dot(E) - plane.N.Dot(plane.P0)) / fDot;
            const Vec3f Q = E - F * t;
            const float d2 = (Q - E).Length2();
            // Rejects planes behind the camera and keeps the nearest one ahead.
            if (F.Dot(Vec3f::Normalize(Q - E)) > 0 && d2 < fBest) {
                fBest = d2;
                best = Q;
            }
        }
        result = Point(Trunc(best.x * 100.0f + 0.1f), Trunc(best.y * 100.0f + 0.1f));
        result.z = ORB::WalkableSurfaces::GetWalkableZ(result.x, result.y, Trunc(best.z * 100.0f + 0.1f), nullptr,
                                                       true, -1);
    }

    if (pWaterOut) {
        // The water height is looked up at the terrain answer, so that answer must be final by
        // now; the same ray is then cut at that height. A ray with no vertical part after
        // truncation yields the invalid point.
        const Point o = TruncPlus(O), v = TruncPlus(V);
        *pWaterOut = v.z == 0 || !pTerrain ? kNoPoint : RayAtHeight(o, v, pTerrain->GetWaterHeight(result));
    }
    out = result;
    return out;
}

bool GetCurrentViewTerrainPos(Point& out, const CursorPickState& state, int32_t x, int32_t y, Point* pRayOut)
{
    Snapshot snap;
    // Before the first update this returns false and leaves both outputs untouched.
    if (!snap.Take(state))
        return false;
    GetCursorTerrainPos(&snap.m_Camera, snap.m_pTerrain, out, x, y, &snap.m_View, nullptr, pRayOut);
    return true;
}

// Only the realm pointers change; the stored view stays valid. With nulls, queries still succeed,
// but with a map of size 0 and no candidate objects.
void SetCursorPickRealm(CursorPickState& state, ORB::IMap* pMap, ORB::ITerrain* pTerrain)
{
    std::lock_guard<std::mutex> lock(state.m_Lock);
    state.m_pMap = pMap;
    state.m_pTerrain = pTerrain;
}

void UpdateCursorPicking(CursorPickState& state, const Transform& camera, const View& view, ORB::CursorRecord* pRecord)
{
    if (!TAV::Terminal::IsWindowActive()) {
        std::lock_guard<std::mutex> lock(state.m_Lock);
        // With the window inactive only the cursor position is overwritten; the stored camera, eye
        // and center results stay, so queries keep answering for the last active frame.
        state.m_vCursorPos = Point(INT_MAX, INT_MAX, INT_MAX);
        if (pRecord)
            pRecord->m_Mouse.Store(state.m_vCursorPos);
        return;
    }
    const Point eye = TruncPlus(Vec3f{camera.m_Translation[0], camera.m_Translation[1], camera.m_Translation[2]} * 100.0f);
    ORB::ITerrain* pTerrain = nullptr;
    {
        // The lock is held just to copy the pointer, so the two casts that follow don't block
        // other threads' queries.
        std::lock_guard<std::mutex> lock(state.m_Lock);
        pTerrain = state.m_pTerrain;
    }
    const Point mouse = TAV::Terminal::GetMousePos();
    Point cursor, cursorWater, mouseRay;
    GetCursorTerrainPos(&camera, pTerrain, cursor, mouse.x, mouse.y, &view, &cursorWater, &mouseRay);
    int32_t w = 0, h = 0;
    ORB::GetEngineServices().WorldRenderer().GetBackBufferSize(w, h);
    Point center, centerWater, ray;
    // The center's ray goes into the state, whereas the mouse's ray goes into the record below.
    GetCursorTerrainPos(&camera, pTerrain, center, w / 2, h / 2, &view, &centerWater, &ray);
    {
        // Everything is published under one lock so that a Snapshot can't pair the eye of one
        // frame with the camera of another.
        std::lock_guard<std::mutex> lock(state.m_Lock);
        state.m_vEye = eye;
        state.m_vCursorPos = cursor;
        state.m_vCursorWaterPos = cursorWater;
        state.m_vCenterPos = center;
        state.m_vCenterWaterPos = centerWater;
        state.m_vRay = ray;
        state.m_Camera = camera;
        state.m_View = view;
        state.m_bHasView = true;
    }
    if (pRecord) {
        pRecord->m_Mouse.Store(cursor);
        // The mouse ray where it reaches the walkable height under its first answer.
        const Point v = TruncPlus(Vec3f{float(mouseRay.x), float(mouseRay.y), float(mouseRay.z)});
        // A level ray never reaches the height and gives the invalid point, in which case the
        // cursor answer is stored in its place.
        const Point fallback = RayAtHeight(eye, v, WalkableZ(cursor.x, cursor.y));
        pRecord->m_MouseFallback.Store(fallback.z == TAV::nInvalidZ ? cursor : fallback);
        pRecord->m_RayStart.Store(eye);
        pRecord->m_RayDir.Store(mouseRay);
    }
}

ORB::GameObject* PickObjectOnCursorRay(CursorRay& ray, const Point& terrainPoint, bool bWalkOnly,
                                       const std::vector<ORB::GameObject*>& candidates, Point* pHitOut)
{
    // The hit starts out as the terrain point before the picker receives the same field to update.
    // The ray is a segment vector, so its far end is the origin plus the ray.
    ray.m_vHit = terrainPoint;
    ray.m_pHit = ORB::PickNearestObjectOnRay(candidates, ray.m_vOrigin, ray.m_vOrigin + ray.m_vRay, bWalkOnly,
                                             &ray.m_vHit);
    if (pHitOut)
        *pHitOut = ray.m_vHit;
    return ray.m_pHit;
}

namespace {

// The ray through client pixel (x, y) of the state's last update, the terrain point under it and
// the map's objects carrying every bit of uFlags within const.SelectionEnumRadius of that point
// (and those outside the map). False before the first update.
bool GatherCursorCandidates(const CursorPickState& state, int32_t x, int32_t y, uint32_t uFlags, CursorRay& ray,
                            Point& terrainPoint, std::vector<ORB::GameObject*>& candidates)
{
    Snapshot snap;
    if (!snap.Take(state))
        return false;
    // The truncated eye of the last update serves as origin, matching the ray computed from that
    // same camera.
    ray.m_vOrigin = snap.m_vEye;
    terrainPoint = kNoPoint;
    GetCursorTerrainPos(&snap.m_Camera, snap.m_pTerrain, terrainPoint, x, y, &snap.m_View, nullptr, &ray.m_vRay);
    const Point& P = terrainPoint;
    const int32_t r = g_nSelectionEnumRadius.m_nValue;
    candidates.reserve(2048);
    if (snap.m_pMap) {
        // 64-bit bounds: a script's radius near INT_MAX would wrap them.
        auto lo = [r](int32_t v) { return int32_t(std::max<int64_t>(INT_MIN, int64_t(v) - r)); };
        auto hi = [r](int32_t v) { return int32_t(std::min<int64_t>(INT_MAX, int64_t(v) + r + 1)); };
        // The upper side gets one extra unit: around x = 1000 with a radius of 500, the box runs
        // from 500 to 1501.
        const TAV::Box box(Point(lo(P.x), lo(P.y)), Point(hi(P.x), hi(P.y)));
        snap.m_pMap->CollectBox(box, candidates, uFlags, ~0u);
        // Objects outside the map are added whatever their distance from the point, as the box
        // applies only to the call above. Without a map the candidate list stays empty and the
        // function still returns true.
        snap.m_pMap->CollectOutside(candidates, uFlags, ~0u);
    }
    return true;
}

}  // namespace

ORB::GameObject* GetCursorObject(const CursorPickState& state, int32_t x, int32_t y, uint32_t uFlags, Point* pHitOut)
{
    CursorRay ray;
    Point P;
    std::vector<ORB::GameObject*> candidates;
    if (!GatherCursorCandidates(state, x, y, uFlags, ray, P, candidates))
        return nullptr;
    // Bit 14 does double duty: it filters the candidates as part of the mask and also switches the
    // pick to walk-only.
    return PickObjectOnCursorRay(ray, P, (uFlags >> 14) & 1, candidates, pHitOut);
}

bool GetCursorObjects(const CursorPickState& state, int32_t x, int32_t y, uint32_t uFlags,
                      std::vector<std::pair<ORB::GameObject*, uint64_t>>& out)
{
    CursorRay ray;
    Point P;
    std::vector<ORB::GameObject*> candidates;
    if (!GatherCursorCandidates(state, x, y, uFlags, ray, P, candidates))
        return false;
    // Uses the same candidates and segment as the single pick, but collects the objects on the ray
    // instead of choosing the nearest.
    ORB::CollectObjectsOnRay(candidates, ray.m_vOrigin, ray.m_vOrigin + ray.m_vRay, (uFlags >> 14) & 1, out);
    return true;
}

void UpdateLayoutCursorPicking(ORB::ViewsLayout& layout, const View& view)
{
    // The world is the renderer's, switched on the main thread between frames, never the
    // session's realm: the game thread deletes that one while this build may run. Without a
    // world nothing is cast, since the walkable surfaces may still name a realm going away.
    CursorPickState& state = GetCursorPickState();
    {
        // The lock has to be released before UpdateCursorPicking, which takes the same
        // non-recursive mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(state.m_Lock);
        if (!state.m_pTerrain)
            return;
    }
    // An invalid camera skips the update, so the state and the layout's cursor record keep their
    // previous contents.
    if (view.m_Camera.IsValid())
        UpdateCursorPicking(state, view.m_Camera, view, &layout.m_Cursor);
}

namespace {

// The scripts' picking through the process's state.
class ViewPicking : public ORB::IViewPicking {
public:
    ORB::GameObject* GetCursorObject(const Point& pixel, uint32_t uMask, Point* pHit) override
    {
        return GX::GetCursorObject(GetCursorPickState(), pixel.x, pixel.y, uMask, pHit);
    }
    bool GetCursorTerrainPos(const Point& pixel, bool bAtGroundHeight, Point& out) override
    {
        Snapshot snap;
        if (!snap.Take(GetCursorPickState()))
            return false;
        Point p, ray;
        GX::GetCursorTerrainPos(&snap.m_Camera, snap.m_pTerrain, p, pixel.x, pixel.y, &snap.m_View, nullptr, &ray);
        // Slides the answer along the pixel's ray to the walkable height found under it, so the
        // point stays beneath the pixel. If the ray is level, the first answer stands.
        if (bAtGroundHeight) {
            const Point v = TruncPlus(Vec3f{float(ray.x), float(ray.y), float(ray.z)});
            const Point q = RayAtHeight(snap.m_vEye, v, WalkableZ(p.x, p.y));
            if (q.z != TAV::nInvalidZ)
                p = q;
        }
        out = p;
        return true;
    }
    int32_t GetPreciseSelection() override
    {
        const ORB::GameObject* p = GetPreciseSelectionObject();
        // A handle of 0 tells the scripts that nothing is selected.
        return p ? int32_t(p->m_handle) : 0;
    }
};

}  // namespace

CursorPickState& GetCursorPickState()
{
    // Built on first use, which C++ makes thread-safe, and shared by the frame update and the
    // script queries.
    static CursorPickState s_state;
    return s_state;
}

ORB::IViewPicking& GetViewPicking()
{
    static ViewPicking s_picking;
    return s_picking;
}

namespace {

class CursorPicking final : public ICursorPicking {
public:
    void UpdateCursor(ORB::ViewsLayout& layout, const View& view) override { UpdateLayoutCursorPicking(layout, view); }
    // Clears the realm pointers, after which UpdateLayoutCursorPicking returns early until
    // SetCursorPickRealm supplies a terrain again.
    void RealmChanged() override { SetCursorPickRealm(GetCursorPickState(), nullptr, nullptr); }
};

}  // namespace

void InstallCursorPicking()
{
    // Static because the renderer services are handed its address, which has to stay valid after
    // this function returns.
    static CursorPicking s_picking;
    GetRendererServices().SetCursorPicking(&s_picking);
}

}  // namespace GX
