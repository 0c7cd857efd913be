// Entity queries (states, LODs, moments, spots, surfaces, steps, fades) and the entity script tables and functions.
#include "Orb/World/EntityQueries.h"

#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/EntityCache.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ORB {

// Answers questions about an entity's states, spots, surfaces, animation moments and movement, and
// passes some of that data to and from Lua. The queries look up a state, a LOD, a surface list or
// a spot record and give a neutral value when the lookup fails, so callers can pass unchecked
// indices. Bone poses and root movement come from one replaceable animation provider. The script
// part writes state and spot numbers into global Lua tables, and reads the AnimMoments table back
// into g_SoundMoments, keyed by entity and state name. It needs g_pLuaState to be set and does
// nothing with Lua otherwise.
extern TAV::LogCategory g_LogEntity;

// Thousandths of the box extent, as ComputeFadeDistances divides the product by 1000.
static LuaInt g_nAutoFadeDistanceScale("gx.AutoFadeDistanceScale", nullptr, 192, false);

// Filled by LoadScriptMoments. The key is entity name, then state name; moment number k sits at
// index k - 1.
std::map<std::pair<TAV::StrID, TAV::StrID>, std::vector<SoundMoment>> g_SoundMoments;

// ---- Animation provider ----

namespace {
class NoAnimProvider : public IEntityAnimProvider {
public:
    bool HasAnimation(Entity*, int) override { return false; }
    bool GetBoneMatrix(Entity*, int, TAV::StrID, int32_t, TAV::Matrix44&) override { return false; }
    TAV::Point GetRootDisplacement(Entity*, int, int32_t) override { return TAV::Point(0, 0, 0); }
};
NoAnimProvider s_NoAnim;
IEntityAnimProvider* s_pAnimProvider = &s_NoAnim;
}  // namespace

IEntityAnimProvider* GetEntityAnimProvider()
{
    return s_pAnimProvider;
}

void SetEntityAnimProvider(IEntityAnimProvider* pProvider)
{
    s_pAnimProvider = pProvider ? pProvider : &s_NoAnim;
}

// ---- Entity-level queries ----

bool Entity::IsStateInherited(int nState) const
{
    return GetInheritingParent(nState) != 0;
}

// Parent numbers start at 1 and 0 means the state is the entity's own, hence the p - 1. Null
// therefore says "not inherited" rather than reporting an error.
Entity* Entity::GetStateOwner(int nState) const
{
    int p = GetInheritingParent(nState);
    return p ? m_Parents[p - 1].m_pEntity : nullptr;
}

// Compares without regard to ASCII case and returns the first match, so of two masks with equal
// names the later one cannot be reached by name.
int Entity::FindAnimMask(const char* szName) const
{
    for (size_t i = 0; i < m_AnimMasks.size(); ++i)
        if (TAV::EqualNoCaseAscii(m_AnimMasks[i].m_Name.c_str(), szName))
            return int(i);
    return -1;
}

const Entity::AnimMask* Entity::GetAnimMask(int i) const
{
    return i >= 0 && size_t(i) < m_AnimMasks.size() ? &m_AnimMasks[size_t(i)] : nullptr;
}

void Entity::SetFadeDistances(uint32_t uIn, uint32_t uOut)
{
    m_uFadeIn = uIn;
    m_uFadeOut = uOut;
    ComputeFadeDistances();
}

// Derives both distances from the size of the first state's box, unless both are already set. If
// either one is 0 the other is overwritten too. With a box of 1000 on each side and a scale of
// 192, d is 3000 * 192 / 1000 = 576, giving a fade-in of 252 and a fade-out of 324.
void Entity::ComputeFadeDistances()
{
    if (m_States.empty() || (m_uFadeIn != 0 && m_uFadeOut != 0))
        return;
    const TAV::Box& b = m_States[0].m_Box;
    int64_t nExtent = int64_t(b.max.x) - b.min.x + int64_t(b.max.y) - b.min.y;
    // INT_MAX marks a box without a height; counting it would swamp the horizontal extent.
    if (b.min.z != INT_MAX && b.max.z != INT_MAX)
        nExtent += int64_t(b.max.z) - b.min.z;
    // The floor of 2 keeps the fade-out distance from rounding down to 0: 2 * 9 / 16 is 1.
    int64_t d = std::max<int64_t>(nExtent * int32_t(g_nAutoFadeDistanceScale) / 1000, 2);
    m_uFadeIn = uint32_t(d * 7 / 16);
    m_uFadeOut = uint32_t(d * 9 / 16);
}

// ---- State queries ----

uint32_t Entity::GetStateFlags(int nState)
{
    State* s = GetState(nState, true);
    return s ? s->m_uFlags : 0;
}

