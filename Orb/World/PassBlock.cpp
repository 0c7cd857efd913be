// The two pass-map rasterisers of objects' blocking surfaces: a row scan over the triangles' cell window with per-triangle distance tracking.
#include "Orb/World/PassBlock.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/WalkableSurfaces.h"
#include "Tav/Core/crRotation.h"
#include "Tav/Core/crSolidIntersect.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace ORB {

namespace {

// Clears cells of the land or wide-land pass map where the lifted ground point of a cell comes too
// near an object's triangles. Both entry points run the same BlockPass, told apart only by a
// constant set of radius, height scale and window margins. BlockPass derives an object-space box
// and a window of cells, prepares one record per triangle, then scans the window row by row and
// drops cells by cheap tests before it measures distances. Ground heights come from
// WalkableSurfaces, so that index has to be current before these functions run.
struct PassMapKind {
    bool m_bWide;
    int32_t m_nRadius;
    int64_t m_nZScale;
    int32_t m_nLowMargin;   // first cell = (min - this) / 75
    int32_t m_nHighMargin;  // last cell = (max + this) / 75
};

// Heights shrink by 150 / 1500, so the radius of 75 reaches 750 units up or down, the same reach
// as 300 at 600 / 1500 on the wide map. The margins follow from cell centres at offset 37:
// triangles from x = 200 to 300 give columns 161 / 75 = 2 to 338 / 75 = 4, centres 187 to 337,
// while the centres at 112 and 412 are out of reach.
constexpr PassMapKind kLand = {false, 75, 150, 39, 38};
constexpr PassMapKind kWideLand = {true, 300, 600, 264, 263};
constexpr int32_t kCell = 75;
constexpr int32_t kCentre = 37;
constexpr int32_t kWalkHeight = 700;
constexpr int32_t kHeightMargin = 750;
constexpr int32_t kBoxMargin = 751;

// z * k / 1500, rounded half away from zero.
int32_t ScaleZ(int32_t z, int64_t k)
{
    // The half is added by sign because integer division truncates towards zero: with k = 150, z =
    // 5 gives 1500 / 1500 = 1, z = -5 gives -1 and z = 4 gives 1350 / 1500 = 0.
    const int64_t n = int64_t(z) * k;
    return int32_t((n >= 0 ? n + 750 : n - 750) / 1500);
}

struct TriangleRecord {
    TAV::Point v[3];
    TAV::Box box;
    // Dot products of the two edges leaving v[0]; they do not depend on the cell, so they are
    // worked out once and handed to each distance call.
    int64_t a = 0, b = 0, c = 0;
    // Smallest squared distance that missed so far in the current row.
    uint64_t uMinDist = 0;
    // First row in which the triangle is tested again; INT_MIN holds nothing back.
    int32_t nRetestRow = INT_MIN;
};

int64_t Dot(const TAV::Point& u, const TAV::Point& v)
{
    // Widened before multiplying, since a product of two 32-bit edge lengths overflows from about
    // 46341 units.
    return int64_t(u.x) * v.x + int64_t(u.y) * v.y + int64_t(u.z) * v.z;
}

bool InBox3(const TAV::Box& box, const TAV::Point& p)
{
    return p.x >= box.min.x && p.x < box.max.x && p.y >= box.min.y && p.y < box.max.y && p.z >= box.min.z &&
           p.z < box.max.z;
}

void BlockPass(const PassMapKind& kind, GameObject* pObject, const TAV::Point* pPoints, int nTriangles, uint32_t uKind)
{
    Realm* pRealm = GameSession::GetRealm();
    if (nTriangles <= 0 || !pRealm || !pObject->m_pEntity)
        return;
    ITerrain* pTerrain = pRealm->GetTerrain();
    const int32_t nAngle = pObject->GetAngle();
    const TAV::Point axis = pObject->GetAxis();
    const TAV::Point pos = pObject->GetVisualPosAt(pObject->GetTime());

    TAV::Box objBox;
    pObject->m_pEntity->GetSurfacesBBox(pObject->m_state, uKind, objBox);
    if (pObject->IsMirrored()) {
        // Mirroring negates x, which also swaps the ends: -100..300 becomes -300..100.
        const int32_t nMinX = objBox.min.x;
        objBox.min.x = -objBox.max.x;
        objBox.max.x = -nMinX;
    }
    const int32_t nScale = pObject->m_scale;
    objBox.min = TAV::Point::ScaleMulDiv(objBox.min, nScale, 100);
    objBox.max = TAV::Point::ScaleMulDiv(objBox.max, nScale, 100);
    const bool bBoxZ = objBox.HasZ();
    // Added after scaling so that the margin stays in world units; 751 is more than the 750 height
    // reach and both radii.
    objBox.Grow(TAV::Point(kBoxMargin, kBoxMargin, bBoxZ ? kBoxMargin : TAV::nInvalidZ));

    TAV::Point lo = pPoints[0], hi = pPoints[0];
    for (int i = 1; i < nTriangles * 3; ++i) {
        lo = TAV::Point(std::min(lo.x, pPoints[i].x), std::min(lo.y, pPoints[i].y), std::min(lo.z, pPoints[i].z));
        hi = TAV::Point(std::max(hi.x, pPoints[i].x), std::max(hi.y, pPoints[i].y), std::max(hi.z, pPoints[i].z));
    }
    const int64_t nWindowLow = int64_t(lo.z) - kHeightMargin, nWindowHigh = int64_t(hi.z) + kHeightMargin;
    const int32_t nColFirst = std::max(0, (lo.x - kind.m_nLowMargin) / kCell);
    const int32_t nColLast = std::min(pTerrain->GetMapWidth() / kCell - 1, (hi.x + kind.m_nHighMargin) / kCell);
    const int32_t nRowFirst = std::max(0, (lo.y - kind.m_nLowMargin) / kCell);
    const int32_t nRowLast = std::min(pTerrain->GetMapHeight() / kCell - 1, (hi.y + kind.m_nHighMargin) / kCell);

    std::vector<TriangleRecord> tris(static_cast<size_t>(nTriangles));
    for (int t = 0; t < nTriangles; ++t) {
        TriangleRecord& r = tris[size_t(t)];
        for (int i = 0; i < 3; ++i) {
            r.v[i] = pPoints[t * 3 + i];
            r.v[i].z = ScaleZ(r.v[i].z, kind.m_nZScale);
        }
        r.box = TAV::Box(r.v[0], r.v[0]);
        for (int i = 1; i < 3; ++i) {
            r.box.min = TAV::Point(std::min(r.box.min.x, r.v[i].x), std::min(r.box.min.y, r.v[i].y),
                                   std::min(r.box.min.z, r.v[i].z));
            r.box.max = TAV::Point(std::max(r.box.max.x, r.v[i].x), std::max(r.box.max.y, r.v[i].y),
                                   std::max(r.box.max.z, r.v[i].z));
        }
        // The z margin of 750 applies to scaled heights and exceeds both radii, so this box cannot
        // reject a cell that the distance test would accept.
        r.box.Grow(TAV::Point(kind.m_nRadius, kind.m_nRadius, kHeightMargin));
        const TAV::Point e1 = r.v[1] - r.v[0], e2 = r.v[2] - r.v[0];
        r.a = Dot(e1, e1);
        r.b = Dot(e1, e2);
        r.c = Dot(e2, e2);
    }

    const uint64_t uRadius2 = uint64_t(kind.m_nRadius) * uint64_t(kind.m_nRadius);
    size_t uLastHit = 0;
    for (int32_t row = nRowFirst; row <= nRowLast; ++row) {
        for (TriangleRecord& r : tris)
            r.uMinDist = 4294967295u;
        for (int32_t col = nColFirst; col <= nColLast; ++col) {
            const TAV::Point centre(col * kCell + kCentre, row * kCell + kCentre, TAV::nInvalidZ);
            // A cell that is already blocked has nothing left to clear, so its ground lookup and
            // distance tests are saved.
            if (kind.m_bWide ? !pTerrain->IsWideLandPassable(centre) : !pTerrain->IsLandPassable(centre))
                continue;
            GameObject* pGroundObject = nullptr;
            const int32_t nGround = WalkableSurfaces::GetWalkableZAndObject(centre.x, centre.y, &pGroundObject);
            const int64_t nLifted = int64_t(nGround) + kWalkHeight;
            if (nLifted < nWindowLow || nLifted >= nWindowHigh)
                continue;
            if (uKind == kSurfBlockPass && pGroundObject == pObject)
                continue;
            const int32_t nH = int32_t(nLifted);
            const bool bZ = nH != TAV::nInvalidZ && pos.z != TAV::nInvalidZ;
            TAV::Point local(centre.x - pos.x, centre.y - pos.y, bZ ? nH - pos.z : TAV::nInvalidZ);
            TAV::Point rotated;
            // Turning the point back by the object's angle lets one axis-aligned box reject the
            // cell before the loop over triangles.
            TAV::RotateAxisAngle(axis, -nAngle, local, rotated);
            if (rotated.x < objBox.min.x || rotated.x >= objBox.max.x || rotated.y < objBox.min.y ||
                rotated.y >= objBox.max.y)
                continue;
            if (bZ && bBoxZ && (rotated.z < objBox.min.z || rotated.z >= objBox.max.z))
                continue;
            const TAV::Point test(centre.x, centre.y, ScaleZ(nH, kind.m_nZScale));
            for (size_t n = 0; n < tris.size(); ++n) {
                // Starts at the triangle that blocked the last cleared cell, a likely hit for its
                // neighbour; the modulo still reaches each triangle once.
                const size_t t = (n + uLastHit) % tris.size();
                TriangleRecord& r = tris[t];
                if (row < r.nRetestRow || !InBox3(r.box, test))
                    continue;
                const uint64_t d = TAV::DistPointTriangle2(test, r.v[0], r.v[1], r.v[2], r.a, r.b, r.c);
                // Once lowered, uMinDist holds a miss, so a larger distance is no hit either. The
                // triangle counts as left behind and rests until the next row, where uMinDist
                // starts afresh.
                if (d > r.uMinDist) {
                    r.nRetestRow = row + 1;
                    continue;
                }
                if (d < uRadius2) {
                    pTerrain->ClearPassCell(kind.m_bWide, centre);
                    uLastHit = t;
                    break;
                }
                r.uMinDist = d;
            }
        }
    }
}

}  // namespace

// Touches the land map alone; the wide-land map needs its own call, with its own window and
// radius.
void BlockLandPass(GameObject* pObject, const TAV::Point* pPoints, int nTriangles, uint32_t uKind)
{
    BlockPass(kLand, pObject, pPoints, nTriangles, uKind);
}

void BlockWideLandPass(GameObject* pObject, const TAV::Point* pPoints, int nTriangles, uint32_t uKind)
{
    BlockPass(kWideLand, pObject, pPoints, nTriangles, uKind);
}

}  // namespace ORB
