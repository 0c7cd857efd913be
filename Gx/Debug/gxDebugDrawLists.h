// The script debug shapes: vectors, splines, polygons, terrain rectangles and terrain circles that scripts add and clear, each list under its own lock, with the global vector offset.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Tav/Core/crBS3.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Core/crVecMath.h"

namespace ORB {
class ITerrain;
}

namespace GX {

// World units; default (0, 0, 10). A z of INT_MAX makes every stored z INT_MAX (a 2-D offset).
TAV::Point GetDbgVectorOffset();
void SetDbgVectorOffset(const TAV::Point& offset);

struct DbgVector {
    TAV::Point start;   // world units
    TAV::Point vector;
    uint32_t color = 0;
};

// A coloured polyline in renderer units.
struct DbgPolyline {
    uint32_t color = 0;
    std::vector<TAV::Vec3f> points;
};

// Every add takes the current realm's terrain (null when there is none) for the heights of
// points given with z INT_MAX: the larger of terrain and water height, 0 without a terrain.
class DbgVectorsRenderable {
public:
    static DbgVectorsRenderable& Get();
    void Add(const ORB::ITerrain* pTerrain, const TAV::Point& start, const TAV::Point& vector, uint32_t color);
    void Clear();
    std::vector<DbgVector> Snapshot() const;
    // Calls fn(const DbgVector&) for every entry under the list's lock, without copying the list.
    template <class F>
    void ForEach(F&& fn) const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const DbgVector& v : m_Entries)
            fn(v);
    }

private:
    mutable std::mutex m_Lock;
    std::vector<DbgVector> m_Entries;
};

// The four polyline lists share their storage and differ in how they are filled.
class DbgPolylineList {
public:
    void Clear();
    std::vector<DbgPolyline> Snapshot() const;
    // Calls fn(const DbgPolyline&) for every line under the list's lock, without copying them.
    template <class F>
    void ForEach(F&& fn) const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const auto& p : m_Lines)
            fn(*p);
    }

protected:
    void Append(std::unique_ptr<DbgPolyline> pLine);

private:
    mutable std::mutex m_Lock;
    std::vector<std::unique_ptr<DbgPolyline>> m_Lines;
};

class DbgSplinesRenderable : public DbgPolylineList {
public:
    static DbgSplinesRenderable& Get();
    // Needs a terrain. A negative segment count becomes the length / 100 (at least 2); one
    // segment stores the start point only.
    void Add(const ORB::ITerrain* pTerrain, int32_t nSegments, const TAV::BS3Spline& spline, uint32_t color);
};

class DbgPolygonesRenderable : public DbgPolylineList {
public:
    static DbgPolygonesRenderable& Get();
    void Add(const ORB::ITerrain* pTerrain, int32_t nCount, const TAV::Point* pPoints, uint32_t color);
};

class DbgTerrainRectRenderable : public DbgPolylineList {
public:
    static DbgTerrainRectRenderable& Get();
    // The rectangle's edges sampled about every 100 world units, on the terrain; needs a terrain.
    void Add(const ORB::ITerrain* pTerrain, uint32_t color, const TAV::Point& cornerA, const TAV::Point& cornerB);
};

class DbgTerrainCircleRenderable : public DbgPolylineList {
public:
    static DbgTerrainCircleRenderable& Get();
    // Needs a terrain and a positive radius; a negative segment count becomes radius × 44 / 700,
    // at least 3.
    void Add(const ORB::ITerrain* pTerrain, int32_t nRadius, const TAV::Point& centre, uint32_t color, int32_t nSegments);
};

// Empties the five lists, each under its own lock.
void DbgClearAll();

}  // namespace GX
