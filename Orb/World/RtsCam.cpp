// The strategy camera's ground height, bounds, pose normalisation, drawn eye, per-frame update, timed moves, zoom and rotation, activation and persisted record.
#include "Orb/World/RtsCam.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ITerrain.h"
#include "Orb/World/Realm.h"
#include "Orb/World/RtsCamInput.h"
#include "Orb/World/SaveGame.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crPoint.h"

#include <algorithm>
#include <cmath>

namespace GX {

// Steers a camera that looks at a ground point from an offset eye, counting in metres inside and
// mostly in hundredths of a metre at its interface. The state keeps the eye unzoomed; SetFrame
// scales its offset by the zoom and writes the result into the attached view. Update advances the
// timed moves, mends values that are not finite, and then either draws the locked pose or applies
// input, height, bounds and ground before drawing. The state is guarded by m_Lock, which nested
// calls take again, so it has to be recursive.
std::atomic<int32_t> RtsCam::s_nWheelAccum{0};

namespace {

using TAV::Point;
using TAV::Vec3f;

ORB::LuaInt g_nZoomClip("gx.CameraRTSZoomClip", nullptr, 0, false);
ORB::LuaInt g_nFollowWalkable("gx.CameraRTSFollowWalkable", nullptr, 0, false);
// The three border widths are whole metres: GetBorder hands them on unscaled to bounds kept in
// metres.
ORB::LuaInt g_nBorderInEditor("gx.CameraRTSBorderInEditor", nullptr, 10, false);
ORB::LuaInt g_nBorderAtMinZoom("gx.CameraRTSBorderAtMinZoom", nullptr, 75, false);
ORB::LuaInt g_nBorderAtMaxZoom("gx.CameraRTSBorderAtMaxZoom", nullptr, 115, false);

// Five samples around the drawn eye, metres: the eye keeps a metre above the highest.
constexpr float kClearanceSamples[5][2] = {{-4, 0}, {4, 0}, {0, 4}, {0, -4}, {0, 0}};
constexpr float kClearance = 1.0f;

// The realm's terrain while a session, a realm and a loaded terrain exist; null otherwise.
ORB::ITerrain* CameraTerrain()
{
    if (!ORB::g_pGameSession)
        return nullptr;
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    ORB::ITerrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
    // The empty terrain is an object of its own, not null; turning it into null here lets callers
    // get by with one null test.
    return pTerrain != ORB::GetEmptyTerrain() ? pTerrain : nullptr;
}

// Lower bound first: with lo above hi (limits a script set the wrong way round) hi wins, as a
// clamp that cannot fail.
float Clamp(float v, float fLo, float fHi)
{
    // Clamp(5, 8, 3) goes up to 8 and then down to 3. A NaN passes through both comparisons
    // unchanged, so callers must deal with it themselves.
    return std::min(std::max(v, fLo), fHi);
}

int32_t ToUnits(float f)
{
    // The added tenth of a unit keeps a product that lands just under a whole number from losing a
    // unit to truncation: 1.23 m gives 123 even if the product comes out as 122.99999.
    return TAV::TruncToIntSat(f * 100.0f + 0.1f);
}

Point ToUnits(const Vec3f& v)
{
    return {ToUnits(v.x), ToUnits(v.y), ToUnits(v.z)};
}

Vec3f ToMetres(const Point& p, float fScale)
{
    return {float(p.x) * fScale, float(p.y) * fScale, float(p.z) * fScale};
}

bool IsFinite(const Vec3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3f FramePosition(const CameraFrame& frame)
{
    return {frame.m_Translation[0], frame.m_Translation[1], frame.m_Translation[2]};
}

Vec3f FrameForward(const CameraFrame& frame)
{
    // The third rotation row is the viewing direction; PoseOfView adds it to the position to get a
    // point ahead of the camera.
    return {frame.m_Rotation[6], frame.m_Rotation[7], frame.m_Rotation[8]};
}

}  // namespace

RtsCam::RtsCam()
{
    m_State.m_fZoom = Clamp(1.0f, m_State.m_fMinZoom, m_State.m_fMaxZoom);
}

RtsCam::~RtsCam() = default;

// --- ground and bounds ---

bool RtsCam::GroundHeightAt(const Point& p, int32_t& nHeight) const
{
    // Each false return leaves nHeight untouched, which is why callers load a fallback first.
    if (!ORB::g_pGameSession)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // INT_MAX means that no height is locked. A locked height wins over terrain, walkable surfaces
    // and water, and needs no terrain at all.
    if (m_State.m_nLockedZ != INT_MAX) {
        nHeight = m_State.m_nLockedZ;
        return true;
    }
    ORB::ITerrain* pTerrain = CameraTerrain();
    if (!pTerrain)
        return false;
    const int32_t h = g_nFollowWalkable.m_nValue != 0
                          ? ORB::WalkableSurfaces::GetWalkableZ(p.x, p.y, 0, nullptr, true, -1)
                          : pTerrain->GetSurfaceHeight(p);
    // Over water the camera stands on its surface: a bed at 800 under water at 1000 gives 1000.
    nHeight = std::max(h, pTerrain->GetWaterHeight(p));
    return true;
}

// Callers may pass p.z itself as fHeight, since p is converted before the result is written.
// Without a ground height fHeight keeps its value.
bool RtsCam::GroundHeightAtF(const Vec3f& p, float& fHeight) const
{
    int32_t nHeight = 0;
    if (!GroundHeightAt(ToUnits(p), nHeight))
        return false;
    fHeight = float(nHeight) * 0.01f;
    return true;
}

float RtsCam::GetBorder() const
{
    if (ORB::GetEngineServices().Editor().IsActive())
        return float(g_nBorderInEditor.m_nValue);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const float fAtMin = float(g_nBorderAtMinZoom.m_nValue), fAtMax = float(g_nBorderAtMaxZoom.m_nValue);
    const RtsCamState& s = m_State;
    // Equal limits would divide by zero below, and reversed ones would turn the border's slope
    // round.
    if (s.m_fMaxZoom <= s.m_fMinZoom)
        return fAtMin;
    // With the default widths, a zoom halfway between its limits gives 75 + 0.5 * 40 = 95 metres.
    return fAtMin + (s.m_fZoom - s.m_fMinZoom) / (s.m_fMaxZoom - s.m_fMinZoom) * (fAtMax - fAtMin);
}

void RtsCam::ClampToBounds(Vec3f& p) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    float fWidth = 0, fHeight = 0;
    if (ORB::ITerrain* pTerrain = CameraTerrain()) {
        fWidth = float(pTerrain->GetMapWidth()) * 0.01f;
        fHeight = float(pTerrain->GetMapHeight()) * 0.01f;
    }
    const float* box = m_State.m_Box;
    float fLo[2] = {0, 0}, fHi[2] = {fWidth, fHeight};
    // The box keeps its lows at 0 and 1 and its highs at 3 and 4. It counts only when its x extent
    // is positive, and is then cut to the map.
    if (box[3] - box[0] > 0.00001f) {
        fLo[0] = std::max(box[0], 0.0f);
        fLo[1] = std::max(box[1], 0.0f);
        fHi[0] = std::min(fWidth, box[3]);
        fHi[1] = std::min(fHeight, box[4]);
    }
    const float b = GetBorder();
    float* axes[2] = {&p.x, &p.y};
    for (int i = 0; i < 2; ++i) {
        // A 400 m axis with a 75 m border allows 75 to 325. A 120 m axis has no room for two such
        // borders, so the point goes to its middle, 60.
        if (fHi[i] > 2.0f * b + fLo[i])
            *axes[i] = Clamp(*axes[i], fLo[i] + b, fHi[i] - b);
        else
            *axes[i] = (fLo[i] + fHi[i]) * 0.5f;
    }
}

// The eye takes the same shift as the look-at, so meeting the edge of the map changes neither the
// viewing angle nor the distance.
void RtsCam::ClampLookAt()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const Vec3f before = m_State.m_vLookAt;
    ClampToBounds(m_State.m_vLookAt);
    m_State.m_vEye.x += m_State.m_vLookAt.x - before.x;
    m_State.m_vEye.y += m_State.m_vLookAt.y - before.y;
}

