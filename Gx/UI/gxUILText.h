// Text drawing of the interface layer: the text recorders (plain, stretched, shadowed, outlined), the text-run item and single-line measuring.
#pragma once
#include <cstdint>

#include "Gx/UI/gxUILTypes.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

// {width, height, z} of one line of text in a font: every space adds the width of " ", every run
// of other characters its own measured width; the height (and z) are those of the empty text.
// {0, 0, INT_MAX} for an unknown font. Line breaks are not treated specially.
TAV::Point UILMeasureText(int32_t nFont, const char* szText);
// The font by description ("face, size[, bold]"); the current font when null or empty.
TAV::Point UILMeasureTextByName(const char* szFontDescription, const char* szText);

// ---- Recording (game thread; each takes the UI lock and clears the second-texture request) ----
// Text in runs, each a text-cache entry and one text-run item: at angle 0 every word and every
// space is a run of its own, at any other angle the whole text is one run turning about one
// pivot. With a box width the runs are stretched to fill the box (overhangs are not scaled).
// With a shadow offset every run but the spaces is first drawn in the shadow colour moved by the
// offset box (scaled with the box).
void UILStretchText(const char* szText, const TAV::Box& box, int32_t nFont, uint32_t uColor, uint8_t uDesaturation,
                    float fAngle, const TAV::Box* pShadowOffset, uint32_t uShadowColor,
                    const UILAnimParams* pAnimation);
void UILStretchTextByName(const char* szText, const TAV::Box& box, const char* szFontDescription, uint32_t uColor,
                          uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation);
// The text at its natural size, its top-left at the position.
void UILDrawText(const char* szText, const TAV::Point& position, int32_t nFont, uint32_t uColor,
                 uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation);
void UILDrawTextByName(const char* szText, const TAV::Point& position, const char* szFontDescription, uint32_t uColor,
                       uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation);
// Kind 1 outline, 2 shadow by copy, 3 rendered shadow, of nSize pixels; the effect is drawn in
// the effect colour under the text.
void UILStretchTextEffect(const char* szText, const TAV::Box& box, int32_t nFont, uint32_t uColor, int32_t nKind,
                          uint32_t uEffectColor, int32_t nSize, const TAV::Point& direction, uint8_t uDesaturation,
                          float fAngle, const UILAnimParams* pAnimation);
void UILStretchTextEffectByName(const char* szText, const TAV::Box& box, const char* szFontDescription,
                                uint32_t uColor, int32_t nKind, uint32_t uEffectColor, int32_t nSize,
                                const TAV::Point& direction, uint8_t uDesaturation, float fAngle,
                                const UILAnimParams* pAnimation);
// One text-run item of a text-cache entry, nX right of the box's left edge, nWidth wide, as high
// as the box or (a box without height) nHeight; the offset box is added corner by corner. Nothing
// for entry -1.
void UILDrawTextRun(int32_t nEntry, const TAV::Box& box, int32_t nX, int32_t nWidth, int32_t nHeight, uint32_t uColor,
                    uint8_t uDesaturation, float fAngle, const TAV::Box* pOffset, const UILAnimParams* pAnimation);

}  // namespace GX
