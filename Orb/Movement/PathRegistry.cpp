// The path registry: registration of searched paths, the stale marking of paths crossing a changed box, and its segment geometry.
#include "Orb/Movement/PathRegistry.h"

#include "Orb/Movement/PathComponent.h"

#include <algorithm>
#include <climits>
#include <set>

namespace ORB {

namespace {

// Ordered by address, as the stale marking walks it.
std::set<GameObject*> g_PathRegistry;

// Yields -1, 0 or 1, so the product of two results is negative only for strictly opposite signs.
int Sign(int64_t v)
{
    return (v > 0) - (v < 0);
}

}  // namespace

void RegisterPath(ComponentPath& path, GameObject* pUnit)
{
    // The flag mirrors membership in the set, so a repeated call costs no lookup. It also leaves
    // the stored box as it is; PathCrossesBox refreshes that when needed.
    if (path.m_uFlags & nPathRegistered)
        return;
    ComputePathBox(path);
    g_PathRegistry.insert(pUnit);
    path.m_uFlags |= nPathRegistered;
}

void UnregisterPath(ComponentPath& path, GameObject* pUnit)
{
    if (!(path.m_uFlags & nPathRegistered))
        return;
    g_PathRegistry.erase(pUnit);
    path.m_uFlags &= ~nPathRegistered;
}

// Only a valid path that is not direct stays registered. Call this after changing those flags:
// once ResetPath has cleared the valid bit, for instance, it takes the unit out of the set.
void UpdatePathRegistration(ComponentPath& path, GameObject* pUnit)
{
    if ((path.m_uFlags & nPathValid) && !(path.m_uFlags & nPathDirect))
        RegisterPath(path, pUnit);
    else
        UnregisterPath(path, pUnit);
}

void ClearDestlocks()
{
    g_PathRegistry.clear();
}

size_t GetRegisteredPathCount()
{
    return g_PathRegistry.size();
}

// Asks the set itself rather than the component's flag. The cast only fits the key type; the unit
// is not modified.
bool IsPathRegistered(const GameObject* pUnit)
{
    return g_PathRegistry.count(const_cast<GameObject*>(pUnit)) != 0;
}

void ComputePathBox(ComponentPath& path)
{
    // The limits start inverted so that the first point replaces them all. An empty path keeps the
    // inverted box, which PathCrossesBox avoids by requiring two points.
    TAV::Box box(TAV::Point(INT_MAX, INT_MAX, TAV::nInvalidZ), TAV::Point(INT_MIN, INT_MIN, TAV::nInvalidZ));
    for (const TAV::Point& p : path.m_vPath) {
        box.min.x = std::min(box.min.x, p.x);
        box.min.y = std::min(box.min.y, p.y);
        box.max.x = std::max(box.max.x, p.x);
        box.max.y = std::max(box.max.y, p.y);
    }
    path.m_pathBox = box;
}

bool SegmentCrossesBox(const TAV::Point& a, const TAV::Point& b, const TAV::Box& box)
{
    // The comparisons include equality, so a segment that merely touches the border from outside
    // does not cross.
    if (std::min(a.x, b.x) >= box.max.x || std::min(a.y, b.y) >= box.max.y || std::max(a.x, b.x) <= box.min.x ||
        std::max(a.y, b.y) <= box.min.y)
        return false;
    // The line through a and b at a corner; products of two such values overflow even 64 bits,
    // so only their signs are compared.
    const int64_t nDy = int64_t(b.y) - a.y, nDx = int64_t(a.x) - b.x;
    auto f = [&](int32_t x, int32_t y) { return Sign(nDy * (int64_t(x) - a.x) + nDx * (int64_t(y) - a.y)); };
    // Corners on opposite sides of the line mean that it cuts the box. For a segment from (0,0) to
    // (10,10) and a box from (2,4) to (6,8), the first corner gives -1 and (6,4) gives 1, hence a
    // crossing.
    const int s0 = f(box.min.x, box.min.y);
    for (int s : {f(box.max.x, box.min.y), f(box.max.x, box.max.y), f(box.min.x, box.max.y)})
        if (s0 * s < 0)
            return true;
    return false;
}

bool PathCrossesBox(ComponentPath& path, const TAV::Box& box)
{
    if (path.m_vPath.size() < 2 || !TAV::Box::Intersects2D(path.m_pathBox, box))
        return false;
    // Walking removes points after registration, so the stored box can be larger than what
    // remains. The fresh box can reject the path before its segments are tested.
    ComputePathBox(path);
    if (!TAV::Box::Intersects2D(path.m_pathBox, box))
        return false;
    for (size_t i = 0; i + 1 < path.m_vPath.size(); ++i)
        if (SegmentCrossesBox(path.m_vPath[i], path.m_vPath[i + 1], box))
            return true;
    return false;
}

void InvalidatePathsInBox(const TAV::Box& box)
{
    // Heights are compared only when the box has them, as a flat box is valid too.
    const bool bInverted = box.min.x > box.max.x || box.min.y > box.max.y || (box.HasZ() && box.min.z > box.max.z);
    if (box.IsEmpty() || bInverted)
        return;
    for (GameObject* pUnit : g_PathRegistry) {
        ComponentPath* pPath = GetPathRequest(pUnit);
        if (pPath && PathCrossesBox(*pPath, box)) {
            // A maximum below the minimum is an impossible range and serves as the stale mark. The
            // points and the registration stay, so the set is not altered while the loop walks it.
            pPath->m_nMaxRange = -1;
            pPath->m_nMinRange = 1;
        }
    }
}

// Here the lock amounts to the registration: the unit leaves the set, while its path and ranges
// remain.
void ReleaseDestinationLock(GameObject* pObject)
{
    if (ComponentPath* pPath = GetPathRequest(pObject))
        UnregisterPath(*pPath, pObject);
}

// Registers the unit only if its path flags allow it; otherwise the same call removes an earlier
// registration.
void TakeDestinationLock(GameObject* pObject)
{
    if (ComponentPath* pPath = GetPathRequest(pObject))
        UpdatePathRegistration(*pPath, pObject);
}

}  // namespace ORB
