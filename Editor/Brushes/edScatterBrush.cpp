// The scatter placement brush's stroke steps, grid placement, hide and remove maps and end-of-stroke operations, and the placement table.
#include "Editor/Brushes/edScatterBrush.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Editor/Core/edEditOp.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Core/edObjectOps.h"
#include "Editor/Brushes/edPlaceBrush.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Editor/Brushes/edStrokeMask.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Gx/Grass/gxGrassPack.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crRandom.h"
#include "Tav/Core/crTime.h"
#include "Orb/Script/luaArgs.h"
#include "lauxlib.h"
#include "lua.h"

namespace EDIT {

namespace {

// Scatters objects over a jittered grid under a moving brush, replacing the matching objects
// already there. Each stroke step marks the current segment in a mask, then Apply hides the
// matching objects through Visit and fills the marked grid points. Random choices come from this
// table and the stroke's seed, keyed by coordinates, so a point visited again gets the same
// values. m_Placed and m_Hidden collect handles over the stroke, and EndStroke turns them into one
// combined delete and place operation. BeginStroke must come first: it clears that state, fills
// the table and starts the deferral of realm changes that EndStroke ends.
std::array<uint32_t, 100> s_PlacementTable{};

// Kept beside the table because PlacementRandom also mixes the seed into the slot it picks.
int32_t s_nPlacementSeed = 0;

int32_t TickSinceStart() { return int32_t(TAV::GetTime(1000)); }
// Never null: SetStrokeSeedSource puts the default back when given null. A source that returns a
// fixed number makes the random choices repeatable.
StrokeSeedFn s_pfnSeed = &TickSinceStart;

// Taken off objects while a stroke places them and given back in EndStroke as far as their class
// sets them.
constexpr uint32_t kCollisionFlags = ORB::efWalkable | ORB::efBlockPass | ORB::efCollision;

// Serves both world positions (m_Placed) and mask cells (m_Hidden), so the two kinds of key must
// not be mixed in one map. The cast of y to 32 unsigned bits keeps a negative y from spilling into
// the half that holds x.
uint64_t PointKey(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

// Objects whose surfaces reach this far across are left out of the reported change.
constexpr uint32_t kMaxReportedDiagonal = 100000;

// The range with its ends in order.
void Ordered(int32_t& nMin, int32_t& nMax)
{
    if (nMax < nMin)
        std::swap(nMin, nMax);
}

}  // namespace

const std::array<uint32_t, 100>& PlacementTable() { return s_PlacementTable; }

// Each entry is derived from the one before, so the seed fixes the whole table: seed 0 gives 0, 1,
// 1812433255 and so on. The shift is signed on purpose of the cast: an entry with its top bit set
// is mixed with -2 or -1 instead of 2 or 3, and an unsigned shift would change the placements of a
// given seed.
void InitPlacementTable(int32_t nSeed)
{
    s_nPlacementSeed = nSeed;
    s_PlacementTable[0] = uint32_t(nSeed);
    for (uint32_t i = 1; i < 100; ++i) {
        const uint32_t uPrev = s_PlacementTable[i - 1];
        s_PlacementTable[i] = (uPrev ^ uint32_t(int32_t(uPrev) >> 30)) * 1812433253u + i;
    }
}

// Returns a value from nMin up to but not including nMax, or nMin when both are equal. It keeps no
// running state: a, b and the seed pick one of the 100 entries, so the order of calls does not
// matter. With seed 0, a = 2 and b = 3 the hash is 11 and the slot 352 % 100 = 52.
int32_t PlacementRandom(int32_t nMin, int32_t nMax, int32_t a, int32_t b)
{
    if (nMin == nMax)
        return nMin;
    Ordered(nMin, nMax);
    const uint32_t k = uint32_t(s_nPlacementSeed) << 10;
    const uint32_t h = (a % 2 == 0) ? (((k ^ uint32_t(a)) << 2) ^ uint32_t(b)) : (uint32_t(a) ^ ((k ^ uint32_t(b)) << 2));
    const uint32_t uIdx = (h << 5) % 100u;
    // The span is taken unsigned, so a wide range cannot overflow. For -50..50 and a table value
    // of 230 the result is -50 + 230 % 100 = -20.
    return int32_t(uint32_t(nMin) + s_PlacementTable[uIdx] % (uint32_t(nMax) - uint32_t(nMin)));
}

void SetStrokeSeedSource(StrokeSeedFn pfn) { s_pfnSeed = pfn ? pfn : &TickSinceStart; }
int32_t GetStrokeSeed() { return s_pfnSeed(); }

PlaceObjectsBrush::PlaceObjectsBrush() = default;

// Puts the ranges back to rotation 0 and scale 100 and switches the script mode off, so settings
// made by scripts last only until the next attach.
void PlaceObjectsBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_nRadius = m_nSpacing = 0;
    m_bEnrich = false;
    m_uStartType = 0;
    m_nRotationMin = m_nRotationMax = 0;
    m_nScaleMin = m_nScaleMax = 100;
    m_pTerrain = pTerrain;
    BorrowMask(pTerrain);
}

void PlaceObjectsBrush::Detach()
{
    ObjectMaskBrush::Detach();
    m_pTerrain = nullptr;
}

// Rounds to the nearest type cell, 300 units apart: x = 449 gives cell 1 and x = 450 cell 2.
// Positions outside the map take the closest border cell; without a type map the answer is 0.
uint8_t PlaceObjectsBrush::TypeNear(int32_t x, int32_t y) const
{
    if (!m_pTerrain || !m_pTerrain->m_pTypeMap || m_pTerrain->GetTMapWidth() <= 0 || m_pTerrain->GetTMapHeight() <= 0)
        return 0;
    const int32_t tx = std::clamp((x + 150) / 300, 0, m_pTerrain->GetTMapWidth() - 1);
    const int32_t ty = std::clamp((y + 150) / 300, 0, m_pTerrain->GetTMapHeight() - 1);
    return m_pTerrain->m_pTypeMap[size_t(ty) * size_t(m_pTerrain->GetTMapWidth()) + size_t(tx)];
}

void PlaceObjectsBrush::BeginStroke(const TAV::Point& pos)
{
    // A stroke never ends with the objects of the one before.
    m_Placed = {};
    m_Hidden = {};
    m_Removed.Clear();
    m_Hide.Clear();
    if (!m_pMask || !g_pEditor)
        return;
    // The whole mask is cleared only here; later steps clear just the box of their last segment.
    // The empty m_SegmentBox tells the first step that there is nothing to clear.
    std::fill(m_pMask, m_pMask + size_t(m_nMaskW) * size_t(m_nMaskH), 0.0f);
    m_SegmentBox = TAV::Box();
    m_Prev = m_Last = pos;
    const EditorState& state = g_pEditor->GetState();
    m_nRadius = state.m_nBrushSizeCopy;
    m_Classes.clear();
    ORB::ClassList parsed;
    ORB::ParseClassListNoErrors(state.m_sClassList.c_str(), parsed);
    // Descendants are included, so naming a base class both replaces and places objects of the
    // classes derived from it.
    ORB::GetClassesDescendants(parsed, m_Classes);
    m_nSeed = GetStrokeSeed();
    if (TAV::g_pRandom)
        TAV::g_pRandom->Seed(m_nSeed);
    // Has to come before StrokeStep below, which already places objects from the table.
    InitPlacementTable(m_nSeed);
    m_nSpacing = state.m_nObjectsDensity;
    m_uStartType = 0;
    if (m_pTerrain && m_pTerrain->m_pTypeMap) {
        const int32_t tx = pos.x / 300, ty = pos.y / 300;
        if (tx >= 0 && ty >= 0 && tx < m_pTerrain->GetTMapWidth() && ty < m_pTerrain->GetTMapHeight())
            m_uStartType = m_pTerrain->m_pTypeMap[size_t(ty) * size_t(m_pTerrain->GetTMapWidth()) + size_t(tx)];
    }
    m_StrokeBox = BrushSquare(pos);
    GX::Grass::PackUnpack(&m_StrokeBox, 1);
    // Stays on for the whole stroke; EndStroke reports the changed box once and ends the deferral.
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->m_bDeferChanges = true;
    // The press itself is a segment of zero length, so a click without a move already places
    // objects.
    StrokeStep(pos);
    MarkBrushOperationExecuted();
}

// INT32_MAX in x marks a missing position. A spacing of 0 also ends the step, since Apply divides
// by it.
void PlaceObjectsBrush::StrokeStep(const TAV::Point& pos)
{
    if (pos.x == INT32_MAX || m_Prev.x == INT32_MAX || m_nSpacing == 0 || !m_pMask)
        return;
    // Only the last segment's cells are marked (the stroke's start cleared the whole mask): they
    // lie inside that segment's box, so clearing its cells clears the mask.
    if (!m_SegmentBox.IsEmpty()) {
        const int32_t cx0 = std::max(m_SegmentBox.min.x / 100, 0), cx1 = std::min(m_SegmentBox.max.x / 100, m_nMaskW - 1);
        for (int32_t cy = std::max(m_SegmentBox.min.y / 100, 0); cy <= std::min(m_SegmentBox.max.y / 100, m_nMaskH - 1); ++cy)
            if (cx0 <= cx1)
                std::fill_n(m_pMask + size_t(cy) * size_t(m_nMaskW) + size_t(cx0), size_t(cx1 - cx0 + 1), 0.0f);
    }
    // Visit and Apply accept only cells that hold exactly 1.0f.
    StrokeMask(m_pMask, m_nMaskW, m_nMaskH, 100, m_Prev, pos, m_nRadius, m_nRadius, &MaskFull);
    // This box grows over the whole stroke and is clipped to the map, while m_SegmentBox covers
    // the current segment alone.
    m_StrokeBox.AddBox(BrushSquare(pos));
    if (m_pTerrain)
        m_StrokeBox.IntersectWith(TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ),
                                           TAV::Point(m_pTerrain->GetMapWidth(), m_pTerrain->GetMapHeight(), TAV::nInvalidZ)));
    GX::Grass::PackUnpack(&m_StrokeBox, 1);
    // Only the current segment's cells are marked: objects and grid points outside its box
    // cannot pass the mask test, so the pass looks at that box alone.
    m_SegmentBox = TAV::Box(TAV::Point(std::min(m_Prev.x, pos.x) - m_nRadius, std::min(m_Prev.y, pos.y) - m_nRadius, TAV::nInvalidZ),
                            TAV::Point(std::max(m_Prev.x, pos.x) + m_nRadius + 100, std::max(m_Prev.y, pos.y) + m_nRadius + 100, TAV::nInvalidZ));
    m_SegmentBox.IntersectWith(m_StrokeBox);
    Apply();
    m_Prev = m_Last;
    m_Last = pos;
}

