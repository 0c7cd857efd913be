// The terrain scene of a realm as the frame build sees it: the patches a scene covers and the collection of the objects on them (one patch over the whole map until the terrain renderer exists).
#pragma once

#include <cstdint>

#include "Gx/Render/gxObjectCollect.h"

namespace ORB {
class IMap;
class Terrain;
}  // namespace ORB

namespace GX {

struct TSceneDescr;

class TerrainScene {
public:
    TerrainScene(ORB::Terrain* pTerrain, ORB::IMap* pMap) : m_pTerrain(pTerrain), m_pMap(pMap) {}

    // The patches of a scene for a parity: the one patch over the map, at distance 0.
    void SelectPatches(TSceneDescr& scene, int32_t nParity);
    // Collects the objects of the scene's patches into its queue, spread over the CPU workers
    // and the calling thread; returns when all are pushed. Objects need the live and visible
    // enum flags.
    void CollectPatches(CollectContext& ctx, TSceneDescr& scene, int32_t nParity, uint32_t uPassFlags);

    ORB::Terrain* m_pTerrain;
    ORB::IMap* m_pMap;
};

}  // namespace GX
