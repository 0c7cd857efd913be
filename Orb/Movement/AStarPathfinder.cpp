// The A* path finder: the visited-cell bitmap, the open list, the shortcuts before a search, the search itself, its acceptance of end points and its persistence.
#include "Orb/Movement/AStarPathfinder.h"

#include "Orb/Movement/Destlock.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ORB {

// Answers path requests by trying cheap direct results first and running a four-neighbour A* over
// the pass cells only when those fail. FindPath takes the lock, stores the request in members and
// calls Find, which prepares the visited bitmap and destination map that Search and AddNode read.
// Search takes the lowest key from the open list and records its parent code, while AddNode
// filters, keys and pushes neighbours and keeps the best cell so far. RebuildCellPath then walks
// the parent codes back, and the smoothed cells become points. Init must have bound terrain and
// configuration before a search can find anything.
std::atomic<int32_t> g_nSearchesRunning{0};

namespace {

const TAV::PersistRegistrar<AStarPathfinder> s_registrar;

// A key part or cost product as the 32-bit value the keys hold: products wrap, as the key
// arithmetic of the search is defined to.
int32_t Wrap(uint32_t u)
{
    return int32_t(u);
}
int32_t WrapMul(int32_t a, int32_t b, int32_t c)
{
    // The factors are multiplied as unsigned because signed overflow would be undefined behaviour,
    // while unsigned products wrap modulo 2^32.
    return Wrap(uint32_t(a) * uint32_t(b) * uint32_t(c));
}

// The ring's area in cells, the bound on ring entries a search may push.
int64_t RingArea(int32_t r)
{
    // Computes pi times r squared in cell units, with 314 / 100 for pi. A radius of 10 cells gives
    // 10 * 3140 / 100 = 314. The 64-bit product keeps r * 314 from overflowing before the
    // division.
    return TAV::MulDiv(r / kPassCellSize, int32_t((int64_t(r) * 314) / kPassCellSize), 100);
}

}  // namespace

// ---- Visited cells ----

void VisitedCells::Init(const Terrain* pTerrain)
{
    m_pTerrain = pTerrain;
    m_nWidth = pTerrain ? pTerrain->GetPMapWidth() : 0;
    m_nHeight = pTerrain ? pTerrain->GetPMapHeight() : 0;
    // Each word covers 32 rows of one column, so the row count is rounded up: a height of 33 needs
    // two rows of words.
    m_Words.assign(size_t(m_nWidth) * size_t((m_nHeight + 31) / 32), 0);
    // A low index above the high one means that nothing is touched; Clear relies on this to skip
    // the fill.
    m_uLow = SIZE_MAX;
    m_uHigh = 0;
}

void VisitedCells::Clear()
{
    if (m_uLow <= m_uHigh)
        std::fill(m_Words.begin() + ptrdiff_t(m_uLow), m_Words.begin() + ptrdiff_t(m_uHigh) + 1, 0u);
    m_uLow = SIZE_MAX;
    m_uHigh = 0;
}

// Packs the named maps to the front of m_pMaps so that TestAndMark loops over those alone. It
// reads the terrain stored by Init, and must run before the first test of a search.
void VisitedCells::SetPassMask(uint8_t uMask)
{
    m_nMaps = 0;
    m_bNoMap = false;
    if (!m_pTerrain)
        return;
    // The array order fixes the meaning of the mask bits: 1 is land, 2 is wide land and 4 is
    // water.
    const PassGrid* maps[3] = {m_pTerrain->m_pLandPassMap, m_pTerrain->m_pWideLandPassMap, m_pTerrain->m_pWaterPassMap};
    for (int i = 0; i < 3; ++i) {
        if (!(uMask & (1 << i)))
            continue;
        if (!maps[i])
            m_bNoMap = true;
        else
            m_pMaps[m_nMaps++] = maps[i];
    }
}

