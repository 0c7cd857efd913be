// Text drawing of the interface layer: runs split at spaces and stretched to their box, the effects' margins, the text-run item and measuring.
#include "Gx/UI/gxUILText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Gx/UI/gxUILayer.h"

namespace GX {

// Measures texts and turns them into draw items of the interface layer. Drawing at a point is
// stretching into a box of no size, and the ByName variants first resolve the font. UILStretchText
// splits the text into runs, gets an entry for each from the layer and sends it to UILDrawTextRun,
// which appends one item; outlines and rendered shadows use one entry for the whole text instead.
// A second texture is mapped before the runs and cleared after them. The interface lock is
// recursive, so these functions can call one another while holding it.
TAV::Point UILMeasureText(int32_t nFont, const char* szText)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    IFontFace* pFace = GetFontFaceById(nFont);
    if (!pFace)
        return {0, 0, INT_MAX};
    // The empty text supplies y and z, so the result has a line's height even when there are no
    // words.
    const TAV::Point line = pFace->MeasureText("");
    const int32_t nSpace = pFace->MeasureText(" ").x;
    // Summed in 64 bits and limited to INT_MAX at the end, so a very long text cannot wrap to a
    // negative width.
    int64_t nWidth = 0;
    std::string sWord;
    for (const char* p = szText ? szText : ""; *p;) {
        // Spaces count one by one: with words 10 and 12 wide and a space of 4, two words parted by
        // two spaces measure 10 + 8 + 12 = 30.
        if (*p == ' ') {
            nWidth += nSpace;
            ++p;
            continue;
        }
        // The character at p is no space here, so uLen is at least 1 and the loop moves on.
        const size_t uLen = std::strcspn(p, " ");
        sWord.assign(p, uLen);
        nWidth += pFace->MeasureText(sWord.c_str()).x;
        p += uLen;
    }
    return {int32_t(std::min<int64_t>(nWidth, INT_MAX)), line.y, line.z};
}

TAV::Point UILMeasureTextByName(const char* szFontDescription, const char* szText)
{
    const int32_t nFont = szFontDescription && *szFontDescription ? GetFontID(szFontDescription) : UILGetFont();
    return UILMeasureText(nFont, szText);
}

namespace {

// Null and empty both mean the current font, which is how a call that names no font gets one.
int32_t FontByName(const char* szFontDescription)
{
    return szFontDescription && *szFontDescription ? GetFontID(szFontDescription) : UILGetFont();
}

// The difference of two comparisons is -1, 0 or 1: for -7 it is 0 - 1 = -1.
int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// The runs of a text: at angle 0 every word and every single space, else the whole text.
std::vector<std::string> SplitRuns(const char* szText, float fAngle)
{
    std::vector<std::string> runs;
    // A turned text stays in one piece because UILDrawTextRun turns each item about its own
    // middle; separate words would each spin in place.
    if (fAngle != 0.0f) {
        runs.emplace_back(szText);
        return runs;
    }
    for (const char* p = szText; *p;) {
        // A space is a run of its own, so "a b" gives "a", " " and "b", and two spaces in a row
        // give two runs.
        const size_t uLen = *p == ' ' ? 1 : std::strcspn(p, " ");
        runs.emplace_back(p, uLen);
        p += uLen;
    }
    return runs;
}

// An offset box scaled as the text is stretched into its box: x by the box width over the
// measured width, y by the box height over the measured height.
TAV::Box ScaledOffset(const TAV::Box& offset, const TAV::Box& box, const TAV::Point& measured)
{
    const int64_t bw = box.max.x - box.min.x, bh = box.max.y - box.min.y;
    // Without a box width the text keeps its natural size, and so does the offset. The second test
    // also keeps the division below from dividing by zero.
    if (bw <= 0 || measured.x <= 0)
        return offset;
    // Multiplied in 64 bits before dividing: an offset of 2, with a box 300 wide and a text
    // measured at 100, becomes 6.
    auto sx = [&](int32_t v) { return int32_t(int64_t(v) * bw / measured.x); };
    auto sy = [&](int32_t v) { return measured.y > 0 ? int32_t(int64_t(v) * bh / measured.y) : v; };
    return TAV::Box(TAV::Point(sx(offset.min.x), sy(offset.min.y)), TAV::Point(sx(offset.max.x), sy(offset.max.y)));
}

// The run's width: the entry's, or its share of the box width.
// The whole drawing a text's second texture spans: the box, or the measured text at the box's
// corner when the box has no width (the measured height when it has none).
TAV::Box WholeText(const TAV::Box& box, const TAV::Point& measured)
{
    // Width and height are settled separately: an empty box at (10, 5) and a text of 80 by 16 give
    // (10, 5) to (90, 21).
    const int32_t w = box.max.x > box.min.x ? box.max.x - box.min.x : measured.x;
    const int32_t h = box.max.y > box.min.y ? box.max.y - box.min.y : measured.y;
    return TAV::Box(box.min, TAV::Point(box.min.x + w, box.min.y + h));
}

// An entry 40 wide in a text measured at 100 takes 100 of a box 250 wide. The division drops
// fractions, so the runs can end slightly short of the box.
int32_t RunWidth(int32_t nEntryWidth, const TAV::Box& box, int32_t nMeasured)
{
    const int64_t bw = box.max.x - box.min.x;
    if (bw <= 0 || nMeasured <= 0)
        return nEntryWidth;
    return int32_t(bw * nEntryWidth / nMeasured);
}

}  // namespace

