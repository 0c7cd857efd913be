// The orbit camera's selection sphere and its published snapshot, its per-frame orbit, pan, dolly and jump, its input handlers and its pose functions.
#include "Orb/World/MaxCam.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Core/crPoint.h"
#include "lua.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace GX {

std::atomic<int32_t> MaxCam::s_nWheelAccum{0};

namespace {

using TAV::Vec3f;

// The zoom speeds are metres per 120 wheel units, before Update scales them by the distance to the
// selection.
ORB::LuaFloat g_fZoomSpeed("gx.CameraMaxZoomSpeed", nullptr, 1.0f, false);
ORB::LuaFloat g_fZoomSpeedFast("gx.CameraMaxZoomSpeedFast", nullptr, 5.0f, false);
ORB::LuaFloat g_fZoomSpeedSlow("gx.CameraMaxZoomSpeedSlow", nullptr, 0.05f, false);
// Pan speeds are metres per unit of mouse delta, scaled in the same way.
ORB::LuaFloat g_fPanSpeed("gx.CameraMaxPanSpeed", nullptr, 20.0f, false);
ORB::LuaFloat g_fPanSpeedFast("gx.CameraMaxPanSpeedFast", nullptr, 80.0f, false);
// Declared for the scripts; the camera does not read them.
ORB::LuaFloat g_fZoomSelectionSpeed("gx.CameraMaxZoomSelectionSpeed", nullptr, 500.0f, false);
ORB::LuaFloat g_fCenterDist("CameraMAXCenterDist", nullptr, 30.0f, false);
ORB::LuaFloat g_fMaxCameraSpeed("gx.MaxCameraSpeed", nullptr, 100.0f, false);
ORB::LuaFloat g_fMaxCameraScrollSpeed("gx.MaxCameraScrollSpeed", nullptr, 8.0f, false);

// Windows virtual-key codes. 17 and 18 answer for either side of the keyboard, 162 to 164 for one
// side, which lets left and right Ctrl choose different speeds.
constexpr int32_t kKeyCtrl = 17, kKeyAlt = 18, kKeyZ = 90, kKeyLCtrl = 162, kKeyRCtrl = 163, kKeyLAlt = 164;

bool IsKeyDown(int32_t nVKey)
{
    return (TAV::Terminal::GetKeyState(nVKey) & 1) != 0;
}

// The published selection sphere.
std::mutex g_SelectionLock;
// The flag and the sphere are written and read together under the lock, so a reader never pairs
// one tick's flag with another's sphere.
bool g_bSelectionFound = false;
Sphere g_Selection;

// Row 0 is right, row 1 up and row 2 the view direction, in the order SetPoseWithRoll stores them.
Vec3f Row(const CameraFrame& frame, int i)
{
    return {frame.m_Rotation[i * 3], frame.m_Rotation[i * 3 + 1], frame.m_Rotation[i * 3 + 2]};
}

Vec3f Position(const CameraFrame& frame)
{
    return {frame.m_Translation[0], frame.m_Translation[1], frame.m_Translation[2]};
}

// v rotated by a about the unit axis k (right-handed).
Vec3f RotateAbout(const Vec3f& v, const Vec3f& k, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return v * c + k.Cross(v) * s + k * (k.Dot(v) * (1.0f - c));
}

// Zero counts as positive, so 0 and -1 differ in sign while 0 and 1 agree.
bool SameSign(float a, float b)
{
    return (a >= 0) == (b >= 0);
}

int32_t Units(float f)
{
    return TAV::TruncToIntSat(f * 100.0f + 0.1f);
}

}  // namespace

