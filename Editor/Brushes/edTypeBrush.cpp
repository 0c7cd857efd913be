// The terrain type brush: capsule strokes into tile weights, the per-tile type choice with steepness, pattern, transitions and the Ctrl and Alt rules, its undo operation and the type steps.
#include "Editor/Brushes/edTypeBrush.h"

#include <algorithm>
#include <cmath>

#include "Editor/Core/edBrushPattern.h"
#include "Editor/Core/edEditor.h"
#include "Editor/Brushes/edStrokeMask.h"
#include "Editor/Brushes/edTerrainBrush.h"
#include "Editor/Core/edTerrainOps.h"
#include "Orb/Terrain/TerrainLua.h"
#include "Orb/Terrain/TerrainTypes.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Terminal/tmInput.h"

namespace EDIT {

namespace {

// Paints terrain types into the tile type map while a stroke runs. BeginStroke checks the chosen
// types, copies the map for undo and clears the weights and the steepness cache. Each Step then
// adds a segment to the weights, grows the stroke box, lets Apply rewrite the tiles near that
// segment and reports the changed box to the realm and the terrain. EndStroke takes a last step
// and builds the undo operation from the copied and the current types. The functions at the end
// give scripts the neighbouring type numbers through the current brush.
TAV::LogCategory g_LogTypeBrush("EDIT_TypeBrush", 0xFFFFFFF);

constexpr int32_t kTile = 300;
constexpr int32_t kVKeyAlt = 0x12;

bool IsTypeKeyHeld(int32_t nKey)
{
    return (TAV::Terminal::GetKeyState(nKey) & 1) != 0;
}

}  // namespace

// The threshold is read once here, so a later change to it does not reach a brush that already
// exists.
TerrainTypeBrush::TerrainTypeBrush() : m_fVerticalThreshold(ORB::GetVerticalTextureZThreshold()) {}

void TerrainTypeBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    m_pTerrain = pTerrain;
    m_nHorizontalType = m_nVerticalType = m_nStartType = m_nSize = 0;
    if (g_pEditor)
        m_nHighestType = ORB::GetTerrainTypeCount() - 1;
    // Without a type map the saved types stay empty after Detach, and BeginStroke takes that as a
    // reason to refuse.
    if (!pTerrain || !pTerrain->m_pTypeMap)
        return;
    const size_t uTiles = size_t(std::max(pTerrain->GetTMapWidth(), 0)) * size_t(std::max(pTerrain->GetTMapHeight(), 0));
    // The saved types, weights and steepness marks all run parallel to the type map, one entry per
    // tile at y * width + x.
    m_SavedTypes.assign(pTerrain->m_pTypeMap, pTerrain->m_pTypeMap + uTiles);
    m_Weights.assign(uTiles, 0.0f);
    m_Steep.assign(uTiles, 0);
}

void TerrainTypeBrush::Detach()
{
    m_pTerrain = nullptr;
    m_SavedTypes = {};
    m_Weights = {};
    m_Steep = {};
}