bool VisitedCells::TestAndMark(const PassCell& c)
{
    // The unsigned casts turn negative coordinates into huge values, so one comparison for each
    // axis rejects both sides of the grid.
    if (uint32_t(c.x) >= uint32_t(m_nWidth) || uint32_t(c.y) >= uint32_t(m_nHeight) || m_bNoMap)
        return false;
    // With a width of 100, cell (5, 40) is word 1 * 100 + 5 = 105, bit 8.
    const size_t uWord = size_t(uint32_t(c.y) / 32) * size_t(m_nWidth) + size_t(c.x);
    const uint32_t uBit = 1u << (uint32_t(c.y) % 32);
    if (m_Words[uWord] & uBit)
        return false;
    // The terrain's own cell test, with the maps taken once per search.
    for (int i = 0; i < m_nMaps; ++i)
        if (!m_pMaps[i]->Get(c.x, c.y))
            return false;
    // Marking happens when a cell is accepted for pushing, not when it is expanded. A cell
    // therefore enters the open list at most once per search, and its first parent stays. An
    // impassable cell is left unmarked and is simply tested again from another neighbour.
    m_Words[uWord] |= uBit;
    m_uLow = std::min(m_uLow, uWord);
    m_uHigh = std::max(m_uHigh, uWord);
    return true;
}

// ---- Open list ----

void PathOpenList::Add(const Entry& e)
{
    // The root is a hole left by RemoveTop. Filling it with the new entry needs one sift down,
    // where a removal followed by an insertion would need two sifts.
    if (m_bTopRemoved) {
        m_Heap[0] = e;
        m_bTopRemoved = false;
        SiftDown(0);
        return;
    }
    m_Heap.push_back(e);
    SiftUp(m_Heap.size() - 1);
}

// Fills the hole from the back of the heap. With a single entry the copy is onto itself and the
// pop leaves the heap empty, hence the check before sifting.
void PathOpenList::CompleteRemoval()
{
    m_Heap[0] = m_Heap.back();
    m_Heap.pop_back();
    m_bTopRemoved = false;
    if (!m_Heap.empty())
        SiftDown(0);
}

// The reference points into the heap, so a later Add can overwrite or move the entry; copy it
// before adding.
const PathOpenList::Entry& PathOpenList::Top()
{
    if (m_bTopRemoved)
        CompleteRemoval();
    return m_Heap[0];
}

// Only flags the root as removed. A second removal in a row must first complete the pending one,
// or the flag would stand for two entries. Call it only while IsEmpty is false.
void PathOpenList::RemoveTop()
{
    if (m_bTopRemoved)
        CompleteRemoval();
    m_bTopRemoved = true;
}

// Keeps the entry aside and moves smaller children up into the gap, writing the entry once at its
// final place. Keys 9 over 4 and 6 move the 4 up and continue in its old slot.
void PathOpenList::SiftDown(size_t i)
{
    Entry* pHeap = m_Heap.data();
    const Entry e = pHeap[i];
    const size_t n = m_Heap.size();
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n)
            break;
        if (c + 1 < n && pHeap[c + 1].nKey < pHeap[c].nKey)
            ++c;
        if (!(e.nKey > pHeap[c].nKey))
            break;
        pHeap[i] = pHeap[c];
        i = c;
    }
    pHeap[i] = e;
}

// The mirror of SiftDown: parents with a greater key move down until the entry fits, and an equal
// parent stops it.
void PathOpenList::SiftUp(size_t i)
{
    Entry* pHeap = m_Heap.data();
    const Entry e = pHeap[i];
    while (i > 0) {
        const size_t p = (i - 1) / 2;
        if (!(pHeap[p].nKey > e.nKey))
            break;
        pHeap[i] = pHeap[p];
        i = p;
    }
    pHeap[i] = e;
}

// ---- The path finder ----

AStarPathfinder::AStarPathfinder(Realm* pRealm) : m_pRealm(pRealm)
{
    Init();
}

void AStarPathfinder::Init()
{
    m_pTerrain = m_pRealm ? GetLoadedTerrain(m_pRealm->GetTerrain()) : nullptr;
    m_pConfig = m_pRealm ? m_pRealm->m_pPathfindConfig : nullptr;
    m_Visited.Init(m_pTerrain);
    if (!m_pConfig)
        return;
    const int64_t nCells = m_pTerrain ? int64_t(m_pTerrain->GetPMapWidth()) * m_pTerrain->GetPMapHeight() : 0;
    // The depths are clamped before the largest one is read, because it sizes both buffers below.
    m_pConfig->ClampDepths(nCells);
    const size_t uDepth = size_t(m_pConfig->m_nLargestDepth);
    // An expansion removes one entry and adds at most three, as the cell it came from is already
    // marked; only the start cell can add four. After n expansions at most 2n + 2 entries remain,
    // so the heap does not reallocate within that depth.
    m_Open.Reserve(2 * uDepth + 2);
    m_Expansions.assign(uDepth + 1, -1);
}