// Only x and y are bounded; z comes back exactly as given.
Point RtsCam::ClampWorldPoint(const Point& p) const
{
    Vec3f v = ToMetres(p, 0.01f);
    ClampToBounds(v);
    return {ToUnits(v.x), ToUnits(v.y), p.z};
}

// Bounds apply to the look-at alone and the eye follows: a look-at pushed from 10 m to 75 m takes
// an eye at 4 m to 69 m.
void RtsCam::ClampPair(Point& eye, Point& lookAt) const
{
    const Vec3f l0 = ToMetres(lookAt, 0.01f);
    Vec3f l = l0;
    ClampToBounds(l);
    const Vec3f e = ToMetres(eye, 0.01f) + (l - l0);
    eye = ToUnits(e);
    lookAt = ToUnits(l);
}

// --- pose ---

void RtsCam::NormalizePose(Vec3f& lookAt, Vec3f& eye) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const RtsCamState& s = m_State;
    const Vec3f l0 = lookAt;
    ClampToBounds(lookAt);
    eye.x += lookAt.x - l0.x;
    eye.y += lookAt.y - l0.y;
    // The height difference is taken before either z changes, and limited here so that the ground
    // shift at the end can move both points without altering it.
    const float dz = Clamp(eye.z - lookAt.z, s.m_fMinHeight, s.m_fMaxHeight);
    const float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y;
    const float fLen = std::sqrt(dx * dx + dy * dy);
    // A zero direction leaves the eye straight above the look-at rather than dividing by 0.
    if (fLen != 0.0f) {
        // Keeps the direction and replaces the length: an offset of (3, 4) with a look-at distance
        // of 10 becomes (6, 8).
        eye.x = lookAt.x + dx / fLen * s.m_fLookAtDist;
        eye.y = lookAt.y + dy / fLen * s.m_fLookAtDist;
    } else {
        eye.x = lookAt.x;
        eye.y = lookAt.y;
    }
    eye.z = lookAt.z + dz;
    // Preloaded so that a missing ground height makes the shift below zero.
    float g = lookAt.z;
    GroundHeightAtF(lookAt, g);
    eye.z += g - lookAt.z;
    lookAt.z = g;
}

