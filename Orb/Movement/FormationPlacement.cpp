// Placing a group of units in a formation around a point: the straight-walk region around it, the candidate centres, orientations and mirrorings, and the script functions PlaceSample to PlaceSample4.
#include "Orb/Movement/FormationPlacement.h"

#include "Orb/Movement/CellFlood.h"
#include "Orb/Movement/CellGeometry.h"
#include "Orb/Movement/PathComponent.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"
#include "lua.h"

#include <algorithm>
#include <climits>

namespace ORB {

namespace {

// Chooses where each unit of a group should stand when the group forms up around a point.
// PlaceSampleBinding reads and checks the script arguments, then PlaceFormation floods one
// passable region around the point and tries combinations of orientation, variant and centre
// against it. Evaluate turns one combination into spots and an average walking distance, and the
// cheapest combination becomes the result. The region is built once and shared by all candidates,
// so the flood must finish before the first Evaluate.
const char g_szPathMissing[] = "pPath";
const char g_szRadius[] = "radius";
const char g_szFormPt[] = "*pptFormPt != ptInvalidPos";
const char g_szTooFewOffsets[] = "vPositions[0].size() >= olUnits.size()";

// The formation turned by the angle, truncating toward zero; bMirror first replaces y by -y.
std::vector<TAV::Point> TurnFormation(const std::vector<TAV::Point>& offsets, int32_t nAngle, bool bMirror)
{
    int32_t nSin = 0, nCos = 0;
    TAV::SinCos(nAngle, nSin, nCos);
    std::vector<TAV::Point> out;
    out.reserve(offsets.size());
    for (const TAV::Point& p : offsets) {
        // The sine and cosine are scaled by 4096. Offset (100, 0) at 5400 arc-minutes has sine
        // 4096 and cosine 0 and becomes (0, 100). Products are formed in 64 bits to avoid
        // overflow.
        const int64_t x = p.x, y = bMirror ? -int64_t(p.y) : p.y;
        out.push_back({int32_t((x * nCos - y * nSin) / 4096), int32_t((x * nSin + y * nCos) / 4096), p.z});
    }
    return out;
}

struct Candidate {
    std::vector<TAV::Point> m_spots;
    std::vector<uint32_t> m_dists;
    int64_t m_nScore = 0;
    int64_t m_nExact = 0;
};

// Each unit's snapped slot (or its own place when the slot left the region), its walking
// distance, the average of those and how many slots were taken as they are.
void Evaluate(const FormationRequest& request, const TAV::BitMask2D& region, const TAV::Point& centre,
              const std::vector<TAV::Point>& offsets, Candidate& out)
{
    // Must not be 0, since the sum is divided by it below; PlaceFormation returns early for an
    // empty group.
    const size_t n = request.m_units.size();
    out.m_spots.resize(n);
    out.m_dists.resize(n);
    out.m_nExact = 0;
    int64_t nSum = 0;
    for (size_t i = 0; i < n; ++i) {
        const TAV::Point slot = centre + offsets[i];
        const TAV::Point snapped = SnapToRegion(slot, request.m_formPt, region);
        GameObject* pUnit = request.m_units[i];
        // A unit without a position is treated as standing at the candidate centre.
        const TAV::Point here = pUnit->m_ptPos == TAV::ptInvalidPos ? centre : pUnit->GetVisualPos();
        const bool bInRegion = region.Get(snapped.x / kPassCellSize, snapped.y / kPassCellSize);
        // A unit whose snapped slot lies outside the region stays where it is and adds a distance
        // of 0 to the average.
        out.m_spots[i] = bInRegion ? snapped : here;
        out.m_dists[i] = TAV::Point::Dist2D(out.m_spots[i], here);
        nSum += out.m_dists[i];
        if (snapped.x == slot.x && snapped.y == slot.y)
            ++out.m_nExact;
    }
    out.m_nScore = nSum / int64_t(n);
}

int PlaceSampleBinding(lua_State* L, const char* szLabel, FormationTries eTries)
{
    FormationRequest request;
    int32_t nState = 0;
    // Every argument is needed: a missing one would leave the placement undefined.
    if (lua_gettop(L) < 6)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::False);
    // Each later read runs only while no reason is set, so the first failing argument is the one
    // reported.
    const char* szReason = LuaReadObjectArray(L, 1, request.m_units) ? nullptr : g_szLuaArgMismatch;
    if (!szReason)
        szReason = LuaGetEntityState(2, L, nState);
    if (!szReason)
        szReason = LuaGetPointArray(3, L, request.m_offsets);
    if (!szReason)
        szReason = LuaGetPointValue(4, L, request.m_size);
    if (!szReason)
        szReason = LuaGetPointValue(5, L, request.m_formPt);
    if (!szReason)
        szReason = LuaGetInt(6, L, request.m_nAngle);
    if (!szReason && request.m_formPt == TAV::ptInvalidPos)
        szReason = g_szFormPt;
    // PlaceFormation takes the first n offsets without a check of its own, so this must be tested
    // before the call.
    if (!szReason && request.m_offsets.size() < request.m_units.size())
        szReason = g_szTooFewOffsets;
    FormationPlacement placement;
    // An empty unit list is no error: it skips the placement and returns two empty arrays.
    if (!szReason && !request.m_units.empty())
        szReason = PlaceFormation(request, eTries, placement);
    if (szReason)
        return LuaFail(L, szLabel, szReason, LuaNeutral::False);
    LuaPushPointVector(L, placement.m_spots);
    return 1 + LuaPushIntVector(L, placement.m_relative);
}

}  // namespace