bool Entity::GetStateBBox(int nState, TAV::Point& min, TAV::Point& max)
{
    State* s = GetState(nState);
    min = s ? s->m_Box.min : TAV::Point(0, 0, 0);
    max = s ? s->m_Box.max : TAV::Point(0, 0, 0);
    return s != nullptr;
}

bool Entity::GetStateBSphere(int nState, TAV::Point& centre, int32_t& nRadius)
{
    State* s = GetState(nState);
    centre = s ? s->m_SphereCentre : TAV::Point(0, 0, 0);
    nRadius = s ? s->m_nSphereRadius : 0;
    return s != nullptr;
}

void Entity::GetStateSize(int nState, int32_t& nWidth, int32_t& nDepth)
{
    State* s = GetState(nState);
    nWidth = s ? s->m_nWidth : 0;
    nDepth = s ? s->m_nDepth : 0;
}

const char* Entity::GetAnimFile(int nState)
{
    State* s = GetState(nState);
    return s ? s->m_AnimFile.c_str() : "";
}

// The playing time at the state's speed: a duration of 1000 at speed 200 gives 500. A speed of
// zero or less gives 0, which also avoids the division.
int32_t Entity::GetAnimDuration(int nState)
{
    State* s = GetState(nState);
    return s && s->m_nSpeed > 0 ? int32_t(int64_t(s->m_nDuration) * 100 / s->m_nSpeed) : 0;
}

int32_t Entity::GetAnimSpeed(int nState)
{
    State* s = GetState(nState);
    return s ? s->m_nSpeed : 100;
}

void Entity::SetAnimSpeed(int nState, int32_t nPercent)
{
    // The speed is part of the description: scripts may ask to change it but the entity keeps it.
    (void)nState;
    (void)nPercent;
}

bool Entity::IsAnimLooping(int nState)
{
    State* s = GetState(nState);
    return s ? s->m_bLooping : false;
}

int32_t Entity::GetStepMode(int nState)
{
    State* s = GetState(nState);
    return s ? s->m_nStepMode : 0;
}

int32_t Entity::GetStepLength(int nState)
{
    State* s = GetState(nState);
    return s ? int32_t(int64_t(s->m_nStepLength) * s->m_nStepScale / 100) : -1;
}

int32_t Entity::GetStepScale(int nState)
{
    State* s = GetState(nState);
    return s ? s->m_nStepScale : 100;
}

// Stored as a percentage that GetStepLength and GetStepVector apply on reading; the step length
// and vector themselves stay unscaled.
void Entity::SetStepScale(int nState, int32_t nPercent)
{
    if (State* s = GetState(nState))
        s->m_nStepScale = nPercent;
}

// Returns the state's name, or "default" when that is empty. Null is kept for a missing state, so
// the two cases stay distinguishable.
const char* Entity::GetStateMaterial(int nState)
{
    State* s = GetState(nState);
    if (!s)
        return nullptr;
    return s->m_Name.IsEmpty() ? "default" : s->m_Name.c_str();
}

int Entity::GetLODCount(int nState)
{
    State* s = GetState(nState, true);
    return s ? int(s->m_LODs.size()) : 0;
}

// The shared bounds check of the LOD getters. It accepts a null state, so they can pass on the
// result of GetState directly. The pointer leads into the state's own vector and is valid only
// while that vector is unchanged.
static const Entity::State::LOD* FindLod(Entity::State* s, int nLod)
{
    return s && nLod >= 0 && size_t(nLod) < s->m_LODs.size() ? &s->m_LODs[size_t(nLod)] : nullptr;
}

const char* Entity::GetStateMeshFile(int nState, int nLod)
{
    const State::LOD* l = FindLod(GetState(nState, true), nLod);
    return l ? l->m_MeshFile.c_str() : nullptr;
}

uint32_t Entity::GetLODIndex(int nState, int nLod)
{
    const State::LOD* l = FindLod(GetState(nState, true), nLod);
    return l ? l->m_uIndex : 0;
}

uint32_t Entity::GetLODDistance(int nState, int nLod)
{
    const State::LOD* l = FindLod(GetState(nState, true), nLod);
    return l ? l->m_uDistance : 0;
}

int Entity::GetStateNumMaterials(int nState, int nLod)
{
    const State::LOD* l = FindLod(GetState(nState, true), nLod);
    return l ? int(l->m_Materials.size()) : 0;
}

TAV::StrID Entity::GetLODMaterialId(int nState, int nLod, int nMaterial)
{
    const State::LOD* l = FindLod(GetState(nState, true), nLod);
    if (!l || nMaterial < 0 || size_t(nMaterial) >= l->m_Materials.size())
        return TAV::StrID();
    return l->m_Materials[size_t(nMaterial)].m_Id;
}