// Needs a non-null m_pView, which both callers check under the lock. The look-at starts one step
// ahead of the view and is put on the ground first, so NormalizePose measures the eye's height
// from the ground.
void RtsCam::PoseOfView(Vec3f& eyeOut, Vec3f& lookAtOut) const
{
    Vec3f eye = FramePosition(*m_pView);
    Vec3f lookAt = eye + FrameForward(*m_pView);
    GroundHeightAtF(lookAt, lookAt.z);
    NormalizePose(lookAt, eye);
    eyeOut = eye;
    lookAtOut = lookAt;
}

void RtsCam::PoseFromFrame()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_pView)
        PoseOfView(m_State.m_vEye, m_State.m_vLookAt);
}

Vec3f RtsCam::ZoomedEye() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const RtsCamState& s = m_State;
    Vec3f z = s.m_vLookAt + (s.m_vEye - s.m_vLookAt) * s.m_fZoom;
    if (g_nZoomClip.m_nValue != 0)
        z.z = std::max(std::min(z.z, s.m_vLookAt.z + s.m_fMaxHeight), s.m_vLookAt.z + s.m_fMinHeight);
    ORB::ITerrain* pTerrain = CameraTerrain();
    if (!pTerrain)
        return z;
    // The last valid coordinates, kept from going negative because std::clamp requires its low
    // bound not to exceed its high one.
    const int32_t nMaxX = std::max(pTerrain->GetMapWidth() - 1, 0), nMaxY = std::max(pTerrain->GetMapHeight() - 1, 0);
    // The fog over unexplored ground stands on the terrain: the eye keeps clear of it too.
    ORB::IWorldRenderer& renderer = ORB::GetEngineServices().WorldRenderer();
    float fHighest = -INFINITY;
    for (const auto& offset : kClearanceSamples) {
        const Point p(std::clamp(ToUnits(z.x + offset[0]), 0, nMaxX), std::clamp(ToUnits(z.y + offset[1]), 0, nMaxY));
        fHighest = std::max(fHighest, float(pTerrain->GetHeight(p)) * 0.01f + renderer.GetSurfaceOffset(p));
    }
    // Clearance only ever raises the eye, and it comes after the zoom clip, so it may lift the eye
    // above the maximum height.
    z.z = std::max(z.z, fHighest + kClearance);
    return z;
}