const char* AStarPathfinder::Persist(TAV::IPersistStream* pStream)
{
    TAV::IPersistent* pRealm = m_pRealm;
    if (pStream->IsWriting())
        return pStream->PersistObject(pRealm);
    // The count taken before the read is the index that a newly created object would get, which
    // lets the code below tell a new object from a back reference.
    const uint32_t uIndex = pStream->GetCreatedCount();
    const char* szErr = pStream->PersistObject(pRealm);
    // Only a reference back to the realm being read binds the finder; an object the reference
    // made here would be owned by nobody.
    if (pRealm && pStream->GetCreated(uIndex) == pRealm) {
        // The stream must drop its entry before the object is deleted, or it would keep a dangling
        // pointer. This runs before the error return, so a failed read does not leak the object
        // either.
        pStream->ForgetCreated(uIndex);
        delete pRealm;
        pRealm = nullptr;
    }
    if (szErr)
        return szErr;
    // The cast yields null both for a missing reference and for an object of another class, so one
    // check covers the two cases.
    m_pRealm = dynamic_cast<Realm*>(pRealm);
    if (!m_pRealm)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "path finder without its realm");
    Init();
    return nullptr;
}

bool AStarPathfinder::IsPointPassable(const TAV::Point& pt) const
{
    // Negative coordinates would truncate into the cells of the first row or column.
    return pt.x >= 0 && pt.y >= 0 && m_pTerrain->IsPassableCell(m_uPassMask & kPassMapBits, pt.x / kPassCellSize, pt.y / kPassCellSize);
}

// A bound of 0 is open, so with both at 0 every distance is in the ring.
bool AStarPathfinder::InRing(int32_t d) const
{
    return (m_nMaxRange == 0 || d <= m_nMaxRange) && (m_nMinRange == 0 || d >= m_nMinRange);
}

bool AStarPathfinder::IsHeightAccepted(const TAV::Point& pt)
{
    // The height is held in 64 bits so that the subtraction below cannot overflow. m_nTargetZ
    // comes from the destination loop in Find, which must set it before any height check.
    const int64_t z = WalkableSurfaces::GetWalkableZ(pt.x, pt.y, TAV::nInvalidZ, nullptr, false, -1);
    return std::llabs(z - m_nTargetZ) <= m_nZTolerance;
}

// Without an object, a path component or a lock mode there is nothing to test and the point counts
// as free. The smart mode tests only points near the object's position; farther ones pass
// untested.
bool AStarPathfinder::IsDestlockFree(const TAV::Point& pt)
{
    ComponentPath* pPath = m_pObject ? m_pObject->GetComponentPath() : nullptr;
    if (!pPath)
        return true;
    const uint32_t uFlags = pPath->m_uFlags;
    if (!(uFlags & pfmDestlock) &&
        !((uFlags & pfmDestlockSmart) && TAV::Point::Dist2D2(m_pObject->m_ptPos, pt) < kSmartLockDist2))
        return true;
    const uint32_t uClass = uFlags & nPathClassMask;
    // Class bits outside the table fall back to the selected class, which keeps the index in
    // range.
    const int32_t nMaxRadius = m_pConfig->m_Classes[uClass < kPfClassCount ? uClass : m_pConfig->m_nSelectedClass].max_radius;
    return TestDestlock(pt, m_pObject, pPath->m_nDestlockRadius, nMaxRadius, pPath->m_pDestlockObj, false);
}

bool AStarPathfinder::AcceptCell(const TAV::Point& pt, bool bHeight)
{
    // The height test comes first, so a point at the wrong height never costs a destination-lock
    // test.
    return (!bHeight || IsHeightAccepted(pt)) && IsDestlockFree(pt);
}