// Folds the list pairwise into out, so the result can depend on the order. An empty list leaves
// out untouched.
bool MergeSpheres(const std::vector<Sphere>& spheres, Sphere& out)
{
    if (spheres.empty())
        return false;
    out = spheres.front();
    for (size_t i = 1; i < spheres.size(); ++i) {
        const Sphere& next = spheres[i];
        const float e = std::sqrt((next.m_vCentre - out.m_vCentre).Length2());
        const float r1 = out.m_fRadius, r2 = next.m_fRadius;
        if (r1 >= e + r2)
            continue;
        if (r2 >= e + r1) {
            out = next;
            continue;
        }
        // Here e > |r2 - r1| >= 0.
        const Vec3f c1 = out.m_vCentre, c2 = next.m_vCentre;
        // The new sphere spans the far ends of both. Radius 1 at x = 0 and radius 3 at x = 10 give
        // e = 10, centre (10 * 10 + 10 * 2) / 20 = 6 and radius 7, reaching from -1 to 13.
        out.m_vCentre = ((c1 + c2) * e + (c2 - c1) * (r2 - r1)) * (1.0f / (2 * e));
        out.m_fRadius = (r1 + r2 + e) / 2;
    }
    return true;
}

// Unregisters here too, so that the input system keeps no pointer to a destroyed camera if
// Deactivate was not called.
MaxCam::~MaxCam()
{
    TAV::Terminal::RemoveTarget(this);
}

void MaxCam::CollectObjects(std::vector<ORB::GameObject*>& out)
{
    out.clear();
    if (ORB::GetEngineServices().Editor().IsActive()) {
        std::vector<int32_t> handles;
        ORB::GetEngineServices().Editor().GetSelection(handles);
        if (!ORB::g_pHandlePool)
            return;
        // Handles that no longer resolve to an object are skipped.
        for (int32_t h : handles)
            if (ORB::GameObject* p = ORB::g_pHandlePool->Resolve(h))
                out.push_back(p);
        return;
    }
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    lua_getglobal(L, "Selection");
    if (lua_istable(L, -1))
        ORB::LuaReadObjectArray(L, -1, out);
    // Drops the global whatever its type, leaving the Lua stack as it was found.
    lua_settop(L, nTop);
}

bool MaxCam::GetSelectionSphere(Sphere& out)
{
    // The mutex is recursive, so a caller that already holds the script lock can call this.
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    std::vector<ORB::GameObject*> objects;
    CollectObjects(objects);
    std::vector<Sphere> spheres;
    spheres.reserve(objects.size());
    for (ORB::GameObject* p : objects) {
        TAV::Point c;
        int32_t r = 0;
        p->GetBSphere(c, r);
        // World units are centimetres: a radius of 250 becomes 2.5 m. A centre without z is placed
        // at height 0.
        spheres.push_back({{float(c.x) * 0.01f, float(c.y) * 0.01f, c.HasZ() ? float(c.z) * 0.01f : 0.0f},
                           float(r) * 0.01f});
    }
    return MergeSpheres(spheres, out);
}

void MaxCam::PublishSelection()
{
    Sphere sphere;
    // The sphere is worked out before g_SelectionLock is taken. Doing it under that lock would
    // make the render thread wait for the script lock after all. With nothing selected, a sphere
    // of radius 0 is published.
    const bool bFound = GetSelectionSphere(sphere);
    std::lock_guard<std::mutex> lock(g_SelectionLock);
    g_bSelectionFound = bFound;
    g_Selection = sphere;
}

bool MaxCam::GetPublishedSelection(Sphere& out)
{
    std::lock_guard<std::mutex> lock(g_SelectionLock);
    out = g_Selection;
    return g_bSelectionFound;
}

void MaxCam::Activate()
{
    TAV::Terminal::AddTarget(this);
}

void MaxCam::Deactivate()
{
    TAV::Terminal::RemoveTarget(this);
}

