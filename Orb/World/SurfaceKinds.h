// The surface kinds of entities and of the realm's change mask, as scripts know them from the table EntitySurfaces.
#pragma once

#include <cstdint>

namespace ORB {

// Surface types 0..9 keep triangle lists; 10..18 are flags only.
constexpr int kSurfaceListCount = 10;
constexpr int kSurfaceTypeCount = 19;

constexpr uint32_t kSurfCollision = 0x1;
constexpr uint32_t kSurfOccluder = 0x2;
constexpr uint32_t kSurfBuild = 0x4;
constexpr uint32_t kSurfBuildInWater = 0x8;
constexpr uint32_t kSurfTerrain = 0x10;
constexpr uint32_t kSurfWalk = 0x20;
constexpr uint32_t kSurfRoad = 0x40;
constexpr uint32_t kSurfFlat = 0x80;
constexpr uint32_t kSurfScafHeight = 0x100;
constexpr uint32_t kSurfSelection = 0x200;
constexpr uint32_t kSurfBlockPass = 0x800;
constexpr uint32_t kSurfSail = 0x1000;
constexpr uint32_t kSurfClearRoad = 0x2000;
constexpr uint32_t kSurfHeight = 0x4000;
constexpr uint32_t kSurfGate = 0x8000;
constexpr uint32_t kSurfMinHeight = 0x20000;
constexpr uint32_t kSurfMaxHeight = 0x40000;
constexpr uint32_t kSurfAll = 0xFFFFFFFF;
constexpr uint32_t kSurfAllPass = 0xD851;
constexpr uint32_t kSurfAllPassAndWalk = 0xD871;

}  // namespace ORB