// Scales the vector from the target to the cell centre to the nearer bound, then corrects the
// rounded result until its integer length satisfies that bound.
TAV::Point AStarPathfinder::RangePoint(const PassCell& c, int32_t d, const TAV::Point& target, int32_t nMax, int32_t nMin)
{
    const TAV::Point centre = CellCentre(c);
    // A bound of 0 is no bound: a ring with only an inner bound reaches outward without end.
    if (d >= nMin && (nMax == 0 || d <= nMax))
        return centre;
    TAV::Point v(centre.x - target.x, centre.y - target.y);
    // A centre on the target has no direction and would divide by zero, so the x axis is used with
    // length 1.
    if (d < 1) {
        d = 1;
        v = TAV::Point(1, 0);
    }
    // Lengths are counted in half units: scaled(n) gives v * n / (2d), rounded half away from
    // zero, which is about n / 2 long.
    const int64_t n2d = 2 * int64_t(d);
    auto scaled = [&](int64_t n) {
        auto round = [&](int32_t a) {
            const int64_t p = int64_t(a) * n;
            return int32_t(p >= 0 ? (p + n2d / 2) / n2d : (p - n2d / 2) / n2d);
        };
        return TAV::Point(round(v.x), round(v.y));
    };
    TAV::Point w;
    // Scaling down ends at the zero vector, which lies within any outer bound above 0; a
    // negative bound (a stale request's) is never reached and takes the inner side.
    if (nMax > 0 && std::llabs(int64_t(d) - nMax) < std::llabs(int64_t(d) - nMin)) {
        // Starts half a unit beyond the bound and shrinks. For v = (300, 400), d = 500 and nMax =
        // 100, n = 201 gives (60, 80), whose length 100 is accepted at once.
        for (int64_t n = 2 * int64_t(nMax) + 1;; --n) {
            w = scaled(n);
            if (int64_t(TAV::Point::Length2D(w)) <= nMax)
                break;
        }
    } else {
        // Starts half a unit short of the inner bound and grows, so the first length that reaches
        // nMin is taken.
        for (int64_t n = 2 * int64_t(nMin) - 1;; ++n) {
            w = scaled(n);
            if (int64_t(TAV::Point::Length2D(w)) >= nMin)
                break;
        }
    }
    return TAV::Point(target.x + w.x, target.y + w.y);
}

int32_t AStarPathfinder::FindPath(const TAV::Point& start, const std::vector<TAV::Point>& dests, int32_t nClass,
                                  int32_t nMaxRange, int32_t nMinRange, int32_t nZTolerance, GameObject* pObject,
                                  std::vector<TAV::Point>& result)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Counted after the lock is taken, so a caller still waiting for this finder is not included.
    g_nSearchesRunning.fetch_add(1);
    result.clear();
    m_nLastExpansions = 0;
    int32_t nFlags = kPathNone;
    // The class indexes the configuration's records: one outside them finds nothing.
    if (m_pTerrain && m_pConfig && nClass >= 0 && nClass < kPfClassCount) {
        m_nMaxRange = nMaxRange;
        m_nMinRange = nMinRange;
        m_nZTolerance = nZTolerance;
        m_pObject = pObject;
        nFlags = Find(start, dests, nClass, result);
        // The object is only borrowed for the search; no pointer to it is kept afterwards.
        m_pObject = nullptr;
    }
    g_nSearchesRunning.fetch_sub(1);
    return nFlags;
}

