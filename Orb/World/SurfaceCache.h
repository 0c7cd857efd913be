// World-space object surfaces: the surface record, the per-kind triangle lists that collection fills, and the frame-aged cache of built surfaces.
#pragma once

#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crGeomTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace ORB {

struct GameObject;

// One triangle in world coordinates with the entity surface's type byte (for terrain surfaces
// the terrain type it paints).
struct WorldSurface {
    uint8_t m_uType = 0;
    TAV::Point m_Corners[3];
};
using SurfaceList = std::vector<WorldSurface>;

// Triangles gathered per surface kind: three points and one value per triangle.
struct SurfaceTriangleLists {
    std::vector<TAV::Point> m_Points[kSurfaceTypeCount];
    std::vector<int32_t> m_Values[kSurfaceTypeCount];
    int32_t m_Counts[kSurfaceTypeCount] = {};
    // Empties every list, keeping the memory.
    void Clear();
};

// Built surface lists per object and kind. A frame counter ages the entries: nothing is stored
// before the first Trim, and Trim keeps at most the 800 youngest once the cache holds 1000
// entries. Used only by the thread that holds the script lock.
class SurfaceCache {
public:
    // A copy of the cached list into out; false when the object or the kind is not cached. A hit
    // does not make the entry younger.
    bool Find(const GameObject* pObject, int32_t nKind, SurfaceList& out) const;
    // Stores the list unless the kind is cached already; nothing while the frame counter is 0.
    void Add(const GameObject* pObject, int32_t nKind, const SurfaceList& list);
    // Drops the object's entry with all its lists.
    void Remove(const GameObject* pObject);
    void Clear();
    // Once per game tick: ages the entries out and advances the frame counter.
    void Trim();

    std::size_t GetEntryCount() const { return m_Entries.size(); }
    uint32_t GetFrame() const { return m_uFrame; }

private:
    struct Entry {
        uint32_t m_uStamp = 0;
        std::map<int32_t, SurfaceList> m_Lists;
    };
    std::unordered_map<const GameObject*, Entry> m_Entries;
    uint32_t m_uFrame = 0;
};

// The installed realm's cache (GameSession::GetRealm()); null without a realm, when nothing is
// cached.
SurfaceCache* GetRealmSurfaceCache();

}  // namespace ORB