void UILDrawTextRun(int32_t nEntry, const TAV::Box& box, int32_t nX, int32_t nWidth, int32_t nHeight, uint32_t uColor,
                    uint8_t uDesaturation, float fAngle, const TAV::Box* pOffset, const UILAnimParams* pAnimation)
{
    // A negative index stands for no entry.
    if (nEntry < 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILDrawItem item = UILNewItem(kUILText, uColor, uDesaturation);
    item.entry = nEntry;
    TAV::Point p0(box.min.x + nX, box.min.y);
    // The width arrives already scaled by the caller, while the height is settled here: the box's
    // own, or nHeight when the box has none.
    TAV::Point p1(box.min.x + nX + nWidth, box.max.y > box.min.y ? box.max.y : box.min.y + nHeight);
    // The two corners move separately. Equal offsets shift the run, as for a shadow copy; opposite
    // ones enlarge it, as when an outline of 2 moves p0 by -2 and p1 by 2.
    if (pOffset) {
        p0 = TAV::Point(p0.x + pOffset->min.x, p0.y + pOffset->min.y);
        p1 = TAV::Point(p1.x + pOffset->max.x, p1.y + pOffset->max.y);
    }
    item.P[0] = p0;
    item.P[1] = p1;
    // Taken after the offset, so the item turns about the middle of what is actually drawn.
    item.pivot = TAV::Point((p0.x + p1.x) / 2, (p0.y + p1.y) / 2);
    item.angle = fAngle;
    item.animation = UILAppendAnimation(pAnimation);
    UILAppendItem(item, true);
}

void UILStretchText(const char* szText, const TAV::Box& box, int32_t nFont, uint32_t uColor, uint8_t uDesaturation,
                    float fAngle, const TAV::Box* pShadowOffset, uint32_t uShadowColor,
                    const UILAnimParams* pAnimation)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    if (szText && *szText) {
        const TAV::Point measured = UILMeasureText(nFont, szText);
        // Mapped once over the whole text, so that the texture runs across the words instead of
        // starting again in each.
        UILMapSecondTexture(WholeText(box, measured));
        const TAV::Box shadow = pShadowOffset ? ScaledOffset(*pShadowOffset, box, measured) : TAV::Box();
        int32_t nSum = 0, nPreviousRight = 0;
        for (const std::string& run : SplitRuns(szText, fAngle)) {
            const int32_t n = UILGetTextEntry(run.c_str(), nFont, kUILTextPlain, 0, 0);
            // A run without an entry is left out and adds no width, so the following runs close
            // up.
            if (n < 0)
                continue;
            const UILTextEntry& e = s.m_TextEntries[size_t(n)];
            const int32_t w = RunWidth(e.width, box, measured.x), h = e.height;
            // Only the right offset of the run just before counts, not a sum: after a first run of
            // width 40 and right offset 1, a run with overhang -2 starts at 39.
            const int32_t x = e.leftOverhang + nPreviousRight + nSum;
            const int32_t nRight = e.rightOffset;
            // The shadow item goes in ahead of its own run. A space gets no shadow but still gets
            // its plain item.
            if (pShadowOffset && run != " ")
                UILDrawTextRun(n, box, x, w, h, uShadowColor, uDesaturation, fAngle, &shadow, pAnimation);
            UILDrawTextRun(n, box, x, w, h, uColor, uDesaturation, fAngle, nullptr, pAnimation);
            nSum += w;
            nPreviousRight = nRight;
        }
    }
    // Stands outside the condition, so the mapping is cleared for an empty text too and does not
    // carry over to later items.
    UILClearSecondTexture();
}

void UILStretchTextByName(const char* szText, const TAV::Box& box, const char* szFontDescription, uint32_t uColor,
                          uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation)
{
    UILStretchText(szText, box, FontByName(szFontDescription), uColor, uDesaturation, fAngle, nullptr, 0, pAnimation);
}

void UILDrawText(const char* szText, const TAV::Point& position, int32_t nFont, uint32_t uColor,
                 uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation)
{
    // Both corners are the position, so the box has no width or height and the runs keep their
    // natural size.
    UILStretchText(szText, TAV::Box(position, position), nFont, uColor, uDesaturation, fAngle, nullptr, 0, pAnimation);
}

