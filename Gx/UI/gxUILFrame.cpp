// Nine-slice frames: the pieces' source and destination boxes, tiled or stretched, recorded as image items of one cache entry.
#include "Gx/UI/gxUILFrame.h"

#include <algorithm>
#include <mutex>

#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUIL_Local.h"

namespace GX {

namespace {

// Turns one frame into up to nine groups of image items. UILDrawFrame cuts the source and the
// destination at matching columns and rows, then walks the nine cells row by row and hands each
// box pair to AppendPiece, which records it with the current colour and desaturation. The pieces
// share one cache entry, and the UI lock is held from the entry lookup to the last append.
void AppendPiece(int32_t nEntry, const TAV::Box& dest, const TAV::Box& src)
{
    UILState& s = GetUILState();
    UILDrawItem item = UILNewItem(kUILImage, s.m_uColor, s.m_uDesaturation);
    item.entry = nEntry;
    item.P[0] = dest.min;
    item.P[1] = dest.max;
    item.P[2] = src.min;
    item.P[3] = src.max;
    item.pivot = TAV::Point((dest.min.x + dest.max.x) / 2, (dest.min.y + dest.max.y) / 2);
    UILAppendItem(item, true);
}

}  // namespace

void UILDrawFrame(const TAV::Box& destination, const char* szImage, const TAV::Box& inner, bool bStretch,
                  bool bNoCenter, const TAV::Point& scale)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    const int32_t nEntry = szImage && *szImage ? UILGetImageEntry(szImage) : -1;
    const int32_t W = nEntry >= 0 ? s.m_ImageEntries[size_t(nEntry)].width : 0;
    const int32_t H = nEntry >= 0 ? s.m_ImageEntries[size_t(nEntry)].height : 0;
    if (W > 0 && H > 0) {
        // Mapped once against the whole destination, not per piece, and before the first item is
        // appended.
        UILMapSecondTexture(destination);
        TAV::Box in = inner;
        // With the whole image as inner rectangle the margins become 0, so only the centre cell
        // has area; bNoCenter then draws nothing.
        if (in.max.x <= in.min.x || in.max.y <= in.min.y)
            in = TAV::Box(TAV::Point(0, 0), TAV::Point(W, H));
        // Clamping to the image keeps the cuts in ascending order, so no source cell has a
        // negative size.
        const int32_t xs[4] = {0, std::clamp(in.min.x, 0, W), std::clamp(in.max.x, 0, W), W};
        const int32_t ys[4] = {0, std::clamp(in.min.y, 0, H), std::clamp(in.max.y, 0, H), H};
        int32_t nLeft = xs[1], nRight = W - xs[2], nTop = ys[1], nBottom = H - ys[2];
        const bool bScaled = !(scale.x == 100 && scale.y == 100);
        if (bScaled) {
            // The product is taken in 64 bits and the quotient truncated: a margin of 15 at {150,
            // 100} becomes 22. A zero divisor counts as 1.
            const int64_t sx = scale.x, sy = scale.y != 0 ? scale.y : 1;
            for (int32_t* p : {&nLeft, &nRight, &nTop, &nBottom})
                *p = int32_t(*p * sx / sy);
        }
        const int32_t dxs[4] = {destination.min.x, destination.min.x + nLeft, destination.max.x - nRight,
                                destination.max.x};
        const int32_t dys[4] = {destination.min.y, destination.min.y + nTop, destination.max.y - nBottom,
                                destination.max.y};
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c) {
                if (bNoCenter && r == 1 && c == 1)
                    continue;
                const TAV::Box src(TAV::Point(xs[c], ys[r]), TAV::Point(xs[c + 1], ys[r + 1]));
                const TAV::Box dst(TAV::Point(dxs[c], dys[r]), TAV::Point(dxs[c + 1], dys[r + 1]));
                const int32_t sw = src.max.x - src.min.x, sh = src.max.y - src.min.y;
                // Drops empty cells, such as the middle column when the destination is narrower
                // than both side margins together. It also keeps the tiling steps sw and sh above
                // zero.
                if (sw <= 0 || sh <= 0 || dst.max.x <= dst.min.x || dst.max.y <= dst.min.y)
                    continue;
                const bool bCorner = r != 1 && c != 1;
                if (bCorner || bStretch || bScaled) {
                    AppendPiece(nEntry, dst, src);
                    continue;
                }
                // Copies at image size from the top-left; the last in each row and column is cut.
                for (int32_t y = dst.min.y; y < dst.max.y; y += sh)
                    for (int32_t x = dst.min.x; x < dst.max.x; x += sw) {
                        // A 40-wide edge with a 16-wide source gets copies of 16, 16 and 8; the
                        // last samples just the first 8 columns, so texels stay unscaled.
                        const int32_t w = std::min(sw, dst.max.x - x), h = std::min(sh, dst.max.y - y);
                        AppendPiece(nEntry, TAV::Box(TAV::Point(x, y), TAV::Point(x + w, y + h)),
                                    TAV::Box(src.min, TAV::Point(src.min.x + w, src.min.y + h)));
                    }
            }
    }
    // Reached also when the image has no entry or no size.
    UILClearSecondTexture();
}

}  // namespace GX