// Takes no lock itself for the look-at it reads; Update calls it with the lock held.
void RtsCam::SetFrame()
{
    if (m_pView)
        LookAt(ZoomedEye(), m_State.m_vLookAt, Vec3f{0, 0, 1}, *m_pView);
}

void RtsCam::MendPose()
{
    RtsCamState& s = m_State;
    // One bad limit replaces both, so a default is not paired with a stray value. The limits are
    // mended first because the zoom is fitted to them, and the zoom before the target that may
    // copy it.
    if (!std::isfinite(s.m_fMinZoom) || !std::isfinite(s.m_fMaxZoom)) {
        s.m_fMinZoom = RtsCamState().m_fMinZoom;
        s.m_fMaxZoom = RtsCamState().m_fMaxZoom;
    }
    if (!std::isfinite(s.m_fZoom))
        s.m_fZoom = Clamp(1.0f, s.m_fMinZoom, s.m_fMaxZoom);
    if (!std::isfinite(s.m_fZoomTarget))
        s.m_fZoomTarget = s.m_fZoom;
    if (!std::isfinite(s.m_fPendingHeight))
        s.m_fPendingHeight = 0;
    // A move toward a target that is not finite would spoil the pose again on the next frame, so
    // it is cancelled.
    if (!IsFinite(s.m_vTargetEye) || !IsFinite(s.m_vTargetLookAt))
        s.m_fMoveRemaining = 0;
    if (IsFinite(s.m_vEye) && IsFinite(s.m_vLookAt) && std::isfinite(s.m_fHeightOffset))
        return;
    // The map centre, looked at from the south at the lowest height.
    Vec3f lookAt{0, 0, 0};
    if (ORB::ITerrain* pTerrain = CameraTerrain())
        lookAt = {float(pTerrain->GetMapWidth()) * 0.005f, float(pTerrain->GetMapHeight()) * 0.005f, 0};
    GroundHeightAtF(lookAt, lookAt.z);
    const float fDist = std::isfinite(s.m_fLookAtDist) ? s.m_fLookAtDist : RtsCamState().m_fLookAtDist;
    Vec3f eye = lookAt + Vec3f{0, -fDist, s.m_fMinHeight};
    NormalizePose(lookAt, eye);
    s.m_vEye = eye;
    s.m_vLookAt = lookAt;
    s.m_fHeightOffset = eye.z - lookAt.z;
    s.m_fMoveRemaining = 0;
}

// --- update ---