void MaxCam::Update(float fSeconds)
{
    // Returning here leaves the wheel sum untouched, so steps already gathered move the camera on
    // a later frame.
    if (!m_pView || fSeconds == 0 || IsLocked() || !TAV::Terminal::IsWindowActive())
        return;
    CameraFrame& frame = *m_pView;
    Vec3f p = Position(frame);
    float k = 1;
    // Without a selection the orbit centre is the eye itself, so a turn with no wheel step looks
    // around on the spot.
    Vec3f centre = p;
    Sphere sphere;
    if (GetPublishedSelection(sphere) && sphere.m_fRadius > 0) {
        const float dx = p.x - sphere.m_vCentre.x, dy = p.y - sphere.m_vCentre.y;
        // Slows zoom and pan near the selection, by horizontal distance only. With a radius of 10
        // m, 5 m away gives 0.5 and 1 m away gives 0.2, the floor that keeps the camera from
        // getting stuck at the centre.
        k = std::clamp(std::sqrt(dx * dx + dy * dy) / sphere.m_fRadius, 0.2f, 1.0f);
        centre = sphere.m_vCentre;
    }
    const bool bLCtrl = IsKeyDown(kKeyLCtrl), bRCtrl = IsKeyDown(kKeyRCtrl), bLAlt = IsKeyDown(kKeyLAlt);
    const bool bAlt = IsKeyDown(kKeyAlt);

    // The exchange reads and clears in one step, so a wheel event arriving from the game thread
    // meanwhile is not lost.
    if (const int32_t nWheel = s_nWheelAccum.exchange(0)) {
        // The slow keys win when a fast key is held as well.
        const float s = bRCtrl || bLAlt ? g_fZoomSpeedSlow.m_fValue
                        : bLCtrl        ? g_fZoomSpeedFast.m_fValue
                                        : g_fZoomSpeed.m_fValue;
        // At speed 1 and k = 0.5, a sum of 240 moves the eye 1 m along the view direction.
        p = p + Row(frame, 2) * (s * float(nWheel) / 120.0f * k);
        frame.SetPosition(p);
    }

    float dx = 0, dy = 0;
    TAV::Terminal::TakeMouseDelta(dx, dy);
    if (dx == 0 && dy == 0) {
        // A jump waits for a frame without mouse movement, changes the position but not the
        // rotation, and is then cleared so that it happens once.
        if (m_vJumpTarget.x > -100) {
            frame.SetPosition(m_vJumpTarget);
            m_vJumpTarget.x = -1000;
        }
        return;
    }
    if (!TAV::Terminal::IsMiddleMouseButtonDown())
        return;
    if (bAlt) {
        Vec3f f = Row(frame, 2);
        const Vec3f z{0, 0, 1};
        if (dx != 0) {
            const float a = dx * 2;
            // View direction and eye offset turn by the same angle, which keeps the centre at the
            // same place in the view. The angle is in radians: dx = 0.5 turns by 1.
            f = RotateAbout(f, z, a);
            p = centre + RotateAbout(p - centre, z, a);
        }
        if (dy != 0) {
            const Vec3f right = Row(frame, 0);
            const float fLen = std::sqrt(right.Length2());
            // The right row can be zero, as SetPoseWithRoll stores it when the view runs along its
            // up vector; the pitch is then left out.
            if (fLen > 0) {
                const Vec3f axis = right * (1.0f / fLen);
                const float a = dy * 1.5f;
                // The factor 0.02 below limits the slope to the square root of 50, about 82
                // degrees from the horizontal.
                const Vec3f g = RotateAbout(f, axis, a);
                // Past straight down or up, or across the vertical, the turn is refused.
                if (SameSign(g.x, f.x) && SameSign(g.y, f.y) && g.z * g.z * 0.02f < g.x * g.x + g.y * g.y) {
                    // Both change or neither does; a refused pitch still keeps the turn about z
                    // made above.
                    f = g;
                    p = centre + RotateAbout(p - centre, axis, a);
                }
            }
        }
        LookAt(p, p + f * 10, z, frame);
        return;
    }
    // At speed 20 and k = 1, a delta of 0.01 shifts the eye by 0.2 m.
    const float v = (bLCtrl ? g_fPanSpeedFast.m_fValue : g_fPanSpeed.m_fValue) * k;
    p = p - Row(frame, 0) * (v * dx);
    p = p + Row(frame, 1) * (v * dy);
    frame.SetPosition(p);
}