// Looks the object up by its exact x and y, not by its handle, so an object moved since it was
// recorded is no longer found.
bool PlaceObjectsBrush::IsPlacedInStroke(ORB::GameObject* pObject) const
{
    return m_Placed.count(PointKey(pObject->m_ptPos.x, pObject->m_ptPos.y)) != 0;
}

// Called by EnumBox for the objects in the segment's box; it only collects, and Apply clears the
// visible flag afterwards. An object must stand on a marked cell, have the stroke's start type if
// Control is held, and match the class list or, in script mode, get the script's consent. The
// enumeration is never cut short.
ORB::EEnumerationStatus PlaceObjectsBrush::Visit(ORB::GameObject* pObject)
{
    const TAV::StrID cls = pObject->m_pClass ? pObject->m_pClass->m_Name : TAV::StrID();
    if (!m_bEnrich && !ORB::ClassManagerIsKindOfAny(cls, m_Classes))
        return ORB::esContinue;
    const TAV::Point& pt = pObject->m_ptPos;
    const int32_t cx = pt.x / 100, cy = pt.y / 100;
    if (cx < 0 || cy < 0 || cx >= m_nMaskW || cy >= m_nMaskH || m_pMask[size_t(cy) * size_t(m_nMaskW) + size_t(cx)] != 1.0f)
        return ORB::esContinue;
    // The terrain type only when Control or the scripts ask for it.
    const uint8_t uType = m_bControl || m_bEnrich ? TypeNear(pt.x, pt.y) : 0;
    if (m_bControl && uType != m_uStartType)
        return ORB::esContinue;
    if (m_bEnrich && !EnrichShouldDelete(pObject, uType))
        return ORB::esContinue;
    // One hidden object per mask cell: with objects at (120, 340) and (180, 390), both in cell (1,
    // 3), the second is left as it is.
    const uint64_t uCell = PointKey(cx, cy);
    if (m_Hidden.count(uCell))
        return ORB::esContinue;
    m_Hide.Append(pObject->m_handle);
    m_Hidden[uCell] = pObject->m_handle;
    bool bRemoved = false;
    for (ORB::GameObject* p : m_Removed)
        if (p == pObject) {
            bRemoved = true;
            break;
        }
    // Objects this stroke placed itself stay out of m_Removed, which feeds the undoable delete;
    // the loop above keeps an object from being listed twice.
    if (!bRemoved && !IsPlacedInStroke(pObject))
        m_Removed.Append(pObject->m_handle);
    return ORB::esContinue;
}

