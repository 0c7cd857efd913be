// Ways out of the map: the best-direction worker's breadth-first search and way search, its open list, and the grid reachability query.
#include "Orb/Construction/BestDirWorker.h"

#include "Orb/Construction/BuildGrid.h"
#include "Orb/Grid/Grid.h"
#include "Tav/Core/crPoint.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crSplineBuild.h"
#include "Tav/Core/crTrig.h"

#include <algorithm>
#include <climits>

namespace ORB {

namespace {

constexpr int32_t kPassCell = Terrain::PTILE_SIZE;
constexpr int32_t kMaxExpanded = 1000;
constexpr int32_t kFastSpeed = 30000;
constexpr int32_t kSlowSpeed = 10000;

// floor(sqrt(v)) by the two-bit reduction of every engine length, for products beyond 64 bits.
uint32_t Sqrt128(unsigned __int128 v)
{
    // Each round drops two bits of v and owes one bit of the root, so the root is shifted back by
    // k at the end. For v = 2^34 two rounds leave 2^30, whose root 32768 shifted by 2 gives 131072
    // = 2^17. The lowest k bits of the result are zero.
    int k = 0;
    while (v >= (unsigned __int128)(1) << 32) {
        v >>= 2;
        ++k;
    }
    return TAV::Sqrt(uint32_t(v)) << k;
}

// Rounds halves away from zero, so 7 / 2 gives 4 and -7 / 2 gives -4, and clamps before narrowing
// to 32 bits. The divisor must be positive, because half of it is added or subtracted by the sign
// of the product alone.
int32_t MulDivRound64(int64_t a, int64_t b, int64_t c)
{
    const int64_t p = a * b;
    return int32_t(std::clamp<int64_t>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c, INT32_MIN, INT32_MAX));
}

}  // namespace

// The push counter may restart here because no entry is left whose order it would have to be
// compared with.
void WayOpenList::Clear()
{
    m_Heap.clear();
    m_uSeq = 0;
}

void WayOpenList::Push(int32_t nNode, int32_t nScore)
{
    // The growing sequence number breaks ties between equal scores, so Worse must keep comparing
    // it the same way for the later push to win.
    m_Heap.push_back({nScore, m_uSeq++, nNode});
    std::push_heap(m_Heap.begin(), m_Heap.end(), Worse);
}

// The list must not be empty; StepWay tests IsEmpty before each call. pop_heap moves the best
// entry to the back, where it can be read and removed.
int32_t WayOpenList::Pop()
{
    std::pop_heap(m_Heap.begin(), m_Heap.end(), Worse);
    const int32_t nNode = m_Heap.back().m_nNode;
    m_Heap.pop_back();
    return nNode;
}

BestDirWorker::~BestDirWorker()
{
    delete m_pShore;
}