void TerrainTypeBrush::BeginStroke(const TAV::Point& pos)
{
    // Refused until proven otherwise: whichever check returns early, Step, Apply and EndStroke
    // then see the flag, write nothing and leave the operation as it was passed in.
    m_bRefused = true;
    if (!m_pTerrain || m_SavedTypes.empty() || !g_pEditor)
        return;
    const EditorState& s = g_pEditor->GetState();
    // A type the table does not hold would be written into the map as a byte of another type.
    for (int32_t nType : {s.m_nHorizontalType, s.m_nVerticalType})
        if (nType < 0 || nType > m_nHighestType) {
            g_LogTypeBrush.Printf("terrain type %d is not in the type table (0..%d): stroke refused", nType,
                                  m_nHighestType);
            return;
        }
    m_bRefused = false;
    // The undo copy has to be taken before the Step below, which already writes to the map.
    std::copy_n(m_pTerrain->m_pTypeMap, m_SavedTypes.size(), m_SavedTypes.begin());
    std::fill(m_Weights.begin(), m_Weights.end(), 0.0f);
    // Heights may have been edited since the last stroke, so steepness is looked up afresh for
    // each one.
    std::fill(m_Steep.begin(), m_Steep.end(), uint8_t(0));
    m_Last = m_Prev = m_Start = pos;
    m_nSize = s.m_nBrushSize;
    // The primary types and the size are fixed for the whole stroke, while Apply reads the
    // secondary types and the pattern from the editor state each time.
    m_nHorizontalType = s.m_nHorizontalType;
    m_nVerticalType = s.m_nVerticalType;
    const int32_t tx = pos.x / kTile, ty = pos.y / kTile;
    const bool bInside = tx >= 0 && ty >= 0 && tx < m_pTerrain->GetTMapWidth() && ty < m_pTerrain->GetTMapHeight();
    // Read before the first Step paints over the tile, as Apply compares against this type while
    // Ctrl is down. A start outside the map gives type 0.
    m_nStartType = bInside ? m_pTerrain->m_pTypeMap[size_t(ty) * m_pTerrain->GetTMapWidth() + tx] : 0;
    m_StrokeBox = TAV::Box(TAV::Point(pos.x - m_nSize, pos.y - m_nSize), TAV::Point(pos.x + m_nSize, pos.y + m_nSize));
    m_ApplyBox = m_StrokeBox;
    // All stored positions are equal here, so this first step is a segment of no length and a
    // plain click already paints.
    Step(pos);
    MarkBrushOperationExecuted();
}

void TerrainTypeBrush::Step(const TAV::Point& pos)
{
    if (m_bRefused || !m_pTerrain || pos.x == TAV::nInvalidZ || m_Prev.x == TAV::nInvalidZ)
        return;
    const int32_t S = m_nSize;
    StrokeMask(m_Weights.data(), m_pTerrain->GetTMapWidth(), m_pTerrain->GetTMapHeight(), kTile, m_Prev, pos, S, S,
               &MaskFull);
    // This box only grows during a stroke. It bounds every tile Apply may write and is also the
    // area handed to the undo operation.
    m_StrokeBox.AddPoint(TAV::Point(pos.x - S, pos.y - S));
    m_StrokeBox.AddPoint(TAV::Point(pos.x + S, pos.y + S));
    if (m_bWholeBoxApply) {
        m_ApplyBox = m_StrokeBox;
    } else {
        // The margin of one tile takes in neighbours whose own weight is unchanged but which may
        // have stopped being border tiles. With a size of 600 the box reaches 900 units around
        // both segment ends.
        const int32_t g = S + kTile;
        m_ApplyBox = TAV::Box{};
        for (const TAV::Point& p : {m_Prev, pos}) {
            m_ApplyBox.AddPoint(TAV::Point(p.x - g, p.y - g));
            m_ApplyBox.AddPoint(TAV::Point(p.x + g, p.y + g));
        }
    }
    Apply();
    TAV::Box change;
    const int32_t g = S + kTile;
    for (const TAV::Point& p : {m_Prev, pos}) {
        change.AddPoint(TAV::Point(p.x - g, p.y - g));
        change.AddPoint(TAV::Point(p.x + g, p.y + g));
    }
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->OnTerrainChanged(change, kTypeChangeMask);
    m_pTerrain->InvalidateType(change);
    // m_Prev takes the old m_Last, so it trails by one more position: after p0, p1 and p2, the
    // step to p3 draws the segment from p1 to p3, overlapping the one before.
    m_Prev = m_Last;
    m_Last = pos;
}