// Hiding runs before placing, because the grid pass looks in m_Hidden for objects it can bring
// back instead of creating new ones.
void PlaceObjectsBrush::Apply()
{
    ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    if (!pRealm || !pRealm->m_pMap || !m_pMask || m_nSpacing == 0)
        return;
    // Read at each step, so pressing or releasing a key in mid-stroke takes effect from the next
    // segment.
    m_bControl = IsPickingKeyHeld(kVKeyControl);
    m_bShift = IsPickingKeyHeld(kVKeyLShift) || IsPickingKeyHeld(kVKeyRShift);
    pRealm->m_pMap->EnumBox(m_SegmentBox, *this);
    for (ORB::GameObject* p : m_Hide)
        if (p)
            p->ClearEnumFlags(ORB::efVisible);
    m_Hide.Clear();

    const int32_t S = m_nSpacing, half = S / 2;
    const int32_t nMapW = m_pTerrain ? m_pTerrain->GetMapWidth() : m_nMaskW * 100;
    const int32_t nMapH = m_pTerrain ? m_pTerrain->GetMapHeight() : m_nMaskH * 100;
    int32_t nRotMin = m_nRotationMin, nRotMax = m_nRotationMax, nScaleMin = m_nScaleMin, nScaleMax = m_nScaleMax;
    Ordered(nRotMin, nRotMax);
    Ordered(nScaleMin, nScaleMax);
    const bool bControl = m_bControl;
    // The grid of the stroke box, limited to the points whose jitter can reach the segment's box.
    const int32_t nHalf = std::abs(half);
    // The extra cell on each side makes up for the division rounding toward zero. With spacing
    // 1000 and a segment starting at 5200 the first column is (5200 - 500) / 1000 - 1 = 3.
    const int32_t gxMin = std::max(m_StrokeBox.min.x / S, (m_SegmentBox.min.x - nHalf) / S - 1);
    const int32_t gxMax = std::min(m_StrokeBox.max.x / S, (m_SegmentBox.max.x + nHalf) / S + 1);
    const int32_t gyMin = std::max(m_StrokeBox.min.y / S, (m_SegmentBox.min.y - nHalf) / S - 1);
    const int32_t gyMax = std::min(m_StrokeBox.max.y / S, (m_SegmentBox.max.y + nHalf) / S + 1);
    for (int32_t gy = gyMin; gy <= gyMax; ++gy) {
        for (int32_t gx = gxMin; gx <= gxMax; ++gx) {
            // Column 3 at spacing 1000 lands between 2500 and 3499. The y offset uses the same
            // function with the indices swapped.
            const int32_t jx = half ? PlacementRandom(-half, half, gx, gy) : 0;
            const int32_t jy = half ? PlacementRandom(-half, half, gy, gx) : 0;
            const int32_t x = S * gx + jx, y = S * gy + jy;
            // Negative positions must go before the division by 100, which would round -50 to cell
            // 0.
            if (x < 0 || y < 0 || x >= nMapW || y >= nMapH)
                continue;
            const int32_t cx = x / 100, cy = y / 100;
            if (cx >= m_nMaskW || cy >= m_nMaskH || m_pMask[size_t(cy) * size_t(m_nMaskW) + size_t(cx)] != 1.0f)
                continue;
            // A point in the cell of a hidden object shows that object again and counts it as
            // placed. Erasing the entry is what saves it from being destroyed in EndStroke.
            auto itHidden = m_Hidden.find(PointKey(cx, cy));
            if (itHidden != m_Hidden.end()) {
                ORB::GameObject* pOld = ORB::ResolveHandle(itHidden->second);
                if (!pOld)
                    continue;
                pOld->SetEnumFlags(ORB::efVisible);
                if (!IsPlacedInStroke(pOld))
                    m_Placed[PointKey(pOld->m_ptPos.x, pOld->m_ptPos.y)] = pOld->m_handle;
                pOld->ClearHierarchyEnumFlags(kCollisionFlags);
                m_Hidden.erase(itHidden);
                continue;
            }
            const uint8_t uType = bControl || m_bEnrich ? TypeNear(x, y) : 0;
            if (bControl && uType != m_uStartType)
                continue;
            // Without classes there is nothing to index below, and a point already filled in this
            // stroke must not get a second object when segments overlap.
            if ((m_Classes.empty() && !m_bEnrich) || m_Placed.count(PointKey(x, y)))
                continue;
            ORB::GameObject* pObject = nullptr;
            if (m_bEnrich)
                pObject = EnrichPlace(x, y, uType);
            else
                pObject = ORB::GameObject::Create(
                    m_Classes[size_t(PlacementRandom(0, int32_t(m_Classes.size()), gx, gy))],
                    TAV::Point(x, y, TAV::nInvalidZ));
            if (!pObject)
                continue;
            // Collision stays off during the stroke and comes back in EndStroke.
            pObject->ClearHierarchyEnumFlags(kCollisionFlags);
            // An object made by the script keeps the angle, scale and colour the script gave it.
            // Otherwise these and the class are all drawn with the same gx and gy, so they come
            // from one table entry reduced to different ranges and are not independent of each
            // other.
            if (!m_bEnrich) {
                int32_t nAngle = nRotMin;
                if (nRotMin != nRotMax)
                    nAngle += PlacementRandom(0, nRotMax - nRotMin, gx, gy);
                // The range is in degrees and the angle in arc-minutes: 90 becomes 5400.
                pObject->SetAngle(nAngle * 60, pObject->GetTime(), 0);
                int32_t nScale = nScaleMin;
                if (nScaleMin != nScaleMax)
                    nScale += PlacementRandom(0, nScaleMax - nScaleMin, gx, gy);
                const int32_t nColorDev = pObject->m_pClass ? pObject->m_pClass->m_nColorDev : -1;
                const int32_t nDev = nColorDev == -1 ? 0 : nColorDev;
                // The spread is centred on 100: a deviation of 20 gives 90..109, while none or -1
                // gives exactly 100. The same value goes into all three channels, so only the
                // brightness varies.
                const uint32_t uGrey = uint32_t(PlacementRandom(100 - nDev / 2, 100 + nDev / 2, gx, gy)) & 0xFF;
                pObject->SetScale(nScale);
                pObject->SetColorModifier(0xFF000000u | (uGrey << 16) | (uGrey << 8) | uGrey, 0, 0);
            }
            // Holding Shift stands the object on the ground's normal even when its class does not
            // ask for it.
            TurnPlacedObject(pObject, m_pTerrain, pObject->m_ptPos, pObject->GetAngle(), PlacesOnNormal(pObject) || m_bShift);
            if (!IsPlacedInStroke(pObject))
                m_Placed[PointKey(x, y)] = pObject->m_handle;
        }
    }
}