void RtsCam::Update(float fSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (!m_pView)
        return;
    // A NaN x marks a view without a position yet; Activate and Unlock test for the same mark.
    if (std::isnan(m_pView->m_Translation[0]))
        m_pView->SetPosition(Vec3f{0, 0, 0});
    // The timed steps run before the mending, so a bad value coming out of an easing curve is
    // caught before it reaches the view.
    StepTransitions(fSeconds);
    MendPose();
    // A locked camera still follows timed moves, but input, bounds and ground following are
    // skipped.
    if (IsLocked()) {
        if (IsRotationMode())
            SetRelativeMouse(false);
        SetFrame();
        return;
    }
    // An inactive window keeps the last frame.
    if (!TAV::Terminal::IsWindowActive())
        return;

    RtsInputStep step;
    InputStep(fSeconds, step);
    RtsCamState& s = m_State;
    const bool bZooming = g_nRtsZoomingMode.m_nValue != 0;
    if (bZooming)
        s.m_fZoom = Clamp(s.m_fZoom, s.m_fMinZoom, s.m_fMaxZoom);

    // The share of the remaining height change made this frame: 0.1 s at an inertia of 5 gives
    // 0.5. The cap at 1 keeps a long frame from overshooting.
    const float k = std::min(fSeconds * s.m_fHeightInertia, 1.0f);
    // Limits the pending change to what the height range still allows: at offset 30 with a maximum
    // of 40, a pending 25 becomes 10. With k at 0.5, 5 is applied now and 5 stays pending.
    const float p = Clamp(s.m_fPendingHeight, s.m_fMinHeight - s.m_fHeightOffset, s.m_fMaxHeight - s.m_fHeightOffset);
    const float a = step.m_bAlt || step.m_bCtrl ? p : p * k;
    s.m_fPendingHeight = p - a;
    s.m_fHeightOffset += a;
    s.m_vEye.z += a;
    s.m_vLookAt.z += a;

    // Has to come before the ground is sampled, so that the height belongs to the final x and y.
    ClampLookAt();

    // The look-at follows the ground; the eye eases toward its height above it.
    float g = s.m_vLookAt.z;
    int32_t nGround = 0;
    if (GroundHeightAt(ToUnits(s.m_vLookAt), nGround))
        g = float(nGround) * 0.01f;
    const float fOffset = s.m_fHeightOffset;
    // Bounds how far the eye may stray from its wanted height before easing. With offset 30, an
    // eye 60 above the ground is brought to 50, and k at 0.5 then takes it to 40.
    const float c = Clamp(s.m_vEye.z - g, std::max(fOffset - 10.0f, 0.5f), fOffset + 20.0f);
    s.m_vEye.z = g + c + k * (fOffset - c);
    // Derived from the eye so that their difference stays exactly the height offset; the look-at
    // reaches the ground only as the easing finishes.
    s.m_vLookAt.z = s.m_vEye.z - fOffset;

    // Straight down has no image-up direction.
    if (s.m_vLookAt.x == s.m_vEye.x && s.m_vLookAt.y == s.m_vEye.y)
        s.m_vLookAt.y += 0.003f;
    SetFrame();

    Point p2;
    // The cursor's ground point is asked for only after SetFrame, so it belongs to the zoomed
    // view. Moving the pose by the difference brings the earlier point back under the cursor: 1200
    // before and 1000 now shifts x by 2 m.
    if (bZooming && g_nRtsRelativeZoomingMode.m_nValue != 0 && step.m_bZoomedIn && step.m_P1.x != INT_MAX &&
        CursorGroundPoint(p2)) {
        const Point p1 = ClampWorldPoint(step.m_P1);
        p2 = ClampWorldPoint(p2);
        const float dx = float(p1.x - p2.x) * 0.01f, dy = float(p1.y - p2.y) * 0.01f;
        s.m_vLookAt.x += dx;
        s.m_vLookAt.y += dy;
        s.m_vEye.x += dx;
        s.m_vEye.y += dy;
        SetFrame();
    }
}

// --- timed moves, zoom and rotation ---

void RtsCam::SetCameraTransition(const Point& eyePt, const Point& lookAtPt, float fSeconds, EaseFunc pfnEase,
                                 bool bPrecise)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    const float fScale = bPrecise ? 0.00001f : 0.01f;
    Vec3f lookAt = ToMetres(lookAtPt, fScale);
    Vec3f eye = ToMetres(eyePt, fScale);
    // A 2-D point stands on the ground: the look-at at its height there, the eye at the
    // camera's height above the look-at.
    if (lookAtPt.z == TAV::nInvalidZ) {
        lookAt.z = 0;
        GroundHeightAtF(lookAt, lookAt.z);
    }
    // Uses the look-at's height, so it must follow the step that settles it.
    if (eyePt.z == TAV::nInvalidZ)
        eye.z = lookAt.z + s.m_fHeightOffset;
    // A locked camera may be sent outside the map bounds; a free one has its target bounded, with
    // the eye shifted along.
    if (!IsLocked()) {
        const Vec3f l0 = lookAt;
        ClampToBounds(lookAt);
        eye = eye + (lookAt - l0);
    }
    s.m_vTargetEye = eye;
    s.m_vTargetLookAt = lookAt;
    s.m_fMoveElapsed = 0;
    s.m_fMoveRemaining = fSeconds;
    s.m_pfnMoveEasing = pfnEase;
    // A negative or NaN duration would leave a move that never runs: it moves at once too.
    if (!(fSeconds > 0)) {
        s.m_fMoveRemaining = 0;
        s.m_vEye = eye;
        s.m_vLookAt = lookAt;
        s.m_fHeightOffset = eye.z - lookAt.z;
    }
}