const char* Entity::GetLODMaterialFile(int nState, int nLod, int nMaterial)
{
    const State::LOD* l = FindLod(GetState(nState, true), nLod);
    if (!l || nMaterial < 0 || size_t(nMaterial) >= l->m_Materials.size())
        return "";
    return l->m_Materials[size_t(nMaterial)].m_File.c_str();
}

Entity::StateRenderData* Entity::GetStateRenderData(int nState)
{
    State* s = GetState(nState, true);
    return s ? s->m_pRenderData.get() : nullptr;
}

// Takes ownership of pData in both cases: the state keeps it, or it is deleted when there is no
// such state. Callers must not delete it afterwards, nor assume that it still exists. Replacing
// the data can also leave pointers from GetStateRenderData dangling.
void Entity::SetStateRenderData(int nState, StateRenderData* pData)
{
    State* s = GetState(nState, true);
    if (s)
        s->m_pRenderData.reset(pData);
    else
        delete pData;
}

int Entity::GetAnimMomentsTotal(int nState)
{
    State* s = GetState(nState);
    return s ? int(s->m_Moments.size()) : 0;
}

bool Entity::GetAnimMomentByIndex(int nState, int i, TAV::StrID& type, int32_t& nTime)
{
    State* s = GetState(nState);
    if (!s || i < 0 || size_t(i) >= s->m_Moments.size()) {
        type = TAV::StrID();
        nTime = -1;
        return false;
    }
    type = s->m_Moments[size_t(i)].m_Type;
    nTime = s->m_Moments[size_t(i)].m_nTime;
    return true;
}

// Compares the type exactly, so an empty type counts just the moments whose own type is empty. In
// GetAnimMoment an empty type matches all moments instead.
int Entity::GetAnimMomentsCount(int nState, TAV::StrID type)
{
    State* s = GetState(nState);
    if (!s)
        return 0;
    int n = 0;
    for (const State::Moment& m : s->m_Moments)
        n += m.m_Type == type ? 1 : 0;
    return n;
}

// Finds the n-th moment (from 0) of the given type after nTime, or before it when going backwards.
// The second value is the delay from nTime, not a position in the animation. With D = 1000,
// looping, moments at 200 and 700 and nTime = 500, n = 0 gives 200 (the moment at 700) and n = 1
// gives 700 (the one at 200 in the next loop). Failure gives an empty type and -1.
std::pair<TAV::StrID, int32_t> Entity::GetAnimMoment(int nState, int32_t nTime, bool bBackwards, int n,
                                                     TAV::StrID type)
{
    const std::pair<TAV::StrID, int32_t> none(TAV::StrID(), -1);
    State* s = GetState(nState);
    if (!s || s->m_Moments.empty() || s->m_nSpeed <= 0 || n < 0)
        return none;
    const int64_t D = int64_t(s->m_nDuration) * 100 / s->m_nSpeed;
    const int nCount = int(s->m_Moments.size());
    int r = n;
    // Chosen so that the delay is mt - nTime forwards and nTime - mt backwards in the first pass.
    // Adding D after a pass then moves on by one loop in either direction.
    int64_t offset = bBackwards ? int64_t(nTime) - D : -int64_t(nTime);
    for (;;) {
        for (int k = 0; k < nCount; ++k) {
            // Walks the list from its end when going backwards. The moments must be stored in
            // rising time order for the n-th hit to be the n-th nearest.
            const State::Moment& m = s->m_Moments[size_t(bBackwards ? nCount - 1 - k : k)];
            if (!type.IsEmpty() && m.m_Type != type)
                continue;
            // Moment times are stored at normal speed and brought to playing time here, the same
            // scale as D and nTime.
            int64_t mt = int64_t(m.m_nTime) * 100 / s->m_nSpeed;
            int64_t delay = bBackwards ? offset - mt + D : mt + offset;
            if (delay < 0)
                continue;
            if (r == 0)
                return {m.m_Type, int32_t(delay)};
            --r;
        }
        // A zero-length loop would never move on.
        if (!s->m_bLooping || D <= 0)
            return none;
        offset += D;
        // Nothing has matched although a whole loop beyond nTime has been searched, so no moment
        // has this type. Without this exit a looping state would search for ever.
        if (r == n && offset > D)
            return none;
    }
}

TAV::StrID Entity::GetAnimMomentType(int nState, int32_t nTime, bool bBackwards, int n)
{
    return GetAnimMoment(nState, nTime, bBackwards, n, TAV::StrID()).first;
}