// Finishes the surviving placed objects, destroys those still hidden and wraps both into one
// operation. Handles that no longer resolve are set to 0 and skipped.
void PlaceObjectsBrush::EndStroke(const TAV::Point&, TAV::RefPtr<IEditOp>& pOp)
{
    std::vector<ORB::GameObject*> callbacks;
    ORB::ObjList placed;
    TAV::Box dirty;
    for (auto& [key, h] : m_Placed) {
        ORB::GameObject* p = ORB::ResolveHandle(h);
        if (!p) {
            h = 0;
            continue;
        }
        // An object without a class record gets all three collision flags back.
        const uint32_t uDefaults = p->m_pClass ? p->m_pClass->m_uEnumFlags : kCollisionFlags;
        if (uDefaults & kCollisionFlags)
            p->SetHierarchyEnumFlags(uDefaults & kCollisionFlags);
        p->SetGameFlags(ORB::gofPermanent);
        if (p->m_gameFlags.Load() & ORB::gofEditorCallback)
            callbacks.push_back(p);
        placed.Append(p->m_handle);
        dirty.AddBox(PlacedSurfacesBox(p, kMaxReportedDiagonal));
    }
    TAV::RefPtr<IEditOp> pPlace;
    if (g_pEditor) {
        g_pEditor->GetLastPlaced().Clear();
        for (size_t i = 0; i < placed.size(); ++i)
            g_pEditor->GetLastPlaced().Append(placed[i]);
    }
    // Made while the objects in m_Removed still exist; the loop below destroys the hidden ones.
    TAV::RefPtr<IEditOp> pDelete = MakeDeleteObjectsOp(m_Removed);
    for (auto& [key, h] : m_Hidden) {
        if (ORB::GameObject* p = ORB::ResolveHandle(h)) {
            dirty.AddBox(PlacedSurfacesBox(p, kMaxReportedDiagonal));
            p->Destroy(true, ORB::g_pLuaState);
        }
        h = 0;
    }
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm()) {
        // The change is reported once for the whole stroke, before the deferral ends.
        pRealm->OnTerrainChanged(dirty, uint32_t(-1));
        pRealm->EndDeferredChanges(nullptr);
    }
    pPlace = MakePlaceObjectsOp(g_pEditor ? g_pEditor->GetLastPlaced() : placed);
    pOp = TAV::RefPtr<IEditOp>(new TupleEditOp(pDelete, pPlace));
    m_Hidden = {};
    m_Removed.Clear();
    // Sent last, when the operation is complete and the stroke's lists are reset.
    if (!callbacks.empty())
        SendEditorCallback("EditorCallbackPlace", callbacks);
}