void RtsCam::StepTransitions(float fSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    if (s.m_fMoveRemaining > 0) {
        // The last step is cut to the time left, so the remaining time ends at exactly zero and
        // not below.
        const float fStep = std::min(fSeconds, s.m_fMoveRemaining);
        s.m_fMoveRemaining -= fStep;
        s.m_fMoveElapsed += fStep;
        const EaseFunc pfn = s.m_pfnMoveEasing ? s.m_pfnMoveEasing : g_EasingCurves[0].m_pfnEase;
        // Elapsed and remaining time change by opposite amounts, so their sum stays the move's
        // full duration.
        const float d = s.m_fMoveElapsed + s.m_fMoveRemaining;
        // Each frame restarts the curve from where the camera is.
        s.m_vEye = pfn(s.m_fMoveElapsed, s.m_vEye, s.m_vTargetEye - s.m_vEye, d);
        s.m_vLookAt = pfn(s.m_fMoveElapsed, s.m_vLookAt, s.m_vTargetLookAt - s.m_vLookAt, d);
    }
    // Recomputed on each call, with or without a move, so the offset always follows from the two
    // stored points.
    s.m_fHeightOffset = s.m_vEye.z - s.m_vLookAt.z;
    if (s.m_fZoomRemaining != 0) {
        const float fStep = std::min(fSeconds, s.m_fZoomRemaining);
        const EaseFunc pfn = GetZoomEasing();
        // The curves work on vectors, so the zoom travels in x and is recovered as the length.
        // Each step treats the time left as a whole new curve: a linear one from 1 to 2 with 1 s
        // left gives 1.25 after 0.25 s.
        const Vec3f z = pfn(fStep, Vec3f{s.m_fZoom, 0, 0}, Vec3f{s.m_fZoomTarget - s.m_fZoom, 0, 0}, s.m_fZoomRemaining);
        s.m_fZoom = std::sqrt(z.Length2());
        s.m_fZoomRemaining -= fStep;
    }
    if (s.m_fRotDuration > s.m_fRotElapsed) {
        s.m_fRotElapsed += std::min(fSeconds, s.m_fRotDuration - s.m_fRotElapsed);
        // Works out the total angle due by now and turns by what is still missing, so rounding
        // does not build up. A turn of 1 radian over 2 s is due 0.25 after 0.5 s and 0.5 after 1
        // s.
        const float f = s.m_fRotAngle * s.m_fRotElapsed / s.m_fRotDuration;
        RotateAboutLookAt(f - s.m_fRotApplied);
        s.m_fRotApplied = f;
    }
}

// Turns only x and y, clockwise for a positive angle with x to the right and y up: an offset of
// (1, 0) turned a quarter becomes (0, -1).
void RtsCam::RotateAboutLookAt(float fRadians)
{
    if (fRadians == 0 || !std::isfinite(fRadians))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Vec3f& eye = m_State.m_vEye;
    const Vec3f& lookAt = m_State.m_vLookAt;
    const float c = std::cos(fRadians), sn = std::sin(fRadians);
    const float dx = eye.x - lookAt.x, dy = eye.y - lookAt.y;
    eye.x = dx * c + dy * sn + lookAt.x;
    eye.y = dy * c - dx * sn + lookAt.y;
}

// A timed turn replaces the one in progress and keeps the part already made. A time that is zero,
// negative or NaN turns at once and leaves a running timed turn in place.
void RtsCam::Rotate(float fRadians, float fSeconds)
{
    if (!std::isfinite(fRadians))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    if (fSeconds > 0) {
        s.m_fRotDuration = fSeconds;
        s.m_fRotElapsed = 0;
        s.m_fRotAngle = fRadians;
        s.m_fRotApplied = 0;
    } else {
        RotateAboutLookAt(fRadians);
    }
}

