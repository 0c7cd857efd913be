// Smoothing a searched cell path to its corner cells and turning the kept cells into the points of a path.
#include "Orb/Movement/AStarPathfinder.h"

#include <cstdint>

namespace ORB {

// In place over c[0] (end) ... c[n-1] (start): the kept cells gather in c[0..k], k < w always,
// and every write lands at or below k, so the cells from the window on stay as searched. A walk
// position P advances along the kept line; Q is where the current run of one cell cost ends, or
// the cell a line test failed at.
bool AStarPathfinder::SmoothPath(std::vector<PassCell>& c, const PathfindConfig& config)
{
    const size_t n = c.size();
    if (n == 0)
        return false;
    size_t k = 0, w = 1;
    PassCell P = c[0];
    size_t j = PathRunEnd(config, c, 0);
    int64_t t = int64_t(j) + 1;
    PassCell Q = c[j];
    bool bBroken = false;
    auto advance = [&](int32_t nSteps) {
        if (w >= n) {
            bBroken = true;
            return;
        }
        if (ChebyshevDistance(c[k], c[w]) <= nSteps) {
            if (c[k] != c[w]) {
                ++k;
                c[k] = c[w];
                P = c[k];
            }
            ++w;
        } else {
            P = WalkCellLine(c[k], c[w], nSteps);
        }
    };
    for (;;) {
        if (c[k] == c[j]) {
            if (j == n - 1) {
                c.resize(k + 1);
                return true;
            }
            j = PathRunEnd(config, c, j);
            t = int64_t(j) + 1;
            Q = c[j];
        }
        const int32_t s = ChebyshevDistance(P, Q);
        if (s == 0)
            return false;
        t = t - 1 - int64_t(uint32_t(ChebyshevDistance(P, c[size_t(t - 1)])) / (2 * uint32_t(s)));
        if (t <= int64_t(w)) {
            advance(ChebyshevDistance(c[k], P) + s);
        } else {
            const PassCell failed = SmoothLineTest(config, P, c[size_t(t)]);
            if (failed.IsValid()) {
                Q = failed;
                continue;
            }
            if (P != c[k]) {
                ++k;
                c[k] = P;
            }
            w = size_t(t);
            advance(s);
        }
        if (bBroken)
            return false;
        t = int64_t(j) + 1;
        Q = c[j];
    }
}

void AStarPathfinder::BuildPointPath(const TAV::Point& start, const TAV::Point* pEnd)
{
    m_PointPath.clear();
    m_PointPath.reserve(m_CellPath.size() + 1);
    for (const PassCell& cell : m_CellPath)
        m_PointPath.push_back(CellCentre(cell));
    m_PointPath.back() = TAV::Point(start.x, start.y);
    if (!pEnd)
        return;
    const TAV::Point end(pEnd->x, pEnd->y);
    if (CellOf(end) == CellOf(m_PointPath.front()))
        m_PointPath.front() = end;
    else
        m_PointPath.insert(m_PointPath.begin(), end);
}

}  // namespace ORB