void UILDrawTextByName(const char* szText, const TAV::Point& position, const char* szFontDescription, uint32_t uColor,
                       uint8_t uDesaturation, float fAngle, const UILAnimParams* pAnimation)
{
    UILDrawText(szText, position, FontByName(szFontDescription), uColor, uDesaturation, fAngle, pAnimation);
}

void UILStretchTextEffect(const char* szText, const TAV::Box& box, int32_t nFont, uint32_t uColor, int32_t nKind,
                          uint32_t uEffectColor, int32_t nSize, const TAV::Point& direction, uint8_t uDesaturation,
                          float fAngle, const UILAnimParams* pAnimation)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    if (nKind == kUILTextShadowCopy) {
        // Only the signs of the direction count here: size 3 with direction (-5, 0) gives (-3, 0).
        // Equal corners move the copy without resizing it.
        const TAV::Point o(nSize * Sign(direction.x), nSize * Sign(direction.y));
        const TAV::Box offset(o, o);
        UILStretchText(szText, box, nFont, uColor, uDesaturation, fAngle, &offset, uEffectColor, pAnimation);
        // UILStretchText has already drawn the plain text and cleared the second texture, so
        // nothing is left to do.
        return;
    }
    if (szText && *szText && (nKind == kUILTextOutline || nKind == kUILTextRenderedShadow)) {
        TAV::Box effect;
        int32_t nExtentX = nSize, nExtentY = nSize;
        if (nKind == kUILTextOutline) {
            effect = TAV::Box(TAV::Point(-nSize, -nSize), TAV::Point(nSize, nSize));
        } else {
            const int32_t sx = direction.x < 0 ? -nSize : 0;
            effect = TAV::Box(TAV::Point(sx, direction.y < 0 ? -nSize : 0), TAV::Point(sx, direction.y > 0 ? nSize : 0));
            // Unlike the shadow copy, this kind uses the direction's full value: size 3 with
            // direction (2, -1) gives extents 6 and -3.
            nExtentX = direction.x * nSize;
            nExtentY = direction.y * nSize;
        }
        const TAV::Point measured = UILMeasureText(nFont, szText);
        UILMapSecondTexture(WholeText(box, measured));
        const int32_t nEffect = UILGetTextEntry(szText, nFont, nKind, nExtentX, nExtentY);
        if (nEffect >= 0) {
            UILTextEntry& e = s.m_TextEntries[size_t(nEffect)];
            // Written through the reference into the layer's own entry, so it keeps the size and
            // direction as given, not only the extents derived from them.
            e.kind = nKind;
            e.size = nSize;
            e.directionX = direction.x;
            e.directionY = direction.y;
            const int32_t nWidth = e.width, nHeight = e.height, nOverhang = e.leftOverhang;
            // With no box width the entry keeps its own width, so the box is only moved: an
            // outline of 2 starts 2 further left and 2 higher.
            if (box.max.x - box.min.x <= 0) {
                const TAV::Box moved(TAV::Point(box.min.x + effect.min.x, box.min.y + effect.min.y),
                                     TAV::Point(box.max.x + effect.min.x, box.max.y + effect.min.y));
                UILDrawTextRun(nEffect, moved, nOverhang, nWidth, nHeight, uEffectColor, uDesaturation, fAngle, nullptr,
                               pAnimation);
            } else {
                // With a box width the margins are scaled by the same ratio as the text, and each
                // corner gets its own share.
                const TAV::Box scaled = ScaledOffset(effect, box, measured);
                UILDrawTextRun(nEffect, box, nOverhang, RunWidth(nWidth, box, measured.x), nHeight, uEffectColor,
                               uDesaturation, fAngle, &scaled, pAnimation);
            }
        }
        // The plain text is appended after the effect, and also when the effect has no entry. It
        // is one unsplit run, to match the effect's single entry.
        const int32_t nPlain = UILGetTextEntry(szText, nFont, kUILTextPlain, 0, 0);
        if (nPlain >= 0) {
            const UILTextEntry& e = s.m_TextEntries[size_t(nPlain)];
            UILDrawTextRun(nPlain, box, e.leftOverhang, RunWidth(e.width, box, measured.x), e.height, uColor,
                           uDesaturation, fAngle, nullptr, pAnimation);
        }
    }
    UILClearSecondTexture();
}

void UILStretchTextEffectByName(const char* szText, const TAV::Box& box, const char* szFontDescription,
                                uint32_t uColor, int32_t nKind, uint32_t uEffectColor, int32_t nSize,
                                const TAV::Point& direction, uint8_t uDesaturation, float fAngle,
                                const UILAnimParams* pAnimation)
{
    UILStretchTextEffect(szText, box, FontByName(szFontDescription), uColor, nKind, uEffectColor, nSize, direction,
                         uDesaturation, fAngle, pAnimation);
}

}  // namespace GX
