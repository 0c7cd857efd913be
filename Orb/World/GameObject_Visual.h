// Game objects seen over time: the clock, transitions, velocity, ground height, visual position and object space.
#pragma once

#include "Orb/World/GameObject_Core.h"

namespace ORB {

struct GameObjectVisual : GameObjectCore {
    // Transitions and visual state. Times are ms on the object's clock; angles arc-minutes; axes
    // of length 4096; opacity and colour bytes percent. Transition data exists while the
    // extension's previous position is valid (never on the shared default record).

    // The session's real time for gofRealTimeAnim objects, else its game time; 0 without one.
    int32_t GetTime() const;
    bool HasTransitionData() const { return m_pEx && m_pEx->m_ptPrevPos != TAV::ptInvalidPos; }
    int32_t GetOpacity(int32_t nTime) const;
    uint32_t GetColorModifier(int32_t nTime) const;
    // Opacity times the per-index percentage (index 0 or 1; -1 for none) through the non-root
    // attach ancestors; at most 100.
    int32_t GetVisualOpacity(int nIndex, int32_t nTime);
    int32_t GetInterpolatedAngle(int32_t nTime) const;
    TAV::Point GetInterpolatedAxis(int32_t nTime) const;
    // Remaining time of the attach root's transition; 0 when none runs.
    int32_t TimeToPosInterpolationEnd();
    int32_t TimeToAngleInterpolationEnd();
    int32_t TimeToAxisInterpolationEnd();
    // The latest end time of the running position, angle and axis transitions here and on the
    // non-root attach ancestors; 0 without transition data.
    int32_t GetTransitionsEnd();
    // Units per second of the running move (arc and easing included); zero without one, or after
    // its end unless bAfterEnd.
    TAV::Point GetVelocityVector(int32_t nTime, bool bAfterEnd);
    TAV::Point GetVelocity() { return GetVelocityVector(GetTime(), false); }
    // The height the object stands at at pt by its class and ground flags; INT_MAX without a
    // session or realm.
    int32_t ComputeGroundZ(const TAV::Point& pt) const;
    // m_zGround, else the set position z, else ComputeGroundZ at the position; stored.
    int32_t GetGroundZ();
    int32_t GetRadius();
    int32_t GetHeight();
    // The mirror flag here or, for a non-root attached object, on its parent (one level).
    bool IsMirrored();
    // The resolved scale while attached, else m_scale.
    int32_t GetAttachParentScale();

    // Visual position and object space.
    // The interpolated (or attach-resolved) position at nTime; clamped to the transition unless
    // bUnclamped. z is the ground height where the object stands on the ground.
    TAV::Point GetVisualPosAt(int32_t nTime, bool bUnclamped = false);
    TAV::Point GetVisualPos() { return GetVisualPosAt(GetTime()); }
    // The same in metres as floats; returns the remaining transition time (0 when none runs).
    int32_t GetVisualPosPrecise(int32_t nTime, float afOut[3]);
    TAV::Point LocalToWorld(const TAV::Point& ptLocal);
    TAV::Box LocalBoxToWorld(const TAV::Box& box);
    void GetBSphere(TAV::Point& centre, int32_t& nRadius);
    // The state's movement over a phase span, scaled by m_scale x nPercent / 100, mirrored with
    // the object; zero without an entity.
    TAV::Point GetStepVector(int nState, int32_t nPhase, int32_t nSpan, int32_t nPercent);
    TAV::Point MirrorLocal(const TAV::Point& pt);
    // border <= x < width - border and likewise y, on the current realm's terrain.
    static bool IsInsideMap(int32_t nBorder, const TAV::Point& pt);
};

}  // namespace ORB