int32_t Entity::GetAnimMomentTime(int nState, int32_t nTime, bool bBackwards, int n, TAV::StrID type)
{
    return GetAnimMoment(nState, nTime, bBackwards, n, type).second;
}

// Gives the half-open range of spot indices for one spot type. A missing state or a type with an
// empty range gives 0, 0, and a type the state does not know gives -1, -1; both loop zero times.
// Inherited states have their indices moved up by parent number times kParentSpotStride: a stored
// range of 3 to 5 under parent 2 becomes 3 + 2 * stride to 5 + 2 * stride.
void Entity::GetSpotRange(int nState, int32_t nSpotTypeId, int& nFirst, int& nEnd)
{
    nFirst = nEnd = 0;
    State* s = GetState(nState);
    if (!s)
        return;
    int nOffset = GetInheritingParent(nState) * kParentSpotStride;
    int64_t t = int64_t(nSpotTypeId) - kSpotTypeBase;
    if (!s->m_SpotRanges.empty()) {
        if (t < 0 || size_t(t) >= s->m_SpotRanges.size()) {
            nFirst = nEnd = -1;
            return;
        }
        const State::SpotRange& r = s->m_SpotRanges[size_t(t)];
        if (r.first == r.second)
            return;
        nFirst = r.first + nOffset;
        nEnd = r.second + nOffset;
        return;
    }
    // A state without a range table can still hold one spot, recorded as a type and an index; the
    // range then has length 1.
    if (s->m_nSingleSpotIndex >= 0 && s->m_nSingleSpotType == t) {
        nFirst = s->m_nSingleSpotIndex + nOffset;
        nEnd = nFirst + 1;
        return;
    }
    nFirst = nEnd = -1;
}

void Entity::GetAllSpotsRange(int nState, int& nFirst, int& nEnd)
{
    nFirst = nEnd = 0;
    State* s = GetState(nState);
    if (!s)
        return;
    int nOffset = GetInheritingParent(nState) * kParentSpotStride;
    nFirst = s->m_uFirstSpot + nOffset;
    nEnd = s->m_uEndSpot + nOffset;
}

// ---- Surface queries ----

static Entity::State::Surfaces* FindSurfaces(Entity* e, int nState)
{
    Entity::State* s = e->GetState(nState, true);
    return s ? s->m_pSurfaces.get() : nullptr;
}

// Null means a missing state, a state without surface data or a type out of range, while a type
// without surfaces gives an empty list. The list stays owned by the state.
const std::vector<Entity::Surface>* Entity::GetSurfaces(int nState, int nType)
{
    State::Surfaces* p = FindSurfaces(this, nState);
    return p && nType >= 0 && nType < kSurfaceListCount ? &p->m_Lists[nType] : nullptr;
}

int Entity::GetSurfacesCount(int nState, int nType)
{
    const std::vector<Surface>* p = GetSurfaces(nState, nType);
    return p ? int(p->size()) : 0;
}

void Entity::GetSurface(int nState, int nType, int i, Surface& out)
{
    const std::vector<Surface>* p = GetSurfaces(nState, nType);
    if (p && i >= 0 && size_t(i) < p->size()) {
        out.m_uType = (*p)[size_t(i)].m_uType;
        std::copy(std::begin((*p)[size_t(i)].m_Corners), std::end((*p)[size_t(i)].m_Corners), out.m_Corners);
        return;
    }
    // A failed lookup still fills the output, with type 0 and corners at the origin that have no
    // height.
    out.m_uType = 0;
    for (TAV::Point& c : out.m_Corners)
        c = TAV::Point(0, 0, INT_MAX);
}

uint32_t Entity::GetSurfacesHash(int nState, int nType)
{
    State::Surfaces* p = FindSurfaces(this, nState);
    return p && nType >= 0 && nType < kSurfaceListCount ? p->m_uHashes[nType] : 0;
}

int32_t Entity::GetSurfacesRadius(int nState)
{
    State::Surfaces* p = FindSurfaces(this, nState);
    return p ? p->m_nRadius : 0;
}

const std::vector<Entity::State::CollisionSphere>* Entity::GetCollisionSpheres(int nState)
{
    State::Surfaces* p = FindSurfaces(this, nState);
    return p ? &p->m_Spheres : nullptr;
}

const std::vector<Entity::State::CollisionBox>* Entity::GetCollisionBoxes(int nState)
{
    State::Surfaces* p = FindSurfaces(this, nState);
    return p ? &p->m_Boxes : nullptr;
}