// Works on a copy with the same formula as RotateAboutLookAt, so the camera does not move. A zero
// or non-finite angle gives the present pose.
void RtsCam::GetRotatedPose(float fRadians, Point& eye, Point& lookAt) const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Vec3f e = m_State.m_vEye;
    const Vec3f& l = m_State.m_vLookAt;
    if (fRadians != 0 && std::isfinite(fRadians)) {
        const float c = std::cos(fRadians), sn = std::sin(fRadians);
        const float dx = e.x - l.x, dy = e.y - l.y;
        e.x = dx * c + dy * sn + l.x;
        e.y = dy * c - dx * sn + l.y;
    }
    eye = ToUnits(e);
    lookAt = ToUnits(l);
}

void RtsCam::SetZoomTarget(float fZoom, float fSeconds)
{
    if (!std::isfinite(fZoom))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    s.m_fZoomTarget = Clamp(fZoom, s.m_fMinZoom, s.m_fMaxZoom);
    s.m_fZoomRemaining = fSeconds;
    // A negative or NaN time would never run down: it zooms at once too.
    if (!(fSeconds > 0)) {
        s.m_fZoomRemaining = 0;
        s.m_fZoom = s.m_fZoomTarget;
    }
}

// Ignores the call if either limit is not finite. Zoom and target are brought inside at once,
// without easing: a zoom of 1.5 under limits 0.5 to 1.2 becomes 1.2.
void RtsCam::SetZoomLimits(float fMin, float fMax)
{
    if (!std::isfinite(fMin) || !std::isfinite(fMax))
        return;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    s.m_fMinZoom = fMin;
    s.m_fMaxZoom = fMax;
    if (s.m_fZoomTarget < fMin)
        s.m_fZoomTarget = fMin;
    else if (s.m_fZoomTarget > fMax)
        s.m_fZoomTarget = fMax;
    s.m_fZoom = s.m_fZoom < fMin ? fMin : std::min(fMax, s.m_fZoom);
}

void RtsCam::SetZoomNow(float fZoom)
{
    SetZoomTarget(fZoom, 0);
}

// Aims a timed move at the normalised pose of the current view, so the camera eases from its
// stored pose to one that a free camera may hold. Without a view the earlier target stays, and the
// easing curve is the one set last.
void RtsCam::PrepareUnlocking(float fSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    if (m_pView)
        PoseOfView(s.m_vTargetEye, s.m_vTargetLookAt);
    s.m_fMoveElapsed = 0;
    s.m_fMoveRemaining = fSeconds;
}

// A pending height change does not count as movement here.
bool RtsCam::IsMoving() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const RtsCamState& s = m_State;
    return s.m_fMoveRemaining > 0 || s.m_fZoomRemaining > 0 || s.m_fRotDuration > s.m_fRotElapsed;
}

// The atomic exchange lets just the call that changes the flag reach the terminal, so repeated
// calls do nothing.
void RtsCam::SetRelativeMouse(bool bOn)
{
    if (m_bRotationMode.exchange(bOn, std::memory_order_acq_rel) != bOn)
        TAV::Terminal::SetMouseRelative(bOn);
}

RtsCamState RtsCam::GetState() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_State;
}

// --- activation ---

void RtsCam::Activate()
{
    // Attaching again without a detach activates again: the target is listed once.
    TAV::Terminal::RemoveTarget(this);
    TAV::Terminal::AddTarget(this);
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Relative mouse mode is left as it is: the flag alone starts afresh.
    m_bRotationMode.store(false, std::memory_order_release);
    // Without a usable view position the stored pose is kept as it is.
    if (m_pView && !std::isnan(m_pView->m_Translation[0])) {
        PoseFromFrame();
        m_State.m_fHeightOffset = m_State.m_vEye.z - m_State.m_vLookAt.z;
    }
}

void RtsCam::Deactivate()
{
    TAV::Terminal::RemoveTarget(this);
}

// Stops the timed work and brings the pose back within the limits, which moves made while locked
// may have left, before the base class releases the lock state.
void RtsCam::Unlock()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    RtsCamState& s = m_State;
    s.m_fMoveElapsed = 0;
    s.m_fMoveRemaining = 0;
    s.m_fZoomRemaining = 0;
    // The timed rotation ends where it stands; restarting its clock alone would first turn the
    // camera back by the part already applied.
    s.m_fRotElapsed = 0;
    s.m_fRotDuration = 0;
    if (m_pView && !std::isnan(m_pView->m_Translation[0]))
        NormalizePose(s.m_vLookAt, s.m_vEye);
    FrameController::Unlock();
}

