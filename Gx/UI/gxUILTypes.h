// The interface layer's plain records: draw items, vertices, batches, second-texture records, interpolation records and sprite-animation parameters.
#pragma once
#include <climits>
#include <cstdint>

#include "Gx/Assets/gxTextureTable.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

class Video;

// Item types of the command list (8, 9 and 10 are never item types: they are batch kinds).
enum UILItemType : int32_t {
    kUILImage = 0,
    kUILTexture = 1,
    kUILText = 2,
    kUILSolidRect = 3,
    kUILMinimap = 4,
    kUILSolidTriangle = 5,
    kUILVideo = 6,
    kUILLine = 7,
    kUILBeginMask = 11,
    kUILEndMask = 12,
    kUILDisableMask = 13,
};
// Batch kinds of the executor; 1, 4, 6 and the mask kinds share the item types' numbers.
enum UILBatchKind : int32_t {
    kUILBatchQuad = 1,
    kUILBatchMinimap = 4,
    kUILBatchVideo = 6,
    kUILBatchTriangles = 8,
    kUILBatchLines = 9,
    kUILBatchAALines = 10,
};
constexpr int32_t kUILFlagAntialiased = 1;  // UILDrawItem::flags of a type-7 item

constexpr TAV::Point kUILNoPoint{0, 0, INT_MAX};

// One recorded drawing call, copied by value into the command list. Geometry is in whole screen
// pixels: P0/P1 destination (a triangle's corners in P0-P2, a line's ends in P0/P1 with the width
// in both z), P2/P3 the source box (empty: the whole image), P4/P5 the clip box.
struct UILDrawItem {
    int32_t type = 0;
    int32_t entry = 0;
    int32_t deviceTexture = -1;
    TextureId texture = -1;
    Video* video = nullptr;  // not owned
    TAV::Point P[6] = {kUILNoPoint, kUILNoPoint, kUILNoPoint, kUILNoPoint, kUILNoPoint, kUILNoPoint};
    int32_t clipInterpolation = 0;
    uint32_t color = 0;  // 0xAARRGGBB
    int32_t blendMode = 1;
    TAV::Point pivot = kUILNoPoint;
    int32_t interpolation = 0;
    int32_t animation = -1;
    int32_t secondTexture = -1;
    int32_t flags = 0;
    float angle = 0.0f;  // radians about the pivot
    uint8_t desaturation = 0;
};

// The 40-byte vertex of "UIL.fx": clip-space position with y down (0 at the top row).
struct UILVertex {
    float x, y;
    float u, v;
    float secondU, secondV;
    float desaturation;  // 0..1
    float secondAngle;   // radians
    float secondAspect;  // width / height of what the second coordinates address
    uint32_t color;      // 0xAARRGGBB
};
static_assert(sizeof(UILVertex) == 40);

// One draw call or state change of the replay. Boxes and the pivot in 1/256 pixel, the source in
// texels of the texture.
struct UILBatch {
    int32_t kind = 0;
    TAV::Box destination;
    TAV::Box clip;
    TAV::Box source;
    TAV::Point textureSize;
    int32_t texture = -1;  // device texture; the mask texture for the minimap
    Video* video = nullptr;  // kind 6; a field of its own so a 64-bit pointer is never cut
    uint32_t color = 0;
    uint8_t desaturation = 0;
    float angle = 0.0f;
    int32_t pivotX = 0, pivotY = 0;
    int32_t blendMode = 1;
    uint8_t indexed = 0;
    int32_t first = 0;          // kinds 8-10: first vertex; kinds 1 and 6: the draw item, -1 none
    int32_t count = 0;          // kinds 8-10: vertex count; kinds 1 and 6: second texture's device texture, -1 none
};

// The second texture of one item, built when the item is recorded under a request.
struct UILSecondTexture {
    int32_t kind = 1;  // 0 image-cache entry, 1 texture
    int32_t entry = -1;
    int32_t deviceTexture = -1;
    TextureId texture = -1;
    float angle = 0.0f;
    TAV::Box source;
    uint8_t clamp = 1;
    int32_t interpolation = 0;
    int32_t animation = -1;
};

// Interpolation types and flags.
enum UILInterpolationType : int32_t {
    kIntRect = 1,
    kIntRotate = 2,
    kIntAlpha = 3,
    kIntColor = 4,
    kIntDesaturation = 5,
};
enum UILInterpolationFlags : int32_t {
    kIntfInverse = 1,
    kIntfPingPong = 2,
    kIntfLooping = 4,
    kIntfGameTime = 8,
    kIntfBackToStart = 16,
    kIntfFrozen = 32,
    kIntfIgnoreParent = 256,
};

// Nineteen 32-bit fields. Values are in 1/256 units; times in ms.
struct UILInterpolation {
    int32_t type = 0;
    int32_t start[4] = {0, 0, 0, 0};
    int32_t end[4] = {0, 0, 0, 0};
    int32_t current[4] = {0, 0, 0, 0};
    int32_t startTime = 0;
    int32_t duration = 0;
    int32_t freeze = 0;  // the freeze time; also receives the time of every evaluation
    int32_t easing = 0;
    int32_t flags = 0;
    int32_t parent = 0;
};
static_assert(sizeof(UILInterpolation) == 19 * 4);

// Sprite-sheet animation of one item.
enum UILAnimFlags : uint16_t {
    kAnimRevert = 1,
    kAnimReverse = 2,
    kAnimRealtime = 4,
    kAnimSequential = 8,
};
struct UILAnimParams {
    uint16_t flags = 0;
    uint16_t rows = 1;
    int16_t columns = 1;
    int16_t loops = 0;  // 0 endless
    int16_t startFrame = 1;
    int16_t intervalFrames = 24;
    int16_t intervalDuration = 1000;
    int32_t startTime = 0;
    int16_t currentFrame = -1;
    int16_t activeFrame = -1;
    int16_t activeFramesTotal = -1;
};

}  // namespace GX
