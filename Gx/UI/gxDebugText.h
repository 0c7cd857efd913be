// Debug text: short labels at world positions drawn over the scene from a fixed-cell bitmap font through the billboard effect.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Gx/Assets/gxTextureTable.h"
#include "Tav/Core/crVecMath.h"

namespace GX {

class IShaderCache;
struct TFrameDescr;

// "CommonAssets/UI/courier.tga": cells of this size hold the characters 32..126 in row-major order.
constexpr int32_t kDebugFontCellW = 10;
constexpr int32_t kDebugFontCellH = 17;
extern const char* const kDebugFontFile;

struct DebugTextItem {
    float position[3] = {0, 0, 0};
    float depth = 0;  // along the view direction; larger is farther
    int32_t kind = 0;  // 0 text, 1 textured square
    float color[4] = {1, 1, 1, 1};
    std::string text;
    TextureId texture = -1;
};

// One corner of a glyph quad: clip units relative to the label's position, and the font
// texture's coordinates.
struct DebugTextVertex {
    float x, y, u, v;
};

// Render thread, once the device exists: the font texture, the effect and its binder; an empty list.
void InitDebugTextFont(IShaderCache* pCache);
// Start of every full frame: empties the list and captures the main view's depth plane and the
// view-projection matrix of the render parity.
void BeginDebugText(const TFrameDescr& frame);
// A white label at a world position; null or "" adds nothing.
void AddDebugText(const char* szText, const TAV::Vec3f& position);
// After the scene: farthest labels first, each centred on its projected position.
void DrawDebugText();
// Forgets the effect and empties the list.
void ResetDebugText();

// The items in drawing order: depth, largest first; equal depths keep the order they were added in.
std::vector<const DebugTextItem*> SortDebugText(const std::vector<DebugTextItem>& items);
// The six vertices of every drawable character of a label of one or more lines ("\n"), the block
// centred on the position for a back buffer of nWidth x nHeight and a font texture of
// nTexW x nTexH. A byte outside 32..126 keeps its place in the line and draws nothing.
void BuildDebugTextGlyphs(const char* szText, int32_t nWidth, int32_t nHeight, int32_t nTexW, int32_t nTexH,
                          std::vector<DebugTextVertex>& out);
// A clip-space coordinate moved to the pixel grid of a back buffer side of nSize pixels.
float SnapDebugTextCoord(float c, int32_t nSize);

// Read access for tests.
const std::vector<DebugTextItem>& DebugTextItems();

}  // namespace GX