// Prepares the breadth-first search. m_Pass is a private copy of the water pass map in which a set
// bit means "open and not yet queued", so the search can clear bits without touching the terrain.
bool BestDirWorker::Init(const Terrain& terrain, const TAV::Point& start, const TAV::Box& rect,
                         const std::vector<TAV::Point>& dirs, int32_t nDetourWeight, int32_t nCellsPerCall)
{
    const PassGrid* pWater = terrain.GetWaterPassMap();
    if (!pWater || !m_Pass.CopyFrom(*pWater))
        return false;
    // Forced-impassable cells are cleared block by block: whole blocks where the forced map is
    // uniform, bit by bit where it is not.
    if (const PassGrid* pImpass = terrain.GetForceImpassMap()) {
        // The two maps may differ in size, so only their common part is walked.
        const uint32_t uW = std::min(pImpass->m_nWidth, m_Pass.m_nWidth), uH = std::min(pImpass->m_nHeight, m_Pass.m_nHeight);
        for (uint32_t y = 0; y < uH; ++y)
            for (uint32_t x0 = 0; x0 < uW; x0 += 64) {
                // A block entry is either one of the two markers for a uniform block or refers to
                // real bits. Testing the markers first avoids reading single cells of uniform
                // blocks.
                const uintptr_t uEntry = pImpass->m_pBlocks[pImpass->EntryIndex(x0, y)];
                if (uEntry == PassGrid::kClear)
                    continue;
                // The last block of a row is cut at the map's edge: with 130 cells, the block at
                // 128 ends at 129.
                const uint32_t x1 = std::min(x0 + 63, uW - 1);
                if (uEntry == PassGrid::kSet) {
                    m_Pass.FillRowSpan(false, x0, x1, y);
                    continue;
                }
                for (uint32_t x = x0; x <= x1; ++x)
                    if (pImpass->Get(int32_t(x), int32_t(y)))
                        m_Pass.Set(int32_t(x), int32_t(y), false);
            }
    }
    m_rect = rect;
    // Clamping to 1 and to the size minus 2 leaves one cell of the map on each side, so the closed
    // ring set below stays inside the pass map.
    m_nX0 = std::max(rect.min.x / kPassCell, 1);
    m_nX1 = std::min(terrain.GetPMapWidth() - 2, rect.max.x / kPassCell);
    m_nY0 = std::max(rect.min.y / kPassCell, 1);
    m_nY1 = std::min(terrain.GetPMapHeight() - 2, rect.max.y / kPassCell);
    m_Queue = TAV::Ring<Cell>(uint32_t(std::max(terrain.GetPMapWidth(), 1)) * 5);
    m_start = Cell{start.x / kPassCell, start.y / kPassCell};
    m_Queue.PushGrowing(m_start);
    // The ring just outside the rectangle keeps the search inside it.
    for (int32_t x = m_nX0 - 1; x <= m_nX1 + 1; ++x) {
        m_Pass.Set(x, m_nY0 - 1, false);
        m_Pass.Set(x, m_nY1 + 1, false);
    }
    for (int32_t y = m_nY0 - 1; y <= m_nY1 + 1; ++y) {
        m_Pass.Set(m_nX0 - 1, y, false);
        m_Pass.Set(m_nX1 + 1, y, false);
    }
    m_nLevel = 0;
    // Only the start is queued, so level 0 holds one cell. Process counts this down to learn when
    // a level ends.
    m_nLevelLeft = int32_t(m_Queue.Count());
    m_nProcessed = 0;
    m_Dirs.clear();
    // The wanted directions arrive as world points and are kept as offsets from the start.
    for (const TAV::Point& d : dirs)
        m_Dirs.push_back(TAV::Point(d.x, d.y) - TAV::Point(start.x, start.y));
    // With the highest possible score in place, the first edge cell scoring below it is taken. A
    // direction for which no edge cell is scored keeps the point (0, 0).
    m_BestScores.assign(m_Dirs.size(), INT32_MAX);
    m_BestPoints.assign(m_Dirs.size(), TAV::Point(0, 0));
    m_nDetourWeight = nDetourWeight;
    m_nCellsPerCall = nCellsPerCall;
    return true;
}

// All search state lives in members, so each call goes on where the last one stopped.
bool BestDirWorker::Process()
{
    Cell cell{0, 0};
    // The budget is tested before the pop; the other way round, a cell would be taken from the
    // queue and lost when the budget runs out.
    for (int32_t nBudget = m_nCellsPerCall; nBudget > 0 && m_Queue.Pop(cell); --nBudget) {
        const int32_t x = cell.x, y = cell.y;
        const int64_t vx = int64_t(x) - m_start.x, vy = int64_t(y) - m_start.y;
        // The fewest 4-neighbour steps that could lead here from the start, to compare with the
        // level, the steps really needed.
        const int64_t g = (vx < 0 ? -vx : vx) + (vy < 0 ? -vy : vy);
        // Only cells on the rectangle's edge are candidates. The start itself is left out because
        // g divides the detour below.
        if ((x == m_nX0 || x == m_nX1 || y == m_nY0 || y == m_nY1) && g != 0) {
            // The detour in percent of the direct way: 30 steps where 20 would do give 50.
            const int64_t nDetour = (m_nLevel - g) * 100 / g;
            const uint64_t uV2 = uint64_t(vx * vx + vy * vy);
            for (size_t i = 0; i < m_Dirs.size(); ++i) {
                const TAV::Point& d = m_Dirs[i];
                const uint64_t uD2 = uint64_t(int64_t(d.x) * d.x) + uint64_t(int64_t(d.y) * d.y);
                // One root of the product of both squared lengths replaces two rounded roots. The
                // product can exceed 64 bits.
                const uint32_t uRoot = Sqrt128((unsigned __int128)uD2 * uV2);
                const int64_t nDot = int64_t(d.x) * vx + int64_t(d.y) * vy;
                // The cosine is scaled to 4096: a dot product of 3 over a length product of 6
                // gives 2048. A wanted direction of length zero has no angle, so only the detour
                // counts for it.
                const int32_t nAngle = uRoot == 0 ? 0 : TAV::Acos(MulDivRound64(4096, nDot, uRoot));
                // Lower is better. With a weight of 600, a detour of 50 percent adds 300 to the
                // angle. The sum is unsigned so that it wraps instead of overflowing a signed
                // value.
                const int32_t nScore = int32_t(uint32_t(nAngle) + uint32_t(int64_t(m_nDetourWeight) * nDetour / 100));
                // The strict comparison keeps the cell found first, the one with no more steps,
                // when scores are equal.
                if (nScore < m_BestScores[i]) {
                    m_BestScores[i] = nScore;
                    m_BestPoints[i] = TAV::Point(TAV::Point::WrapMul(x, kPassCell), TAV::Point::WrapMul(y, kPassCell));
                }
            }
        }
        ++m_nProcessed;
        for (const Cell& n : {Cell{x + 1, y}, Cell{x - 1, y}, Cell{x, y + 1}, Cell{x, y - 1}}) {
            if (m_Pass.Get(n.x, n.y)) {
                // The bit is cleared on queueing, not on popping, so that two neighbours can't
                // queue the same cell twice.
                m_Pass.Set(n.x, n.y, false);
                m_Queue.PushGrowing(n);
            }
        }
        // This must follow the pushes above: once the last cell of a level is done, the queue
        // holds exactly the next level. A start with four open neighbours leads to level 1 with 4
        // cells left.
        if (--m_nLevelLeft <= 0) {
            ++m_nLevel;
            m_nLevelLeft = int32_t(m_Queue.Count());
        }
    }
    return m_Queue.IsEmpty();
}