// Returns 0 for input it has used and 1 to pass it on.
int MaxCam::OnMouse(const TAV::Terminal::MouseData& mouse)
{
    if (IsLocked())
        return 1;
    switch (mouse.m_nAction) {
    case 1: {
        // A missing variable, or one that is not an integer, gives a null pointer and the factor
        // -1. A wheel step of 120 then adds 120 and zooms forward; a value of 1 reverses that.
        auto* pInvert = dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.InvertMouseWheel"));
        s_nWheelAccum -= mouse.m_nWheel * (pInvert ? pInvert->m_nValue : -1);
        return 0;
    }
    case 8:
        TAV::Terminal::SetMouseRelative(true);
        return 0;
    case 9:
        TAV::Terminal::SetMouseRelative(false);
        return 0;
    default:
        return 1;
    }
}

int MaxCam::OnKey(const TAV::Terminal::KeyData& key)
{
    // Ctrl+Z is passed on, so only Z without Ctrl frames the selection.
    if (IsLocked() || key.m_nAction != 2 || key.m_nVKey != kKeyZ || IsKeyDown(kKeyCtrl))
        return 1;
    Sphere sphere;
    // Reads the live selection instead of the published one, so the jump fits what is selected at
    // the key press.
    if (!GetSelectionSphere(sphere))
        return 1;
    const Vec3f f = m_pView ? Row(*m_pView, 2) : Vec3f{0, 0, 1};
    // Backs off two radii against the current view direction: radius 3 at the origin, seen along
    // +x, puts the eye at (-6, 0, 0). Update carries out the move.
    m_vJumpTarget = sphere.m_vCentre - f * (sphere.m_fRadius * 2);
    return 0;
}

void MaxCam::GetPosLookAt(TAV::Point& pos, TAV::Point& lookAt) const
{
    pos = lookAt = TAV::Point(0, 0, INT_MAX);
    if (!m_pView)
        return;
    const Vec3f p = Position(*m_pView), l = p + Row(*m_pView, 2) * 5;
    pos = {Units(p.x), Units(p.y), Units(p.z)};
    lookAt = {Units(l.x), Units(l.y), Units(l.z)};
}

void MaxCam::SetCamera(const TAV::Point& pos, const TAV::Point& lookAt, bool bPrecise)
{
    if (!m_pView)
        return;
    // 250 plain units or 250000 precise ones both mean 2.5 m.
    const float s = bPrecise ? 0.00001f : 0.01f;
    auto M = [s](const TAV::Point& p) { return Vec3f{float(p.x) * s, float(p.y) * s, float(p.z) * s}; };
    LookAt(M(pos), M(lookAt), {0, 0, 1}, *m_pView);
}

void MaxCam::SetPoseWithRoll(const TAV::Point& pos, const TAV::Point& lookAt, float fRoll)
{
    if (!m_pView || !std::isfinite(fRoll))
        return;
    auto M = [](const TAV::Point& p) { return Vec3f{float(p.x) * 0.00001f, float(p.y) * 0.00001f, float(p.z) * 0.00001f}; };
    const Vec3f e = M(pos), d = M(lookAt) - e;
    const float fLen = std::sqrt(d.Length2());
    // Written as a negation so that NaN is refused along with two coinciding points.
    if (!(fLen > 0))
        return;
    const Vec3f f = d * (1.0f / fLen);
    // With roll 0 this is z cross f: looking along (1, 0, 0) gives right (0, 1, 0) and, below, up
    // (0, 0, 1).
    Vec3f right = Vec3f{0, std::sin(fRoll), std::cos(fRoll)}.Cross(f);
    const float fRight = std::sqrt(right.Length2());
    right = fRight > 0 ? right * (1.0f / fRight) : Vec3f{0, 0, 0};
    const Vec3f up = f.Cross(right);
    const float rows[9] = {right.x, right.y, right.z, up.x, up.y, up.z, f.x, f.y, f.z};
    std::copy(std::begin(rows), std::end(rows), m_pView->m_Rotation);
    m_pView->SetPosition(e);
}

}  // namespace GX
