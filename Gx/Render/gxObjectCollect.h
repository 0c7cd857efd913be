// What the scene collection asks of each object it visits: its fade by view distance.
#pragma once

#include <cstdint>

namespace ORB {
struct GameObject;
}

namespace GX {

class RenderObj;

// The fade of an object at fDistance metres from the camera: its view-distance word v gives the
// far end v >> 5 and the near end far - 2 x (v & 31) (no fading for v = 0), both scaled by the
// view's distance modifier; full opacity (percent) before the near end, none from the far end.
float FadeFromViewDistance(uint16_t uViewDistance, float fModifier, float fDistance, float fOpacity);
// The same for an object through its render object's camera distance; nView -1 for shadow passes.
float GetObjectFade(ORB::GameObject* pObject, int32_t nTime, float fModifier, const RenderObj* pObj, int32_t nView);

}  // namespace GX