// Distance to the target less a bonus from the shore grid, so larger grid values make a node more
// attractive. The grid spans a square of m_nMinSide units and its values count in its own cells:
// with 512 cells over 1024000 units, x = 5000 falls in column 2 and a value of 7 is worth 14000.
// Points off the map use the default term.
int32_t BestDirWorker::Heuristic(const TAV::Point& p) const
{
    int32_t nShore = m_nShoreTerm;
    if (m_pShore && m_nMinSide > 0 && p.x >= 0 && p.y >= 0 && p.x < m_nMapWidth && p.y < m_nMapHeight) {
        const int64_t nSide = m_pShore->m_uSize;
        const int64_t c = int64_t(p.x) * nSide / m_nMinSide, r = int64_t(p.y) * nSide / m_nMinSide;
        // On a map longer than wide the grid covers only the square part; beyond it the default
        // holds rather than a cell of another row.
        if (c < nSide && r < nSide)
            nShore = int32_t(int64_t(m_pShore->GetInt(uint32_t(r * nSide + c))) * m_nMinSide / nSide);
    }
    return int32_t(TAV::Point::Dist2D(TAV::Point(p.x, p.y), m_ptTarget)) - nShore;
}

// Growing m_Nodes may move its elements, so a reference to a node must not be used after this
// call; the open list therefore holds indices.
void BestDirWorker::AddNode(const WayNode& node)
{
    m_Nodes.push_back(node);
    m_Open.Push(int32_t(m_Nodes.size() - 1), node.m_nScore);
}

// Relies on the rectangle stored by Init. The start is entered twice, once per speed, so that the
// first step can be long or short.
void BestDirWorker::InitWay(const Terrain& terrain, const TAV::Point& start, const TAV::Point& startDir,
                            const TAV::Point& target, int32_t nShoreTerm, const BaseGrid& shore, int32_t nPopsPerStep)
{
    m_Open.Clear();
    m_Open.Reserve(256);
    m_Nodes.clear();
    // The first node expanded then becomes the fallback result.
    m_nBestScore = INT32_MAX;
    m_nExpanded = 0;
    m_nResult = -1;
    m_ptTarget = TAV::Point(target.x, target.y);
    m_nShoreTerm = nShoreTerm;
    delete m_pShore;
    m_pShore = shore.Clone();
    m_nMapWidth = terrain.GetMapWidth();
    m_nMapHeight = terrain.GetMapHeight();
    m_nMinSide = std::min(m_nMapWidth, m_nMapHeight);
    m_nPopsPerStep = nPopsPerStep;
    WayNode root;
    root.m_ptPos = TAV::Point(start.x, start.y);
    root.m_ptDir = TAV::Point(startDir.x, startDir.y);
    root.m_bOutside = !m_rect.Contains2D(root.m_ptPos);
    const int32_t h = Heuristic(root.m_ptPos);
    root.m_nSpeed = kSlowSpeed;
    // The handicap of 1000 makes the fast root come out of the open list first.
    root.m_nScore = h + 1000;
    AddNode(root);
    root.m_nSpeed = kFastSpeed;
    root.m_nScore = h;
    AddNode(root);
}