bool TerrainTypeBrush::IsSteep(int32_t x, int32_t y) const
{
    // A normal's z is 1 / sqrt(1 + slope squared), above 0 on any ground: with a threshold of 0
    // or less (the default) nothing is steep.
    if (m_fVerticalThreshold <= 0.0f)
        return false;
    const TAV::Point c(x * kTile, y * kTile);
    // The samples are the tile's low corner and the centres of the four tiles meeting there. For
    // tile 2 along x the corner is at 600 and the centres at 450 and 750.
    const TAV::Point at[5] = {c, {c.x - 150, c.y - 150}, {c.x + 150, c.y - 150}, {c.x - 150, c.y + 150},
                              {c.x + 150, c.y + 150}};
    // One sample that is flat enough decides against steep. With a threshold of 0.8, level ground
    // (z = 1) is not steep and a 45 degree slope (z about 0.71) is; a z equal to the threshold
    // still counts as steep.
    for (const TAV::Point& p : at)
        if (std::fabs(m_pTerrain->GetNormal(p).z) > m_fVerticalThreshold)
            return false;
    return true;
}

bool TerrainTypeBrush::IsSteepCached(int32_t x, int32_t y)
{
    // The index is not checked, so x and y must lie inside the map; Apply's clamped ranges see to
    // that.
    uint8_t& uSteep = m_Steep[size_t(y) * m_pTerrain->GetTMapWidth() + x];
    if (uSteep == 0)
        uSteep = IsSteep(x, y) ? 2 : 1;
    return uSteep == 2;
}

void TerrainTypeBrush::Apply()
{
    if (m_bRefused || !m_pTerrain || m_Weights.empty() || !g_pEditor)
        return;
    const int32_t nW = m_pTerrain->GetTMapWidth(), nH = m_pTerrain->GetTMapHeight();
    // The stroke box's tiles: its first and last rows and columns count as borders.
    const int32_t x0 = std::max(m_StrokeBox.min.x / kTile, 0), y0 = std::max(m_StrokeBox.min.y / kTile, 0);
    const int32_t x1 = std::min(m_StrokeBox.max.x / kTile, nW - 1), y1 = std::min(m_StrokeBox.max.y / kTile, nH - 1);
    // The repaint area is cut to the stroke box, so no tile outside the undo area is written.
    const int32_t ax0 = std::max(m_ApplyBox.min.x / kTile, x0), ay0 = std::max(m_ApplyBox.min.y / kTile, y0);
    const int32_t ax1 = std::min(m_ApplyBox.max.x / kTile, x1), ay1 = std::min(m_ApplyBox.max.y / kTile, y1);
    const EditorState& s = g_pEditor->GetState();
    const bool bCtrl = IsTypeKeyHeld(kVKeyControl), bAlt = IsTypeKeyHeld(kVKeyAlt);
    const auto& patterns = g_pEditor->GetPatterns();
    // Pattern numbers start at 1. Number 0 wraps to the largest unsigned value and fails the size
    // test below, just like a number past the end.
    const uint32_t uPattern = uint32_t(s.m_nBrushPattern) - 1u;
    // A pattern number naming none paints the primary type everywhere.
    const BrushPattern* pPattern = uPattern < patterns.size() ? patterns[uPattern].get() : nullptr;
    uint8_t* pTypes = m_pTerrain->m_pTypeMap;
    uint8_t* pEffective = m_pTerrain->m_pEffectiveTypeMap;
    auto Weight = [&](int32_t x, int32_t y) { return m_Weights[size_t(y) * nW + x]; };
    for (int32_t y = ay0; y <= ay1; ++y)
        for (int32_t x = ax0; x <= ax1; ++x) {
            const size_t i = size_t(y) * nW + x;
            if (m_Weights[i] < 1.0f)
                continue;
            // The map is compared as it stands now, so a tile this stroke has already turned into
            // another type no longer matches and is left alone.
            if (bCtrl && pTypes[i] != m_nStartType)
                continue;
            int32_t nPrimary = m_nHorizontalType, nSecondary = s.m_nSecHorizontalType;
            if (IsSteepCached(x, y)) {
                nPrimary = m_nVerticalType;
                nSecondary = s.m_nSecVerticalType;
            }
            if (!bAlt) {
                int32_t nx = -1, ny = -1;
                // The first side with an unpainted neighbour wins, in the order lower x, lower y,
                // higher x, higher y; diagonals do not count. A tile open at both lower x and
                // lower y takes its transition from lower x. The map's own edge is no border,
                // having no tile beyond it.
                if (x >= 1 && (x == x0 || Weight(x - 1, y) == 0.0f))
                    nx = x - 1, ny = y;
                else if (y >= 1 && (y == y0 || Weight(x, y - 1) == 0.0f))
                    nx = x, ny = y - 1;
                else if (x < nW - 1 && (x == x1 || Weight(x + 1, y) == 0.0f))
                    nx = x + 1, ny = y;
                else if (y < nH - 1 && (y == y1 || Weight(x, y + 1) == 0.0f))
                    nx = x, ny = y + 1;
                int nTransition = -1;
                // The primary type stays as it is when there is no such neighbour or the lookup
                // reports no transition. The secondary type never takes part in this.
                if (nx >= 0 && ORB::GetTransitionTerrain(nPrimary, pTypes[size_t(ny) * nW + nx], nTransition))
                    nPrimary = nTransition;
            }
            // The pattern is anchored to the stroke's start, which does not move, so a tile
            // repainted by several segments gets the same sample each time.
            const int32_t nValue = pPattern ? pPattern->Sample(m_Start.x + x, m_Start.y + y) : 255;
            int32_t nType = -1;
            // Without a pattern the value is 255 and the primary is taken. A sample of 128 or less
            // selects the secondary, and a negative secondary leaves the tile unpainted.
            if (nValue > 128)
                nType = nPrimary;
            else if (nSecondary >= 0)
                nType = nSecondary;
            if (nType < 0)
                continue;
            pTypes[i] = uint8_t(nType);
            if (pEffective)
                pEffective[i] = uint8_t(nType);
        }
}