int32_t AStarPathfinder::Find(const TAV::Point& start, const std::vector<TAV::Point>& dests, int32_t nClass,
                              std::vector<TAV::Point>& result)
{
    PathfindConfig& config = *m_pConfig;
    config.SelectClass(nClass, m_pTerrain);
    m_uPassMask = config.m_Classes[nClass].passMask;
    m_nDepth = config.m_Classes[nClass].depth;
    const int32_t nWidth = m_pTerrain->GetMapWidth(), nHeight = m_pTerrain->GetMapHeight();
    auto insideMap = [&](const TAV::Point& p) { return p.x >= 0 && p.x < nWidth && p.y >= 0 && p.y < nHeight; };
    if (!insideMap(start) || dests.empty())
        return kPathNone;
    const PassCell startCell = CellOf(start);
    // The search starts here, which can differ from the cell of the exact start point when that
    // cell is not passable. The path still ends at the exact start.
    m_searchCell = NearestPassableCell(config, startCell, -1, nClass);
    if (!m_searchCell.IsValid())
        return kPathNone;
    m_Dests.clear();
    int64_t nSumX = 0, nSumY = 0, nCount = 0;
    m_Visited.Clear();
    m_Visited.SetPassMask(m_uPassMask);
    const bool bRing = m_nMaxRange != 0 || m_nMinRange != 0;
    auto twoPoints = [&](const TAV::Point& end) {
        result.assign({TAV::Point(end.x, end.y), TAV::Point(start.x, start.y)});
        return kPathFound;
    };

    for (const TAV::Point& dest : dests) {
        // The higher of the ground and the walkable surface counts as the destination's height. It
        // is set before the checks below because AcceptCell compares against it.
        m_nTargetZ = std::max<int32_t>(m_pTerrain->GetHeight(dest),
                                       WalkableSurfaces::GetWalkableZ(dest.x, dest.y, TAV::nInvalidZ, nullptr, false, -1));
        if (!insideMap(dest))
            continue;
        if (bRing) {
            m_ptTarget = dest;
            const int32_t d = int32_t(TAV::Point::Dist2D(start, dest));
            // Already standing in the ring at an acceptable place: the path is the start point
            // alone.
            if (InRing(d) && AcceptCell(start, true)) {
                result.assign({TAV::Point(start.x, start.y)});
                return kPathFound;
            }
            // When the centre of the start cell lies within 74 units of the ring, the nearest ring
            // point is taken directly, without a line test.
            const int32_t c = int32_t(TAV::Point::Dist2D(dest, CellCentre(startCell)));
            if ((m_nMaxRange == 0 || int64_t(c) <= int64_t(m_nMaxRange) + 74) &&
                (m_nMinRange == 0 || int64_t(c) >= int64_t(m_nMinRange) - 74)) {
                const TAV::Point r = RangePoint(startCell, c, dest, m_nMaxRange, m_nMinRange);
                if (IsPointPassable(r) && AcceptCell(r, true))
                    return twoPoints(r);
            }
            if (int64_t(d) - 1000 < m_nMaxRange) {
                // A start outside the ring aims one unit inside the bound it violates; a start
                // within it keeps its own distance.
                int32_t nRadius = d;
                if (d < m_nMinRange)
                    nRadius = m_nMinRange + 1;
                else if (m_nMaxRange != 0 && d > m_nMaxRange)
                    nRadius = m_nMaxRange - 1;
                const TAV::Point v(start.x - dest.x, start.y - dest.y);
                // 0, then 15 degrees more to each side in turn, up to 120 degrees.
                for (int k = 0; k <= 16; ++k) {
                    // Angles are in sixtieths of a degree: k = 1 gives 900 (15 degrees), k = 2
                    // gives -900, and k = 16 gives -7200 (-120 degrees).
                    const int32_t nAngle = k == 0 ? 0 : (k % 2 ? 900 * ((k + 1) / 2) : -900 * (k / 2));
                    int32_t nSin = 0, nCos = 4096;
                    TAV::SinCos(nAngle, nSin, nCos);
                    TAV::Point turned;
                    TAV::RotateXYSinCos(turned, v, nSin, nCos);
                    const TAV::Point s = ScaleIntoRing(turned, nRadius, m_nMinRange, m_nMaxRange);
                    const TAV::Point cand(dest.x + s.x, dest.y + s.y);
                    if (!IsPointPassable(cand) || !AcceptCell(cand, true))
                        continue;
                    if (IsLineClear(*m_pTerrain, m_uPassMask, start, cand))
                        return twoPoints(cand);
                    // Only the first acceptable candidate gets a line test. If its line is
                    // blocked, the fan ends and the work passes to the search.
                    break;
                }
            }
        }
        PassCell destCell = CellOf(dest);
        TAV::Point end(dest.x, dest.y);
        // Without an outer bound the path must end on the destination itself, so a blocked one
        // moves to a passable cell nearby. With an outer bound the target may stay impassable,
        // since only the ring around it has to be reached.
        if (m_nMaxRange == 0) {
            const PassCell nearest = NearestPassableCell(config, destCell, 25, nClass);
            if (nearest.IsValid() && nearest != destCell) {
                destCell = nearest;
                end = CellCentre(nearest);
            }
        }
        // Destinations that fall into the same cell share one entry, and the last one supplies the
        // end point.
        m_Dests[destCell] = end;
        if (m_nMaxRange == 0 && (destCell == startCell || destCell == m_searchCell) && AcceptCell(end, true)) {
            if (end.x == start.x && end.y == start.y)
                result.assign({TAV::Point(start.x, start.y)});
            else
                twoPoints(end);
            return kPathFound;
        }
        nSumX += destCell.x;
        nSumY += destCell.y;
        ++nCount;
    }
    if (m_Dests.empty())
        return kPathNone;
    // The count is above zero here because the map is not empty. Cells at x 10 and 13 average to
    // 11. When the map holds a single cell the mean is exactly that cell, which AddNode relies on.
    m_meanCell = PassCell{int32_t(nSumX / nCount), int32_t(nSumY / nCount)};

    if (m_nMaxRange == 0 && TAV::Point::Dist2D(CellCentre(m_meanCell), start) < 1000) {
        std::vector<TAV::Point> ends;
        for (const auto& [cell, pt] : m_Dests)
            ends.push_back(pt);
        // Nearest ends are tried first. The stable sort keeps equal distances in the map's cell
        // order, so the choice is repeatable.
        std::stable_sort(ends.begin(), ends.end(), [&](const TAV::Point& a, const TAV::Point& b) {
            return TAV::Point::Dist2D2(a, start) < TAV::Point::Dist2D2(b, start);
        });
        for (const TAV::Point& end : ends)
            if (AcceptCell(end, true) && IsLineClear(*m_pTerrain, m_uPassMask, start, end))
                return twoPoints(end);
    }

    const bool bReached = Search();
    // If the best cell is still the one searched from, no progress was made and there is no
    // partial path to offer.
    if (!bReached && m_bestCell == m_searchCell)
        return kPathNone;
    RebuildCellPath();
    if (!SmoothPath(m_CellPath, config))
        return kPathNone;
    // The end point of a reached destination: the ring point found, or the destination map's
    // end point of the cell reached. A ring request with several destination cells searches
    // them as a set and ends like a request without a ring.
    const TAV::Point* pEnd = nullptr;
    TAV::Point end;
    if (bReached) {
        end = m_nMaxRange != 0 && m_Dests.size() <= 1 ? m_ptBest : m_Dests[m_bestCell];
        pEnd = &end;
    }
    // A null end leaves a partial path without a destination point to append.
    BuildPointPath(start, pEnd);
    result = m_PointPath;
    return bReached ? kPathFound : kPathToBest;
}