// Lets the script choose and create the object for a point, passing the position, a number from 0
// to 99 fixed by that position and the terrain type's name. A failed call or a result that is not
// an object gives null, and Apply leaves the point empty.
ORB::GameObject* PlaceObjectsBrush::EnrichPlace(int32_t x, int32_t y, uint8_t uType)
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return nullptr;
    const int nTop = lua_gettop(L);
    ORB::LuaPrepareCall("editor", L, "EnrichTerrainPlaceObject");
    ORB::LuaPushPoint(L, TAV::Point(x, y, TAV::nInvalidZ));
    lua_pushinteger(L, PlacementRandom(0, 100, x, y));
    lua_pushstring(L, ORB::GetTerrainTypeDef(uType).name.c_str());
    ORB::GameObject* pObject = nullptr;
    if (ORB::LuaCall(3, L, "EnrichTerrainPlaceObject", 1) == 0 && ORB::LuaGetObject(-1, L, pObject) != nullptr)
        pObject = nullptr;
    // Restoring the saved top drops whatever the call left, on success and failure alike, so
    // repeated calls in one stroke cannot fill the Lua stack.
    lua_settop(L, nTop);
    return pObject;
}

// Asked once per object that passed the mask and type tests. Without a Lua state nothing is
// deleted.
bool PlaceObjectsBrush::EnrichShouldDelete(ORB::GameObject* pObject, uint8_t uType)
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return false;
    const int nTop = lua_gettop(L);
    ORB::LuaPrepareCall("editor", L, "EnrichTerrainShouldDeleteObject");
    lua_pushstring(L, pObject->m_pClass ? pObject->m_pClass->m_Name.c_str() : "");
    lua_pushstring(L, ORB::GetTerrainTypeDef(uType).name.c_str());
    bool bDelete = false;
    // A failed call, or an answer that is not a boolean, keeps the object.
    if (ORB::LuaCall(2, L, "EnrichTerrainShouldDeleteObject", 1) != 0 || !lua_isboolean(L, -1))
        bDelete = false;
    else
        bDelete = lua_toboolean(L, -1) != 0;
    lua_settop(L, nTop);
    return bDelete;
}

}  // namespace EDIT

