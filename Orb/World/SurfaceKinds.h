// The surface kinds of entities and of the realm's change mask, as scripts know them from the table EntitySurfaces.
#pragma once

#include <cstdint>

namespace ORB {

// Surface types 0..9 keep triangle lists; 10..18 are flags only.
constexpr int kSurfaceListCount = 10;
constexpr int kSurfaceTypeCount = 19;

// The surface types by index (type 10 has no name); the mask bit of a type is 1 << its index.
constexpr int kCollisionKind = 0;
constexpr int kOccluderKind = 1;
constexpr int kBuildKind = 2;
constexpr int kBuildInWaterKind = 3;
constexpr int kTerrainKind = 4;
constexpr int kWalkKind = 5;
constexpr int kRoadKind = 6;
constexpr int kFlatKind = 7;
constexpr int kScafHeightKind = 8;
constexpr int kSelectionKind = 9;
constexpr int kBlockPassKind = 11;
constexpr int kSailKind = 12;
constexpr int kClearRoadKind = 13;
constexpr int kHeightKind = 14;
constexpr int kGateKind = 15;
constexpr int kServiceKind = 16;
constexpr int kMinHeightKind = 17;
constexpr int kMaxHeightKind = 18;

constexpr uint32_t kSurfCollision = 1u << kCollisionKind;
constexpr uint32_t kSurfOccluder = 1u << kOccluderKind;
constexpr uint32_t kSurfBuild = 1u << kBuildKind;
constexpr uint32_t kSurfBuildInWater = 1u << kBuildInWaterKind;
constexpr uint32_t kSurfTerrain = 1u << kTerrainKind;
constexpr uint32_t kSurfWalk = 1u << kWalkKind;
constexpr uint32_t kSurfRoad = 1u << kRoadKind;
constexpr uint32_t kSurfFlat = 1u << kFlatKind;
constexpr uint32_t kSurfScafHeight = 1u << kScafHeightKind;
constexpr uint32_t kSurfSelection = 1u << kSelectionKind;
constexpr uint32_t kSurfBlockPass = 1u << kBlockPassKind;
constexpr uint32_t kSurfSail = 1u << kSailKind;
constexpr uint32_t kSurfClearRoad = 1u << kClearRoadKind;
constexpr uint32_t kSurfHeight = 1u << kHeightKind;
constexpr uint32_t kSurfGate = 1u << kGateKind;
constexpr uint32_t kSurfMinHeight = 1u << kMinHeightKind;
constexpr uint32_t kSurfMaxHeight = 1u << kMaxHeightKind;
constexpr uint32_t kSurfAll = 0xFFFFFFFF;
constexpr uint32_t kSurfAllPass = 0xD851;
constexpr uint32_t kSurfAllPassAndWalk = 0xD871;

}  // namespace ORB