// --- persistence ---

const char* RtsCam::Persist(TAV::IPersistStream* pStream)
{
    const bool bWriting = pStream->IsWriting() != 0;
    if (!bWriting && pStream->m_uVersion > ORB::kSaveGameVersion)
        return TAV::FormatError(TAV::g_szErrPersist, "strategy camera of version %u", unsigned(pStream->m_uVersion));
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // A read fills a copy, taken over only when the whole record was read.
    RtsCamState s = m_State;
    bool bLocked = IsLocked();
    bool bRotationMode = IsRotationMode();
    if (const char* szErr = pStream->Persist(bLocked))
        return szErr;
    // The order of this list and the ones below is the record's layout, shared by reading and
    // writing; entries may not be moved or dropped without a new version.
    float* floats1[] = {&s.m_vEye.x, &s.m_vEye.y, &s.m_vEye.z, &s.m_vLookAt.x, &s.m_vLookAt.y, &s.m_vLookAt.z,
                        &s.m_fLookAtDist, &s.m_fHeightOffset, &s.m_fMaxHeight, &s.m_fMinHeight, &s.m_fHeightInertia,
                        &s.m_fPendingHeight, &s.m_fMoveSpeedNormal, &s.m_fMoveSpeedFast, &s.m_fReserved,
                        &s.m_fRotateSpeed, &s.m_fLowRotationRadius, &s.m_fHighRotationRadius};
    for (float* pf : floats1)
        if (const char* szErr = pStream->Persist(*pf))
            return szErr;
    // Two places in the record that no state field uses; they are still persisted so that the
    // values after them line up.
    bool bUnused[2] = {false, false};
    bool* bools[] = {&s.m_bYawRestore, &bUnused[0], &bUnused[1], &bRotationMode};
    for (bool* pb : bools)
        if (const char* szErr = pStream->Persist(*pb))
            return szErr;
    if (const char* szErr = pStream->Persist(s.m_nUpDownSpeed))
        return szErr;
    float* floats2[] = {&s.m_vTargetEye.x, &s.m_vTargetEye.y, &s.m_vTargetEye.z, &s.m_vTargetLookAt.x,
                        &s.m_vTargetLookAt.y, &s.m_vTargetLookAt.z, &s.m_fMoveRemaining, &s.m_fMoveElapsed,
                        &s.m_fZoomRemaining, &s.m_fRotElapsed, &s.m_fPadAccelTime};
    for (float* pf : floats2)
        if (const char* szErr = pStream->Persist(*pf))
            return szErr;
    if (pStream->m_uVersion >= 11) {
        if (const char* szErr = pStream->Persist(s.m_fSteamAccelTime))
            return szErr;
    } else {
        // Older records lack this value, so it starts at zero instead of keeping what the camera
        // had before loading.
        s.m_fSteamAccelTime = 0;
    }
    float* floats3[] = {&s.m_fRotDuration, &s.m_fRotApplied, &s.m_fRotAngle, &s.m_fZoom, &s.m_fZoomTarget,
                        &s.m_fMinZoom, &s.m_fMaxZoom, &s.m_Box[0], &s.m_Box[1], &s.m_Box[2], &s.m_Box[3],
                        &s.m_Box[4], &s.m_Box[5]};
    for (float* pf : floats3)
        if (const char* szErr = pStream->Persist(*pf))
            return szErr;
    if (pStream->m_uVersion >= 7)
        if (const char* szErr = pStream->Persist(s.m_nLockedZ))
            return szErr;
    // The view is dropped along with the takeover, so Update does nothing until one is attached
    // again. The rotation flag is stored directly, without switching the terminal's mouse mode.
    if (!bWriting) {
        m_State = s;
        m_bRotationMode.store(bRotationMode, std::memory_order_release);
        m_bLocked.store(bLocked, std::memory_order_release);
        m_pView = nullptr;
    }
    return nullptr;
}

}  // namespace GX