bool BestDirWorker::IsSplineValid(const Terrain& terrain, const TAV::BS3Spline& spline) const
{
    // About one sample per 2048 units: a length of 30000 gives 14 pieces, the last ending at t =
    // 4096. A spline shorter than 2048 has no samples and passes.
    const int32_t n = TAV::BS3_GetLength2D(spline, 10) / 2048;
    TAV::Point prev = spline.P0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t t = TAV::MulDiv(4096, i, n);
        const TAV::Point pt =
            TAV::BS3_IsSplineOverflow(spline) ? TAV::BS3_GetPos2D64(spline, t) : TAV::BS3_GetPos2D(spline, t);
        // Nothing beyond the rectangle is tested, so the spline counts as valid from the point
        // where it leaves.
        if (!m_rect.Contains2D(pt))
            return true;
        if (!terrain.LinePassableOnWater(prev, pt, nullptr))
            return false;
        prev = pt;
    }
    return true;
}

// Tries 9 turns with 3 end headings each and adds every allowed position at both speeds, at most
// 54 nodes.
void BestDirWorker::Expand(const Terrain& terrain, int32_t nNode)
{
    // A copy, since AddNode below may move the node list.
    const WayNode node = m_Nodes[size_t(nNode)];
    TAV::Point step = node.m_ptDir;
    step.SetLen2D(node.m_nSpeed);
    const PassGrid* pWater = terrain.GetWaterPassMap();
    const PassGrid* pForce = terrain.GetForcePassMap();
    for (int32_t A = -3600; A <= 3600; A += 900) {
        for (int32_t B : {-1200, 0, 1200}) {
            WayNode child;
            // The position turns by A + B / 3 but the heading by A + B, which lets the curve
            // arrive bent: A = 900 and B = 1200 turn the step by 1300 and the heading by 2100.
            child.m_ptPos = node.m_ptPos + TAV::RotateXY(step, A + B / 3);
            child.m_bOutside = !m_rect.Contains2D(child.m_ptPos);
            const int32_t cx = child.m_ptPos.x / kPassCell, cy = child.m_ptPos.y / kPassCell;
            // Positions outside the rectangle skip the pass maps. Inside it, either the water map
            // or the forced-pass map must allow the cell.
            if (!child.m_bOutside && !(pWater && pWater->Get(cx, cy)) && !(pForce && pForce->Get(cx, cy)))
                continue;
            child.m_ptDir = TAV::RotateXY(step, A + B);
            child.m_nParent = nNode;
            child.m_bGoal = node.m_bOutside;
            // Turning makes a step dearer: straight ahead at 30000 costs 30000, a turn of 3600
            // costs 120000. The end bend B adds nothing, and a quarter of the summed cost goes
            // into the score.
            child.m_nCost = int32_t(node.m_nCost + int64_t((A < 0 ? -A : A) + 1200) * node.m_nSpeed / 1200);
            const int32_t nScore = Heuristic(child.m_ptPos) + child.m_nCost / 4;
            child.m_nSpeed = kFastSpeed;
            child.m_nScore = nScore;
            AddNode(child);
            child.m_nSpeed = kSlowSpeed;
            child.m_nScore = nScore + 10000;
            AddNode(child);
        }
    }
}

