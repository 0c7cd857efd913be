// The interface layer's image and text caches: their entries, keys and look-ups, and the placement of entries in the atlas.
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Tav/Core/crGeomTypes.h"

namespace GX {

// One image file used by image items, frames and second textures.
struct UILImageEntry {
    std::string name;
    int32_t width = 0, height = 0;
    int32_t atlasNode = -1;   // -1 when not in the atlas
    int32_t ownTexture = -1;  // device texture of an image kept outside the atlas
    uint8_t indexed = 0;      // drawn through the palette pass, never in the atlas
    std::vector<uint8_t> fileData;  // the whole file until it is uploaded
    int64_t area = 0;               // width x height, the placement order key
};

// Text entry kinds.
constexpr int32_t kUILTextPlain = INT_MIN;
constexpr int32_t kUILTextOutline = 1;
constexpr int32_t kUILTextShadowCopy = 2;
constexpr int32_t kUILTextRenderedShadow = 3;

// One distinct text run (text, font and effect).
struct UILTextEntry {
    std::string text;
    int32_t font = -1;
    int32_t leftOverhang = 0;  // added to the run's x position
    int32_t rightOffset = 0;   // added to the next run's x position
    int32_t width = 0, height = 0;  // the bitmap, effect margins included
    std::vector<int32_t> atlasNodes;  // left to right
    int32_t ownTexture = -1;
    int32_t kind = kUILTextPlain;
    int32_t size = 0;  // effect size in pixels
    int32_t directionX = 0, directionY = 0;
};

// The widest texture the devices make: larger images get no entry, longer text bitmaps are cut.
constexpr int32_t kUILMaxTextureSide = 16384;
// Text bitmaps wider than this are placed in slices.
constexpr int32_t kUILTextSlice = 1152;

// ---- Game thread (each takes the UI lock) ----
// The entry of an image file, made when the file exists, reads whole and has a header that gives
// its size (sides 1..16384); -1 otherwise.
int32_t UILGetImageEntry(const char* szName);
// {width, height, INT_MAX}; {0, 0, INT_MAX} when no entry can be made.
TAV::Point UILMeasureImage(const char* szName);
// The entry of a text run, made when missing: -1 for an empty text or an unknown font. Outlines
// (kind 1) grow by twice the extents, rendered shadows (kind 3) by the extents.
int32_t UILGetTextEntry(const char* szText, int32_t nFont, int32_t nKind, int32_t nExtentX, int32_t nExtentY);
// "%s_%d" for plain text, "%s_%d_%d_%d_%d" (text, font, extents, kind) for effects.
std::string UILTextKey(const char* szText, int32_t nFont, int32_t nKind, int32_t nExtentX, int32_t nExtentY);
// Whether the name has an image entry.
bool UILReloadTexture(const char* szName);
// The images are placed and uploaded again from the first at the next rebuild (a reloaded file
// may have another size).
void UILRequestImageRelayout();
// When the name has an entry: its own texture is queued for release, its bytes freed, and both
// caches are emptied at the next recorded frame.
void UILUnloadImage(const char* szName);
// The entry of szName takes szNewName's size and bytes (0 x 0 and none when they cannot be read)
// and its key; the images are laid out again. False when szName has no entry.
bool UILRefetchImage(const char* szName, const char* szNewName);
// Asks the texture manager to read a texture item's image ahead of its use; the image cache is
// not touched.
void UILRequestImage(const char* szName);
// Empties both caches, queueing their own textures for release (the purge of a recorded frame).
void UILPurgeCaches();
// Used area x 100 / total area of the atlas; 0 without one.
int32_t UILImageCacheUsage();

// ---- Render thread, under the UI lock ----
// An image in the atlas with a texel of padding right and below, or in its own texture when it is
// larger than half the atlas, indexed, or (bForce) does not fit; false when it does not fit
// without bForce.
bool UILPlaceImageEntry(int32_t nEntry, bool bForce);
// A text bitmap in one node, or in slices of at most 1152 texels that fit together, or (bForce)
// in its own texture; false when it does not fit without bForce.
bool UILPlaceTextEntry(int32_t nEntry, bool bForce);

// Once per rebuilt frame before the executor: places the entries made since the last update
// (largest images first), or lays the whole atlas out again on the other page when they do not
// fit or nothing is placed yet, keeping only what this frame's items use; then renders and
// uploads what was placed. Nothing unless the rebuild flag is set.
void UILUpdateCaches();
// Drops the requested images whose read is no longer in progress.
void UILPollRequestedImages();
// The bitmap of a text entry (width x height cut at 16,384 texels), white with coverage in alpha:
// the text, its outline, or its extruded shadow alone. Empty for an unknown font.
std::vector<uint32_t> UILRenderTextBitmap(const UILTextEntry& e, int32_t& nWidth, int32_t& nHeight);

class AtlasPacker;
// The atlas's one packer; null outside UILInit .. UILShutdown.
AtlasPacker* UILGetUIPacker();

// Read access for tests (under the UI lock).
std::vector<UILImageEntry>& UILImageEntries();
std::vector<UILTextEntry>& UILTextEntries();

}  // namespace GX
