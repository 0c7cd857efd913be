// Game objects' flag words: the game, class and enum flag bits and the enum flags that tell an object's kind.
#pragma once

#include <cstdint>

namespace ORB {

// Game flags (gof*).
constexpr uint32_t gofEditorSelection = 0x1;
constexpr uint32_t gofEditorCursorObj = 0x2;
constexpr uint32_t gofPermanent = 0x4;
constexpr uint32_t gofAlwaysRenderable = 0x8;
constexpr uint32_t gofOccludes = 0x10;
constexpr uint32_t gofRealTimeAnim = 0x20;
constexpr uint32_t gofTransformChanged = 0x40;  // no script name
constexpr uint32_t gofMoving = 0x80;            // no script name: a move or rotation transition runs
constexpr uint32_t gofMaterialChanged = 0x100;  // no script name
constexpr uint32_t gofBoneTransform = 0x200;
constexpr uint32_t gofSyncState = 0x400;
constexpr uint32_t gofOnGround = 0x800;
constexpr uint32_t gofOnWater = 0x1000;
constexpr uint32_t gofOnSurface = 0x2000;
constexpr uint32_t gofGrassBender = 0x4000;
constexpr uint32_t gofZClip = 0x8000;
constexpr uint32_t gofRimHighlight = 0x10000;
constexpr uint32_t gofAnimated = 0x80000;
constexpr uint32_t gofLookatTarget = 0x100000;
constexpr uint32_t gofLockedOrientation = 0x200000;
constexpr uint32_t gofWhiteColored = 0x400000;
constexpr uint32_t gofMirrored = 0x800000;     // no script name: local y is negated
constexpr uint32_t gofDeposition = 0x1000000;
constexpr uint32_t gofBoneSpot = 0x2000000;    // no script name: hangs on a bone-bound spot of its parent
constexpr uint32_t gofOnSpot = 0x4000000;      // no script name: sits on a spot
constexpr uint32_t gofDirtyVisuals = 0x8000000;
constexpr uint32_t gofVisualAnim = 0x10000000;  // no script name
constexpr uint32_t gofEditorCallback = 0x20000000;
constexpr uint32_t gofSpecialOrientMode = 0x40000000;
constexpr uint32_t gofGameSpecificFlag0 = 0x80000000;
// A change of any of these bits also raises gofTransformChanged / gofDirtyVisuals.
constexpr uint32_t gofTransformMask = 0x42A03800;
constexpr uint32_t gofVisualMask = 0x418003;

// Class flags (cf*).
constexpr uint32_t cfComponentAttach = 0x1;
constexpr uint32_t cfComponentCustomData = 0x2;
constexpr uint32_t cfComponentRoad = 0x4;
constexpr uint32_t cfComponentPath = 0x8;
constexpr uint32_t cfLuaObject = 0x100;
constexpr uint32_t cfBakeInGrass = 0x200;
constexpr uint32_t cfHasBillboard = 0x400;
constexpr uint32_t cfNoHeightSurfs = 0x800;
constexpr uint32_t cfParticles = 0x2000;
constexpr uint32_t cfCodeRenderable = 0x8000;
constexpr uint32_t cfFadeWithParent = 0x20000;
constexpr uint32_t cfLight = 0x10000;
constexpr uint32_t cfSyncObject = 0x80000;
constexpr uint32_t cfCrossroad = 0x100000;  // a road object that is a junction
constexpr uint32_t cfTerrainNormalOnPlace = 0x200000;  // the editor stands placed objects on the ground's normal
constexpr uint32_t cfNoOrientation = 0x400000;  // walking never turns the object
constexpr uint32_t cfAlphaRefAnim = 0x1000000;
constexpr uint32_t cfAudible = 0x2000000;

// Enum flags (ef*); bit 0 is the live bit.
constexpr uint32_t efLive = 0x1;
constexpr uint32_t efVisibleAfterFCR = 0x2;
constexpr uint32_t efVisible = 0x8;
constexpr uint32_t efCameraRepulse = 0x10;  // the camera keeps clear of it
constexpr uint32_t efResting = 0x80;
constexpr uint32_t efBuilding = 0x100;
constexpr uint32_t efUnit = 0x200;
constexpr uint32_t efPathExecObstacle = 0x400;  // walking units steer around it
constexpr uint32_t efDestlock = 0x800;
constexpr uint32_t efMarker = 0x2000;
constexpr uint32_t efVisibleOnMinimap = 0x40;
constexpr uint32_t efWalkable = 0x4000;
constexpr uint32_t efHasBillboard = 0x8000;
constexpr uint32_t efShadow = 0x10000;  // casts a shadow
constexpr uint32_t efBlockPass = 0x80000;
constexpr uint32_t efCollision = 0x100000;
constexpr uint32_t efRoad = 0x200000;  // surfaces come from the realm's road system
constexpr uint32_t efRoot = 0x1000000;
// The game rules' flags: construction may clear the object away, construction is blocked by it,
// it is a tree (the construction obstacles read them).
constexpr uint32_t efRemovedByConstruction = 0x20000000;
constexpr uint32_t efBlockConstruction = 0x40000000;
constexpr uint32_t efTree = 0x80000000;
// The enum flags that tell an object's kind: the ones a class may imply for its objects, which map
// queries by class compare. The game's flag registration adds efTree.
extern uint32_t g_uClassEnumFlagsMask;

}  // namespace ORB