// While the search goes on, out stays empty. Nodes rejected for their spline use up the pops of a
// step too.
bool BestDirWorker::StepWay(const Terrain& terrain, std::vector<TAV::BS3Spline>& out)
{
    out.clear();
    int32_t nPops = m_nPopsPerStep;
    bool bFound = false;
    while (!m_Open.IsEmpty() && m_nExpanded <= kMaxExpanded) {
        // Tested before the pop, so no node is lost between two steps.
        if (nPops-- <= 0)
            return false;
        const int32_t nNode = m_Open.Pop();
        WayNode& node = m_Nodes[size_t(nNode)];
        // The spline is built only now, which spares the work for the many children that are never
        // popped. A root has no parent and needs none.
        if (node.m_nParent >= 0) {
            const WayNode& parent = m_Nodes[size_t(node.m_nParent)];
            // The end direction of a smooth spline points back into the curve.
            const TAV::Point arrive = TAV::Point::Negate(node.m_ptDir);
            TAV::BS3_CreateSmoothSpline2D(node.m_ptPos, parent.m_ptPos, node.m_Spline, &parent.m_ptDir, &arrive);
            if (!IsSplineValid(terrain, node.m_Spline))
                continue;
        }
        if (node.m_bGoal) {
            m_nResult = nNode;
            bFound = true;
            break;
        }
        // Remembers the lowest-scored node expanded so far, so a search that ends without leaving
        // the rectangle still yields a way toward the target.
        if (node.m_nScore < m_nBestScore) {
            m_nBestScore = node.m_nScore;
            m_nResult = nNode;
        }
        // The reference to the node may dangle after this call.
        Expand(terrain, nNode);
        ++m_nExpanded;
    }
    // A goal node only says that its parent already stands outside: the way ends there.
    int32_t nLast = m_nResult;
    if (bFound)
        nLast = m_Nodes[size_t(nLast)].m_nParent;
    // The walk from the last node to the root stops at the root, which has no spline; a root as
    // result therefore gives an empty way.
    for (int32_t i = nLast; i >= 0 && m_Nodes[size_t(i)].m_nParent >= 0; i = m_Nodes[size_t(i)].m_nParent)
        out.push_back(m_Nodes[size_t(i)].m_Spline);
    std::reverse(out.begin(), out.end());
    return true;
}

// The sources must not be empty, since the first one is read unconditionally. Further sources
// don't widen the box and are ignored when they lie outside it.
void GridBfs(const CBuildGridTransform& frame, int32_t nTile, const std::vector<TAV::Point>& targets,
             const BaseGrid& a, const BaseGrid& b, const std::vector<TAV::Point>& sources, std::vector<bool>& out)
{
    out.assign(targets.size(), false);
    auto CellOf = [&](const TAV::Point& p) { return frame.ToGrid(TAV::Point(p.x, p.y)) / nTile; };
    std::vector<TAV::Point> targetCells;
    for (const TAV::Point& p : targets)
        targetCells.push_back(CellOf(p));
    const TAV::Point first = CellOf(sources.front());
    int32_t x0 = first.x, x1 = first.x, y0 = first.y, y1 = first.y;
    for (const TAV::Point& c : targetCells) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    // Cells outside either grid are blocked, so the box never needs to reach past them.
    const int32_t nSide = int32_t(std::min(a.m_uSize, b.m_uSize));
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, nSide - 1);
    y1 = std::min(y1, nSide - 1);
    // The clipped box is empty, so every target stays unreachable.
    if (x0 > x1 || y0 > y1)
        return;
    const size_t uW = size_t(x1 - x0 + 1), uH = size_t(y1 - y0 + 1);
    std::vector<uint8_t> visited(uW * uH, 0);
    std::vector<uint32_t> queue;
    auto Inside = [&](int32_t x, int32_t y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    auto Index = [&](int32_t x, int32_t y) { return size_t(y - y0) * uW + size_t(x - x0); };
    auto TryEnter = [&](int32_t x, int32_t y) {
        if (!Inside(x, y) || visited[Index(x, y)])
            return;
        // Each grid is indexed with its own row length, as their sizes may differ.
        const uint32_t i = uint32_t(x), j = uint32_t(y);
        if (a.GetInt(i + j * a.m_uSize) != 0 || b.GetInt(i + j * b.m_uSize) != 0)
            return;
        visited[Index(x, y)] = 1;
        queue.push_back(uint32_t(Index(x, y)));
    };
    for (const TAV::Point& p : sources) {
        const TAV::Point c = CellOf(p);
        TryEnter(c.x, c.y);
    }
    // The queue is never shortened, only read by a moving index, so entries may be appended during
    // the loop.
    for (size_t uHead = 0; uHead < queue.size(); ++uHead) {
        // Undoes Index: in a box 10 cells wide, 23 is column 3 of row 2.
        const int32_t x = x0 + int32_t(queue[uHead] % uW), y = y0 + int32_t(queue[uHead] / uW);
        TryEnter(x + 1, y);
        TryEnter(x - 1, y);
        TryEnter(x, y + 1);
        TryEnter(x, y - 1);
    }
    // A target whose own cell is blocked was never entered and stays false.
    for (size_t i = 0; i < targetCells.size(); ++i)
        out[i] = Inside(targetCells[i].x, targetCells[i].y) && visited[Index(targetCells[i].x, targetCells[i].y)];
}

}  // namespace ORB