void TerrainTypeBrush::EndStroke(const TAV::Point& pos, TAV::RefPtr<IEditOp>& pOp)
{
    if (m_bRefused || !m_pTerrain)
        return;
    // The release position is painted before the operation is made, so that the operation's after
    // state includes it.
    Step(pos);
    pOp = MakeTypeEditOp(m_SavedTypes.data(), m_pTerrain->m_pTypeMap, m_StrokeBox, m_pTerrain->GetMapWidth(),
                         m_pTerrain->GetMapHeight());
}

int32_t TerrainTypeBrush::GetNextTerrainType(bool bVertical) const
{
    // The editor must exist here; the script forms below make sure of it by going through
    // CurrentTypeBrush.
    const EditorState& s = g_pEditor->GetState();
    const int32_t t = (bVertical ? s.m_nVerticalType : s.m_nHorizontalType) + 1;
    if (t > m_nHighestType || (bVertical && t < 0))
        return 0;
    return t;
}

int32_t TerrainTypeBrush::GetPrevTerrainType(bool bVertical) const
{
    const EditorState& s = g_pEditor->GetState();
    const int32_t t = (bVertical ? s.m_nVerticalType : s.m_nHorizontalType) - 1;
    // With a highest index of 5, stepping back from 0 gives 5 and from 3 gives 2.
    return t >= 0 ? t : m_nHighestType;
}

namespace {

const TerrainTypeBrush* CurrentTypeBrush()
{
    // The cast gives null for a brush of another class as well as for no brush, so callers need
    // just one test.
    return g_pEditor ? dynamic_cast<const TerrainTypeBrush*>(g_pEditor->GetCurrentBrush()) : nullptr;
}

}  // namespace

int32_t GetNextTerrainType(bool bVertical)
{
    const TerrainTypeBrush* pBrush = CurrentTypeBrush();
    return pBrush ? pBrush->GetNextTerrainType(bVertical) : 0;
}

int32_t GetPrevTerrainType(bool bVertical)
{
    const TerrainTypeBrush* pBrush = CurrentTypeBrush();
    return pBrush ? pBrush->GetPrevTerrainType(bVertical) : 0;
}

}  // namespace EDIT
