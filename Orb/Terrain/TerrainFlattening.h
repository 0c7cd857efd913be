// Terrain flattening under objects, road and crossroad smoothing and the road position test: the blocked-vertex map, the row span tables and the road corridor sweep they share.
#pragma once

#include "Orb/Terrain/ConstructionConsts.h"
#include "Orb/Terrain/Terrain.h"
#include "Tav/Core/crBS3.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crHierarchicalBitGrid.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crVecMath.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

struct lua_State;

namespace ORB {

struct GameObject;
struct Realm;


// Registers RS_TerrainFlatten, RS_RoadSmoothTerrain, RS_CrossroadSmoothTerrain and
// RS_RoadTestPos, in that order, into the globals; the stack is left as found.
void LuaRegisterRoadTerrain(lua_State* L);

namespace TerrainFlattening {

// Everything here works on height vertices (300 world units apart, heights in world units) of the
// terrain last given to Prepare, runs on the script thread under the script lock and is not
// reentrant.
constexpr int kCell = 300;

// One bit per height vertex; set means the vertex must not be moved by flattening or by the
// smoothing of a road. Never saved.
using BlockedMap = TAV::HierarchicalBitGrid<32, TAV::ClassTag("tbgr")>;
// Owned here; null until the first Prepare.
extern BlockedMap* g_pBlockedMap;
// Reads outside the map (or without one) are clear.
bool IsBlocked(int32_t nCol, int32_t nRow);

// Per height-map row the smallest and largest touched column; INT_MAX / -1 for an empty row.
// Rows and columns outside the table (the height map) are ignored by every operation, so shapes
// that leave the map are clipped. Operations iterate the live rows [m_nFirst, m_nEnd).
struct SpanTable {
    std::vector<int32_t> m_min, m_max;
    int32_t m_nCols = 0;
    int32_t m_nFirst = 0, m_nEnd = 0;

    // nRows rows of nCols columns, all empty, all live.
    void Resize(int32_t nRows, int32_t nCols);
    int32_t Rows() const { return int32_t(m_min.size()); }
    bool IsRowEmpty(int32_t nRow) const { return m_max[nRow] < 0; }
    // Empties every row; the live range becomes the whole table.
    void Reset();
    // Empties rows nFirst..nLast (inclusive), clamped to the table.
    void ResetRows(int32_t nFirst, int32_t nLast);
    // The live range nFirst..nEnd-1, clamped to the table.
    void SetLive(int32_t nFirst, int32_t nEnd);
    void SetLiveAll() { SetLive(0, Rows()); }
    // Over the non-empty live rows; INT_MAX, INT_MAX, INT_MIN, INT_MIN when there is none.
    void GetBounds(int32_t& nMinC, int32_t& nMinR, int32_t& nMaxC, int32_t& nMaxR) const;
    bool HasLiveSpans() const;
    void AddCell(int32_t nRow, int32_t nCol);
    // The plain rasteriser: samples every 75 units along the longer axis, then q's cell.
    void AddEdge(const TAV::Point& p, const TAV::Point& q);
    // Every vertex of the grid cell that holds p.
    void AddPointCover(const TAV::Point& p);
    void AddEdgeCover(const TAV::Point& p, const TAV::Point& q);
    // AddEdge over the three edges of the triangle t[0..2].
    void AddTriangleEdges(const TAV::Point* t);
    // Reset, then the three edges of each triangle (three points each); all rows live.
    void RasterizeTriangles(const TAV::Point* pPoints, int nTriangles);
    void RasterizeTrianglesCover(const TAV::Point* pPoints, int nTriangles);
    // Fills every live row span into the blocked map (nothing without one).
    void FillBlocked(bool bValue) const;
};

// The working tables of the operations over one terrain, owned by that terrain (and so by its
// realm); made by the terrain's first Prepare.
struct WorkTables {
    // The area one whole operation touched (also the road sweep's working table) and the rows
    // of the triangle being applied; one row per height-map row after Prepare.
    SpanTable m_spans;
    SpanTable m_triangleSpans;
    // Height-map vertex (x, y in world units, z INT_MAX) -> nearest spline parameter of the road
    // last collected; emptied before each road is collected.
    RoadVertexMap m_roadParams;
};

// The prepared terrain's tables. Before the first Prepare, after Release and once the prepared
// terrain is gone, tables of no rows, which every span operation ignores.
SpanTable& Spans();
SpanTable& TriangleSpans();
RoadVertexMap& RoadParams();
// Called by a terrain that goes: its tables are no longer the prepared ones.
void ForgetTables(const WorkTables* pTables);

// The prepared terrain; null before the first Prepare.
Terrain* GetPreparedTerrain();
// Makes the span tables and the blocked map fit the terrain and marks the vertices under roads,
// crossroads and terrain-changing buildings of pRealm's map. Nothing when the terrain (same
// serial and size) was the last one prepared.
void Prepare(Terrain* pTerrain, Realm* pRealm);
// Forgets the prepared terrain and frees the blocked map (tests, shut-down).
void Release();

// The plane of a triangle through three world points (converted to metres).
TAV::Planef TrianglePlane(const TAV::Point& p0, const TAV::Point& p1, const TAV::Point& p2);
// Height in world units of the plane at the world point (x, y): 0 for a plane within 0.0001 of
// vertical or below 0, 65535 above that, else truncated.
uint16_t PlaneTargetAt(const TAV::Planef& plane, int32_t x, int32_t y);

// How a triangle's plane target t meets a vertex of height h. Every rule but kCrossroad leaves
// blocked vertices alone; the marking rules (and kCrossroad) set the vertex afterwards. Without
// a blocked map no rule changes anything.
enum class VertexRule { kRaiseMark, kLowerMark, kSetMark, kRaise, kLower, kSet, kCrossroad };

// Runs the rule over the vertices under each triangle (in list order) and merges each
// triangle's rows into Spans().
void ApplyTriangles(const TAV::Point* pPoints, int nTriangles, VertexRule rule);
// The falloff of the heights around the area in Spans() over nRadius vertices; the changed 2-D
// box in world units (also added to the height dirty box), empty when nothing changed.
TAV::Box SmoothBorder(int32_t nRadius);
// Adds the falloff's box to the height dirty box without changing heights.
void RestoreArea(int32_t nRadius);
// Writes the vertices under each triangle into the blocked map.
void MarkTriangles(const TAV::Point* pPoints, int nTriangles, bool bValue);

// Flattening of the terrain under an object's triangle lists. Mode 1 marks what it shapes and
// compacts the blocked map; mode 0 ("visible") marks nothing. Lives for one script call; the
// lists are the caller's, three points per triangle. With a secondary list the primary one is
// raised to and the secondary one lowered to, else the primary one is set.
template <int Mode>
class FlattenTerrainOperation final : public TTerrainOperation {
public:
    FlattenTerrainOperation(const TAV::Point* pPrimary, const TAV::Point* pSecondary, int nPrimary, int nSecondary,
                            int32_t nRadius, Realm* pRealm)
        : m_pPrimary(pPrimary), m_pSecondary(pSecondary), m_nPrimary(nPrimary), m_nSecondary(nSecondary),
          m_nRadius(nRadius), m_pRealm(pRealm)
    {
    }
    void Apply() override;