const char* PlaceFormation(const FormationRequest& request, FormationTries eTries, FormationPlacement& out)
{
    out = {};
    const size_t n = request.m_units.size();
    if (n == 0)
        return nullptr;
    // The first unit's class decides the passability for the whole group.
    const ComponentPath* pPath = GetPathRequest(request.m_units[0]);
    if (!pPath)
        return g_szPathMissing;
    const Terrain* pTerrain = nullptr;
    uint8_t uPassMask = 0;
    if (const char* szErr = FindClassPassability(int32_t(pPath->m_uFlags & nPathClassMask), pTerrain, uPassMask))
        return szErr;

    // The region's side follows the formation's size; one far beyond the map is refused.
    const int64_t nCells = int64_t(TAV::Point::Length2D(request.m_size)) / kPassCellSize + 1;
    const int64_t nLimit = 2 * int64_t(std::max(pTerrain->GetPMapWidth(), pTerrain->GetPMapHeight())) + 2;
    if (2 * nCells > nLimit)
        return g_szRadius;
    const TAV::Point& formPt = request.m_formPt;
    const int32_t fx = formPt.x / kPassCellSize, fy = formPt.y / kPassCellSize;
    StraightReach region(pTerrain, uPassMask, {int32_t(fx - nCells), int32_t(fy - nCells), TAV::nInvalidZ},
                         {int32_t(2 * nCells), int32_t(2 * nCells), TAV::nInvalidZ});
    CellFlood flood;
    flood.Seed(region, fx, fy);
    flood.Run(region);

    const std::vector<TAV::Point> offsets(request.m_offsets.begin(), request.m_offsets.begin() + ptrdiff_t(n));
    // The requested angle is applied here, after the mirroring, so the mirror axis belongs to the
    // formation and not to the map. The orientations below are turned on top of it.
    std::vector<std::vector<TAV::Point>> variants{TurnFormation(offsets, request.m_nAngle, false)};
    if (eTries == FormationTries::Mirrored || eTries == FormationTries::Everything)
        variants.push_back(TurnFormation(offsets, request.m_nAngle, true));
    if (eTries == FormationTries::Everything) {
        std::vector<TAV::Point> reversed = variants[0];
        for (TAV::Point& p : reversed)
            p = {-p.x, -p.y, p.z};
        variants.push_back(std::move(reversed));
    }
    std::vector<int32_t> orientations;
    switch (eTries) {
    case FormationTries::Reversed: orientations = {0, 10800}; break;
    case FormationTries::Quartered: orientations = {0, 5400, 10800, 16200}; break;
    case FormationTries::Mirrored: orientations = {0}; break;
    case FormationTries::Everything:
        // Twelve steps of 30 degrees.
        for (int32_t a = 0; a < 21600; a += 1800)
            orientations.push_back(a);
        break;
    }

    // The alternative centres lie along the requested direction, whatever orientation is tried.
    // With a depth of 400 and angle 0 they sit at y offsets 0, 100, 200, -100 and -200.
    const TAV::Point v = TAV::RotateXY({0, request.m_size.y, TAV::nInvalidZ}, request.m_nAngle);
    const TAV::Point centres[5] = {formPt, formPt + v / 4, formPt + v / 2, formPt - v / 4, formPt - v / 2};
    // Centres away from the formation point must earn their place: leaving the exact-slot term
    // aside, an average of 1000 at the point costs 80000, so a centre half a depth away wins only
    // with an average below 800.
    static constexpr int64_t kWeights[5] = {80, 90, 100, 90, 100};

    Candidate best, trial;
    int64_t nBestCost = INT64_MAX;
    std::vector<TAV::Point> turned(n);
    for (int32_t nOrientation : orientations) {
        int32_t nSin = 0, nCos = 0;
        TAV::SinCos(nOrientation, nSin, nCos);
        for (const std::vector<TAV::Point>& variant : variants) {
            for (size_t i = 0; i < n; ++i) {
                if (nOrientation == 0)
                    turned[i] = variant[i];
                else
                    TAV::RotateXYSinCos(turned[i], variant[i], nSin, nCos);
            }
            for (int c = 0; c < 5; ++c) {
                // Evaluate overwrites every field of trial, so what the swap below leaves in it
                // does not matter and its buffers are reused.
                Evaluate(request, region.GetMask(), centres[c], turned, trial);
                const int64_t nCost = kWeights[c] * trial.m_nScore + (trial.m_nExact * best.m_nScore) / 5;
                if (nCost < nBestCost) {
                    nBestCost = nCost;
                    std::swap(best, trial);
                }
            }
        }
    }

    out.m_spots = std::move(best.m_spots);
    // 1000 stands when the average is 0, which also avoids dividing by it. Otherwise a unit
    // walking 750 against an average of 500 gets 1500.
    out.m_relative.resize(n, 1000);
    if (best.m_nScore > 0)
        for (size_t i = 0; i < n; ++i)
            out.m_relative[i] = int32_t(int64_t(best.m_dists[i]) * 1000 / best.m_nScore);
    return nullptr;
}

int l_PlaceSample(lua_State* L, const char* szLabel)
{
    return PlaceSampleBinding(L, szLabel, FormationTries::Reversed);
}

int l_PlaceSample2(lua_State* L, const char* szLabel)
{
    return PlaceSampleBinding(L, szLabel, FormationTries::Quartered);
}

int l_PlaceSample3(lua_State* L, const char* szLabel)
{
    return PlaceSampleBinding(L, szLabel, FormationTries::Mirrored);
}

// The costliest of the four: 12 orientations, 3 variants and 5 centres make 180 evaluations,
// against 10 for PlaceSample.
int l_PlaceSample4(lua_State* L, const char* szLabel)
{
    return PlaceSampleBinding(L, szLabel, FormationTries::Everything);
}

}  // namespace ORB