// Returns the requested types that the state has and joins their corners into one box. With types
// 1 and 2 present (mask 6) and uMask = 3 the result is 2, and just list 1 is scanned. The box
// stays the empty one when no corner is found.
uint32_t Entity::GetSurfacesBBox(int nState, uint32_t uMask, TAV::Box& box)
{
    box = EmptySurfaceBox();
    State::Surfaces* p = FindSurfaces(this, nState);
    if (!p)
        return 0;
    // A full mask takes the stored box and type mask and skips the scan, so those two must be kept
    // in step with the lists.
    if (uMask == 0xFFFFFFFFu) {
        box = p->m_Box;
        return p->m_uTypeMask;
    }
    uint32_t m = p->m_uTypeMask & uMask;
    bool bFirst = true;
    for (int t = 0; t < kSurfaceListCount; ++t) {
        if (!(m & (1u << t)))
            continue;
        for (const Surface& s : p->m_Lists[t])
            for (const TAV::Point& c : s.m_Corners) {
                // The first corner replaces the empty box rather than being merged with it, so the
                // empty box's values do not leak into the result.
                if (bFirst) {
                    box = TAV::Box(c, c);
                    bFirst = false;
                    continue;
                }
                box.min = TAV::Point::Min(box.min, c);
                box.max = TAV::Point::Max(box.max, c);
            }
    }
    return m;
}

// Gives the axis-aligned rectangle around the surfaces, grown by nMargin, as four points at z = 0.
// Corners spanning 0 to 100 in x and 0 to 50 in y with a margin of 10 give (-10,-10), (-10,60),
// (110,60), (110,-10). The output is empty when there are no surfaces.
void Entity::GetSurfacesConvexBounds(int nState, int nType, int32_t nMargin, std::vector<TAV::Point>& out)
{
    out.clear();
    const std::vector<Surface>* p = GetSurfaces(nState, nType);
    // An empty list must stop here: the INT_MAX and INT_MIN starting limits would remain and
    // overflow once the margin is applied.
    if (!p || p->empty())
        return;
    int32_t x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const Surface& s : *p)
        for (const TAV::Point& c : s.m_Corners) {
            x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
            x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
        }
    x0 -= nMargin, y0 -= nMargin, x1 += nMargin, y1 += nMargin;
    out = {TAV::Point(x0, y0, 0), TAV::Point(x0, y1, 0), TAV::Point(x1, y1, 0), TAV::Point(x1, y0, 0)};
}

// Writes three points per rectangle: the two ends of its diagonal, then one more corner. The
// surfaces are triangles, and a rectangle's two halves share their longest edge. For (0,0),
// (100,0), (100,50) that edge runs from (100,50) to (0,0); the other half (0,0), (100,50), (0,50)
// has it the other way round and is dropped. A triangle without such a partner is still written.
void Entity::GetSurfacesAsBoxes(int nState, int nType, std::vector<TAV::Point>& out)
{
    out.clear();
    const std::vector<Surface>* p = GetSurfaces(nState, nType);
    if (!p)
        return;
    for (const Surface& s : *p) {
        bool b2D = false;
        for (const TAV::Point& c : s.m_Corners)
            b2D = b2D || c.z == INT_MAX;
        int nBest = 0;
        uint64_t uBest = 0;
        for (int i = 0; i < 3; ++i) {
            TAV::Point d = s.m_Corners[(i + 1) % 3] - s.m_Corners[i];
            // One corner without a height makes the whole triangle flat, and its edges are then
            // compared by their 2D length.
            if (b2D)
                d.z = INT_MAX;
            uint64_t u = b2D ? TAV::Point::Length2D2(d) : TAV::Point::Length2(d);
            if (i == 0 || u > uBest) {
                uBest = u;
                nBest = i;
            }
        }
        const TAV::Point& a = s.m_Corners[nBest];
        const TAV::Point& b = s.m_Corners[(nBest + 1) % 3];
        const TAV::Point& c = s.m_Corners[(nBest + 2) % 3];
        bool bOtherHalf = false;
        // Matches the edge in the opposite direction, so both halves must have the same winding to
        // be paired; otherwise both are written.
        for (size_t k = 0; k + 2 < out.size() && !bOtherHalf; k += 3)
            bOtherHalf = out[k] == b && out[k + 1] == a;
        if (bOtherHalf)
            continue;
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    }
}

// ---- Spot queries ----

TAV::StrID Entity::GetAttachName(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    return a ? a->GetName() : TAV::StrID();
}

// Spot records hold indices into shared tables (notes, bones, positions, axes, transforms). This
// getter and the similar ones below check the index against the table, and give a neutral value
// when the spot is missing or the index is out of range.
TAV::StrID Entity::GetAttachAnnotation(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    if (!a || a->NoteIndex() >= g_SpotNotes.m_Items.size())
        return TAV::StrID();
    return g_SpotNotes.m_Items[a->NoteIndex()];
}