namespace EDIT {

namespace {

// Null when there is no editor or when the slot holds a brush of another type.
PlaceObjectsBrush* ScatterBrushOfEditor()
{
    return g_pEditor ? dynamic_cast<PlaceObjectsBrush*>(g_pEditor->GetBrush(kSlotPlaceObjects)) : nullptr;
}

// The two range readers: nothing without an editor, nil without a scatter brush in its slot.
template <void (PlaceObjectsBrush::*Get)(int32_t&, int32_t&) const>
int l_GetRange(lua_State* L)
{
    if (!g_pEditor)
        return 0;
    PlaceObjectsBrush* pBrush = ScatterBrushOfEditor();
    if (!pBrush) {
        lua_pushnil(L);
        return 1;
    }
    int32_t nMin = 0, nMax = 0;
    (pBrush->*Get)(nMin, nMax);
    lua_pushinteger(L, nMin);
    lua_pushinteger(L, nMax);
    return 2;
}

// The setters report nothing: a value that is not read keeps the range's default.
template <void (PlaceObjectsBrush::*Set)(int32_t, int32_t), int32_t nDefault>
int l_SetRange(lua_State* L)
{
    int32_t nMin = nDefault, nMax = nDefault;
    // Both values start at the default, so a script that passes only a minimum gets the default as
    // its maximum; Apply puts the ends in order if that leaves them reversed.
    ORB::ReadLuaArgs<int, int>(L, nMin, nMax);
    if (PlaceObjectsBrush* pBrush = ScatterBrushOfEditor())
        (pBrush->*Set)(nMin, nMax);
    return 0;
}

const luaL_Reg kScatterLib[] = {
    {"GetRotationRange", &l_GetRange<&PlaceObjectsBrush::GetRotationRange>},
    {"GetScaleRange", &l_GetRange<&PlaceObjectsBrush::GetScaleRange>},
    {"SetRotationRange", &l_SetRange<&PlaceObjectsBrush::SetRotationRange, 0>},
    {"SetScaleRange", &l_SetRange<&PlaceObjectsBrush::SetScaleRange, 100>},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* GetScatterLib() { return kScatterLib; }

}  // namespace EDIT