    const TAV::Point* m_pPrimary;
    const TAV::Point* m_pSecondary;  // null: none
    int m_nPrimary;
    int m_nSecondary;
    int32_t m_nRadius;  // falloff, in vertices
    Realm* m_pRealm;    // carried for the realm's object heights
};

// Road corridor sweep: fills Spans() chunk by chunk (512 parameter units) with the corridor of
// width nWidth around the spline and calls fnChunk(window start, window end) with the chunk's
// rows live; a false return stops the sweep. Nothing for a spline of 2-D length 0.
using ChunkAction = std::function<bool(int32_t nStart, int32_t nEnd)>;
void SweepRoad(int32_t nWidth, const TAV::BS3Spline& spline, const ChunkAction& fnChunk);
// Adds each live span vertex not yet in RoadParams() with its nearest parameter in the window
// widened by 512 each way. Always continues.
bool CollectRoadParams(const TAV::BS3Spline& spline, int32_t nStart, int32_t nEnd);
// The spline point nearest to p (2-D) by narrowing nine-sample searches over t0..t1, and its
// parameter.
struct NearestParam {
    TAV::Point m_pt;
    int32_t m_nParam = 0;
};
NearestParam FindNearestParam(const TAV::BS3Spline& spline, const TAV::Point& p, int32_t t0, int32_t t1);

// Checks over RoadParams(), each true when a vertex fails.
bool CheckRoadOutsideMap();
bool CheckRoadUnderwater();
bool CheckRoadSlope(int32_t nMaxAngle);
bool CheckRoadForcedImpassable();

// Result codes of the road test and road smoothing.
enum RoadResult { kRoadOk = 0, kRoadUnderwater = 1, kRoadOutsideMap = 2, kRoadSteepTerrain = 3 };
// The four checks for a short diagonal test road at p; kRoadOk also when there is no road
// system or no vertex was swept.
int TestRoadPosition(Realm* pRealm, const TAV::Point& p, int32_t nMaxAngle);

// Road width: the entity state's width, 1200 without an entity, 0 for a missing state.
int32_t GetRoadWidth(GameObject* pRoad);
// Fills RoadParams() with the road's corridor (empty for a non-road or outside the map).
void CollectRoad(Realm* pRealm, GameObject* pRoad);
// The spline's direction around t (t1 = t - e .. t2 = t + e) and the point at t1.
TAV::Point GetSplineDirection(const TAV::BS3Spline& spline, int32_t t, TAV::Point* pRear);
// Fits the edge profiles through segment side heights and shapes the vertices in RoadParams()
// (test mode: checks bend and tilt only). kRoadOk or kRoadSteepTerrain; *pShaped tells whether
// heights were written (no segment forms when every vertex lies before the shaped part).
int FitRoadProfile(Realm* pRealm, GameObject* pRoad, bool bTest, bool bStitch, bool* pShaped = nullptr);
int SmoothRoad(Realm* pRealm, GameObject* pRoad, bool bTest, bool bStitch, int32_t nMaxAngle);
void BlurRoad(Realm* pRealm, GameObject* pRoad);
void MarkRoad(Realm* pRealm, GameObject* pRoad, bool bValue);

// Convex hull of four points by gift wrapping from the point of largest y; the hull count
// (fewer than four for collinear or coinciding points).
int GiftWrap(const TAV::Point pts[4], TAV::Point hull[4]);
void MarkCrossroad(Realm* pRealm, GameObject* pCrossroad, bool bValue);
// The road end nearer to p (half a width in from the spline ends) and the road's slope there.
void GetRoadEndNear(Realm* pRealm, GameObject* pRoad, const TAV::Point& p, TAV::Point& end, TAV::Point& slope);
// Flattens the crossroad's quadrilateral to a plane fitted to its connected roads; nMinHeight
// INT_MIN: none given.
void SmoothCrossroad(Realm* pRealm, GameObject* pCrossroad, int32_t nMinHeight);

}  // namespace TerrainFlattening
}  // namespace ORB