TAV::StrID Entity::GetAttachBone(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    if (!a || a->BoneIndex() >= g_BoneNames.m_Items.size())
        return TAV::StrID();
    return g_BoneNames.m_Items[a->BoneIndex()];
}

TAV::Point Entity::GetAttachPos(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    if (!a || a->PositionIndex() >= g_SpotPositions.m_Items.size())
        return TAV::Point(0, 0, 0);
    return g_SpotPositions.m_Items[a->PositionIndex()];
}

TAV::Point Entity::GetAttachAxis(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    // The fallback is the z axis at length 4096, the scale that stands for 1 in TransformStep's
    // sines as well.
    if (!a || a->AxisIndex() >= g_SpotAxes.m_Items.size())
        return TAV::Point(0, 0, 4096);
    return g_SpotAxes.m_Items[a->AxisIndex()];
}

int32_t Entity::GetAttachAngle(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    return a ? int32_t(a->Angle()) : 0;
}

// The scale is a percentage, so a missing spot counts as unscaled rather than as size 0.
int32_t Entity::GetAttachScale(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    return a ? int32_t(a->Scale()) : 100;
}

TAV::Matrix44 Entity::GetAttachTransform(int nSpot) const
{
    const Attach* a = GetAttachByIdx(nSpot);
    if (!a || a->TransformIndex() >= g_SpotTransforms.m_Items.size())
        return TAV::Matrix44::Identity();
    return g_SpotTransforms.m_Items[a->TransformIndex()];
}

int32_t Entity::GetAttachSpotType(int nSpot) const
{
    return GetSpotTypeByName(GetAttachName(nSpot));
}

// ---- Animated spots and steps ----

bool Entity::GetAnimatedAttachPos(int nState, int32_t nTime, const int* pSpots, int nCount, TAV::Point* pPositions,
                                  TAV::Point* pAxes, int32_t* pAngles)
{
    IEntityAnimProvider* pAnim = GetEntityAnimProvider();
    if (!GetState(nState, true) || !pAnim->HasAnimation(this, nState))
        return false;
    for (int i = 0; i < nCount; ++i) {
        TAV::Matrix44 m = GetAttachTransform(pSpots[i]);
        TAV::StrID bone = GetAttachBone(pSpots[i]);
        TAV::Matrix44 pose;
        // A spot without a bone, or with a bone the provider has no pose for, keeps its fixed
        // transform.
        if (!bone.IsEmpty() && pAnim->GetBoneMatrix(this, nState, bone, nTime, pose))
            TAV::Matrix44::Multiply(m, pose, m);
        if (pPositions)
            pPositions[i] = TAV::Point(int32_t(m(3, 0) * 100.0f + 0.1f), int32_t(m(3, 1) * 100.0f + 0.1f),
                                       int32_t(m(3, 2) * 100.0f + 0.1f));
        if (pAxes || pAngles) {
            TAV::Quat q = TAV::NormalizeQuat(TAV::QuatFromMatrix(m));
            if (pAxes)
                pAxes[i] = TAV::Point(int32_t(q.v[TAV::Quat::X] * 100.0f + 0.1f),
                                      int32_t(q.v[TAV::Quat::Y] * 100.0f + 0.1f),
                                      int32_t(q.v[TAV::Quat::Z] * 100.0f + 0.1f));
            if (pAngles) {
                // Rounding can push w just past 1, where acos gives NaN and the conversion to an
                // integer is undefined.
                float w = std::clamp(q.v[TAV::Quat::W], -1.0f, 1.0f);
                // Converts radians to 1/60 degree, so a full turn is 21600: w = 0 is a half turn
                // and gives 10800.
                pAngles[i] = int32_t(2.0 * std::acos(double(w)) / (3.14159265358979 / 10800.0));
            }
        }
    }
    return true;
}

// y negated when mirrored, turned by the angle, scaled by k percent.
static TAV::Point TransformStep(TAV::Point v, int32_t nAngle, int64_t k, bool bMirror)
{
    if (bMirror)
        v.y = -v.y;
    int32_t nSin = 0, nCos = 4096;
    TAV::SinCos(nAngle, nSin, nCos);
    int64_t x = (int64_t(v.x) * nCos - int64_t(v.y) * nSin) / 4096;
    int64_t y = (int64_t(v.x) * nSin + int64_t(v.y) * nCos) / 4096;
    return TAV::Point(int32_t(x * k / 100), int32_t(y * k / 100), v.z == INT_MAX ? INT_MAX : int32_t(v.z * k / 100));
}