// Expands up to m_nDepth entries and returns true as soon as a neighbour is accepted as the end.
// On false, m_bestCell and m_nBestParent still describe the best cell for a partial path.
bool AStarPathfinder::Search()
{
    const PathfindConfig& config = *m_pConfig;
    m_Open.Clear();
    m_bestCell = m_searchCell;
    m_nBestKey = INT_MAX;
    m_nBestParent = -1;
    m_nRingPushed = m_nRingOpen = 0;
    int32_t i = 0;
    AddNode(m_searchCell, 0, -1);
    bool bReached = false;
    static constexpr int32_t kDirs[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    while (!m_Open.IsEmpty() && i < m_nDepth) {
        // Taken by value, because the first AddNode that pushes will write over the root.
        const PathOpenList::Entry e = m_Open.Top();
        m_Open.RemoveTop();
        ++m_nLastExpansions;
        // Stored before the neighbours are added: their codes refer to expansion i, and the
        // rebuild may need it even when the loop ends at once.
        m_Expansions[size_t(i)] = e.nParent;
        const PassCell cell{e.x, e.y};
        // The halving drops the ring flag in bit 0. The step is charged with the cost of the cell
        // being left, so all four neighbours share one g.
        const uint32_t g = e.uCost2 / 2 + uint32_t(CellCost(config, cell));
        for (int nDir = 0; nDir < 4 && !bReached; ++nDir)
            bReached = AddNode(PassCell{cell.x + kDirs[nDir][0], cell.y + kDirs[nDir][1]}, g, 4 * i + nDir);
        if (bReached)
            break;
        const bool bRingEntry = (e.uCost2 & 1) != 0;
        // Neighbours are already pushed, so a count of 1 means this entry was the last ring entry
        // waiting. The search gives up once more than two thirds of the ring's area has been
        // pushed: an area of 314 without an inner bound gives a limit of 628 / 3 = 209.
        if (bRingEntry && m_nRingOpen == 1) {
            const int64_t nLimit = ((RingArea(m_nMaxRange) - RingArea(m_nMinRange)) * 2) / 3;
            if (m_nRingPushed > nLimit)
                break;
        }
        if (bRingEntry)
            --m_nRingOpen;
        ++i;
    }
    return bReached;
}

// Returns true only when the cell ends the search. Otherwise a newly marked cell is pushed, and it
// may also become the best cell for a partial path.
bool AStarPathfinder::AddNode(const PassCell& n, uint32_t g, int32_t nParent)
{
    if (!m_Visited.TestAndMark(n))
        return false;
    const PathfindConfig& config = *m_pConfig;
    const int32_t nCost = CellCost(config, n);
    const int32_t nMul = config.m_nSelectedMul;
    const TAV::Point centre = CellCentre(n);
    // With one destination cell and an outer bound the goal is the ring, so the estimate is the
    // distance to it, not to the cell.
    if (m_nMaxRange != 0 && m_Dests.size() <= 1) {
        const int32_t d = int32_t(TAV::Point::Dist2D(centre, m_ptTarget));
        int32_t h;
        uint32_t uRing = 0;
        if (int64_t(d) > int64_t(m_nMaxRange) + 36) {
            h = WrapMul(int32_t(uint32_t(d) - uint32_t(m_nMaxRange)), nCost, nMul);
        } else if (int64_t(d) < int64_t(m_nMinRange) - 36) {
            h = WrapMul(int32_t(uint32_t(m_nMaxRange) - uint32_t(d)), nCost, nMul);
        } else {
            // The cell is close enough for a ring point to be tried. An accepted point ends the
            // search without a push, and m_ptBest keeps the exact point for Find.
            const TAV::Point r = RangePoint(n, d, m_ptTarget, m_nMaxRange, m_nMinRange);
            if (IsHeightAccepted(r) && IsDestlockFree(r)) {
                m_bestCell = n;
                m_ptBest = r;
                m_nBestParent = nParent;
                return true;
            }
            // A point inside the ring that cannot be taken: keyed from the outer bound, halved.
            // Inside the inner bound the product is negative and becomes a very large key.
            h = Wrap(uint32_t(WrapMul(int32_t(uint32_t(m_nMaxRange) - uint32_t(d)), nCost, nMul)) >> 1);
            uRing = 1;
            ++m_nRingPushed;
            ++m_nRingOpen;
        }
        // Twice g leaves bit 0 free for the ring flag. The sum is unsigned so that a large key
        // wraps with defined behaviour.
        m_Open.Add({n.x, n.y, 2 * g | uRing, Wrap(uint32_t(h) + 4 * g), nParent});
        if (h >= m_nBestKey)
            return false;
        // A cell that is not lock-free stays in the open list and can be crossed, but it cannot
        // become the place where a partial path stops.
        if (IsDestlockFree(centre)) {
            m_bestCell = n;
            m_ptBest = centre;
            m_nBestParent = nParent;
            m_nBestKey = h;
        }
        return false;
    }
    const int32_t h = WrapMul(nCost, nMul, OctileDistance(n, m_meanCell));
    m_Open.Add({n.x, n.y, 2 * g, Wrap(uint32_t(h) + 4 * g), nParent});
    // A single destination cell equals the mean cell, which saves the map lookup for each pushed
    // cell.
    const bool bDest = m_Dests.size() == 1 ? n == m_meanCell : m_Dests.count(n) != 0;
    // A destination is examined even when its estimate is no better than the best key, since
    // reaching it ends the search.
    if (!bDest && h >= m_nBestKey)
        return false;
    // Height matters only for a real destination. One that is refused remains in the open list as
    // an ordinary cell to pass through.
    if (!AcceptCell(centre, bDest))
        return false;
    m_bestCell = n;
    m_nBestParent = nParent;
    m_nBestKey = std::min(m_nBestKey, h);
    return bDest;
}

// Lists the cells from the best one back to the search cell, both included, so the end comes
// first.
void AStarPathfinder::RebuildCellPath()
{
    m_CellPath.clear();
    m_CellPath.reserve(2 * size_t(ChebyshevDistance(m_bestCell, m_searchCell)));
    PassCell c = m_bestCell;
    m_CellPath.push_back(c);
    // Each parent code names the expansion that pushed the cell and the direction it stepped.
    static constexpr int32_t kBack[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    // Code 9 is expansion 2, direction 1 (x + 1): the walk steps back to x - 1 and continues with
    // the code stored for expansion 2. The search cell's code of -1 ends it.
    for (int32_t nCode = m_nBestParent; nCode != -1; nCode = m_Expansions[size_t(nCode / 4)]) {
        c.x += kBack[nCode % 4][0];
        c.y += kBack[nCode % 4][1];
        m_CellPath.push_back(c);
    }
}

AStarPathfinder* CreatePathfinder(Realm* pRealm)
{
    // The object comes from plain new, so the caller takes ownership of it.
    return new AStarPathfinder(pRealm);
}

AStarPathfinder* GetRealmPathfinder(Realm* pRealm)
{
    return pRealm ? pRealm->m_pPathfinder : nullptr;
}

}  // namespace ORB