// Gives the movement between nStart and nStart + nElapsed, or the whole step when nElapsed is
// negative. A missing state or a zero duration gives (-1,-1,-1). With a duration of 1000 at speed
// 100, looping, a start of 800 and 500 elapsed, the end wraps to 300 with one cycle: 0.3 - 0.8 + 1
// = 0.5 of the step.
TAV::Point Entity::GetStepVector(int nState, int32_t nAngle, int32_t nStart, int32_t nElapsed, int32_t nScale,
                                 bool bMirror)
{
    State* s = GetState(nState);
    if (!s || s->m_nDuration == 0)
        return TAV::Point(-1, -1, -1);
    int64_t k = int64_t(s->m_nStepScale) * nScale / 100;
    if (nElapsed < 0)
        return TransformStep(s->m_StepVector, nAngle, k, bMirror);
    const int64_t D = s->m_nDuration;
    // Playing time is turned into animation time here, the reverse of what GetAnimDuration does.
    int64_t t0 = int64_t(s->m_nSpeed) * nStart / 100;
    int64_t t1 = t0 + int64_t(s->m_nSpeed) * nElapsed / 100;
    int64_t nCycles = 0;
    if (t1 > D) {
        if (s->m_bLooping) {
            nCycles = t1 / D;
            t1 %= D;
        } else {
            // An animation that does not loop holds its last position, so time past its end adds
            // no movement.
            t1 = D;
        }
    }
    auto value = [&](int64_t t) {
        TAV::Point v;
        // Mode 2 takes the movement from the animation's root, which need not be even; other modes
        // spread the step vector evenly over the duration.
        if (s->m_nStepMode == 2)
            v = GetEntityAnimProvider()->GetRootDisplacement(this, nState, int32_t(t));
        else
            v = TAV::Point(int32_t(s->m_StepVector.x * t / D), int32_t(s->m_StepVector.y * t / D),
                           s->m_StepVector.z == INT_MAX ? INT_MAX : int32_t(s->m_StepVector.z * t / D));
        return TransformStep(v, nAngle, k, bMirror);
    };
    TAV::Point a = value(t1), b = value(t0), full = value(D);
    // One position without a height makes the whole result heightless, because subtracting INT_MAX
    // would give a meaningless z.
    bool bZ = a.z != INT_MAX && b.z != INT_MAX && full.z != INT_MAX;
    return TAV::Point(int32_t(a.x - b.x + nCycles * full.x), int32_t(a.y - b.y + nCycles * full.y),
                      bZ ? int32_t(a.z - b.z + nCycles * full.z) : INT_MAX);
}

// ---- Script tables ----

// Pushes the global table szTable, creating and setting it when missing; false (nothing pushed)
// when the global holds something else.
static bool PushGlobalTable(lua_State* L, const char* szTable)
{
    lua_getglobal(L, szTable);
    if (lua_istable(L, -1))
        return true;
    if (!lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    // lua_setglobal pops the value it stores, so a second reference is pushed first and stays for
    // the caller, who must pop it.
    lua_pushvalue(L, -1);
    lua_setglobal(L, szTable);
    return true;
}

void BuildEntityStatesTable(const char* szTable)
{
    lua_State* L = g_pLuaState;
    if (!L || !PushGlobalTable(L, szTable))
        return;
    for (size_t i = 0; i < g_StateNames.size(); ++i) {
        lua_pushinteger(L, lua_Integer(i));
        lua_setfield(L, -2, g_StateNames[i].c_str());
    }
    lua_pop(L, 1);
}

void BuildEntitySpotsTable(const char* szTable)
{
    lua_State* L = g_pLuaState;
    // Runs before the Lua check, so g_nOriginSpotType is set even when there is no script state.
    for (const auto& entry : g_SpotTypes)
        if (TAV::EqualNoCaseAscii(entry.first.c_str(), "origin"))
            g_nOriginSpotType = entry.second + kSpotTypeBase;
    if (!L || !PushGlobalTable(L, szTable))
        return;
    for (const auto& entry : g_SpotTypes) {
        std::string name(entry.first.c_str(), std::min<size_t>(strlen(entry.first.c_str()), 300));
        // Scripts see the number with kSpotTypeBase added; GetSpotRange takes that form and
        // subtracts the base again.
        lua_pushinteger(L, lua_Integer(entry.second + kSpotTypeBase));
        lua_setfield(L, -2, name.c_str());
    }
    lua_pop(L, 1);
}

// Pushes AnimMoments[entity] (and [state] when given); false with nothing pushed when missing.
static bool PushMomentTable(lua_State* L, TAV::StrID entity, const TAV::StrID* pState)
{
    lua_getglobal(L, "AnimMoments");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, entity.c_str());
    // Drops the outer table from below the value, so one stack slot is in use whichever way the
    // function ends.
    lua_remove(L, -2);
    if (pState && lua_istable(L, -1)) {
        lua_getfield(L, -1, pState->c_str());
        lua_remove(L, -2);
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Reads one state's moments into a list indexed by number - 1. Gaps are kept: keys 1 and 3 give
// three entries, the middle one left at its defaults. When the table is missing the result is
// false and out is untouched; an empty table gives true and an empty list.
bool Entity::LoadAnimMoments(TAV::StrID entity, TAV::StrID state, std::vector<SoundMoment>& out)
{
    lua_State* L = g_pLuaState;
    if (!L || !PushMomentTable(L, entity, &state))
        return false;
    out.clear();
    int nSounds = 0;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        long k = 0;
        // The key's type is tested first because lua_tostring turns a number into a string in
        // place, which would confuse the following lua_next. Text that is not a number reads as 0
        // and is skipped.
        if (lua_type(L, -2) == LUA_TNUMBER)
            k = long(lua_tointeger(L, -2));
        else if (lua_type(L, -2) == LUA_TSTRING)
            k = strtol(lua_tostring(L, -2), nullptr, 10);
        // A huge index would only grow the list; the scripts number moments from 1.
        if (k > 0 && k <= 4096 && lua_istable(L, -1)) {
            if (out.size() < size_t(k))
                out.resize(size_t(k));
            SoundMoment& m = out[size_t(k - 1)];
            lua_getfield(L, -1, "time");
            if (lua_isnumber(L, -1))
                m.m_nTime = int32_t(lua_tointeger(L, -1));
            lua_pop(L, 1);
            lua_getfield(L, -1, "sound");
            if (lua_isstring(L, -1))
                m.m_Sound = TAV::StrID(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // Pops the value but leaves the key, which lua_next needs to go on.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    for (const SoundMoment& m : out)
        nSounds += m.m_Sound.IsEmpty() ? 0 : 1;
    // This is just a log message; the list is returned in full.
    if (nSounds > 12 && g_LogEntity.m_bEnabled)
        g_LogEntity.Printf("%s[%s]: too many moments, increase MAX_SOUND_MOMENTS", entity.c_str(), state.c_str());
    return true;
}

// Replaces the g_SoundMoments entry of a state when the scripts have moments for it. A state
// without any keeps the entry it had, so moments removed from the scripts are not cleared here.
void Entity::LoadScriptMoments(Entity* pEntity)
{
    if (!g_pLuaState)
        return;
    std::vector<int> states;
    pEntity->GetValidStates(states);
    // With an empty state map the entity's own states are also looked up by name, skipping those
    // already listed.
    if (pEntity->m_StateMap.empty())
        for (int k = 0; k < pEntity->m_nOwnStates; ++k) {
            int n = LookupStateIdx(pEntity->m_States[size_t(k)].m_Name);
            if (n >= 0 && std::find(states.begin(), states.end(), n) == states.end())
                states.push_back(n);
        }
    for (int n : states) {
        TAV::StrID state = Entity::GetStateName(n);
        std::vector<SoundMoment> list;
        if (LoadAnimMoments(pEntity->m_Name, state, list) && !list.empty())
            g_SoundMoments[{pEntity->m_Name, state}] = std::move(list);
    }
}

// Returns the state names in lua_next's order, which is unspecified; callers that need a fixed
// order must sort. Keys that are not strings are left out.
void ListAnimMomentStates(TAV::StrID entity, std::vector<std::string>& out)
{
    out.clear();
    lua_State* L = g_pLuaState;
    if (!L || !PushMomentTable(L, entity, nullptr))
        return;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING)
            out.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// ---- Script functions ----

static int l_PersistEntitiesToFile(lua_State* L, const char* szLabel)
{
    const char* szPath = nullptr;
    LuaArgs args = ReadLuaArgs<const char*>(L, szPath);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    // A true result means failure here. The error goes to the log alone: the script gets no return
    // value either way.
    if (SaveEntitiesToFile(szPath)) {
        const char* szText = TAV::GetThreadErrorText();
        g_LogEntity.Printf("PersistEntitiesToFile(%s): %s", szPath, szText ? szText : "failed");
    }
    return 0;
}

static const luaL_Reg s_EntityFunctions[] = {
    LuaHand<"PersistEntitiesToFile", l_PersistEntitiesToFile>,
    {nullptr, nullptr}};

void LuaRegisterEntityFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, s_EntityFunctions);
}

}  // namespace ORB
