// What the scene collection asks of each object it visits: its fade by view distance.
#include "Gx/Render/gxObjectCollect.h"

#include <algorithm>

#include "Orb/World/GameObject.h"
#include "Orb/World/RenderObj.h"

namespace GX {

float FadeFromViewDistance(uint16_t uViewDistance, float fModifier, float fDistance, float fOpacity)
{
    const float fOpaque = fOpacity * 0.01f;
    if (uViewDistance == 0)
        return fOpaque;
    const float fFar = float(uViewDistance >> 5) * fModifier;
    const float fNear = float(int32_t(uViewDistance >> 5) - 2 * int32_t(uViewDistance & 31)) * fModifier;
    if (fFar <= 0.0f)
        return fOpaque;
    if (fDistance >= fFar)
        return 0.0f;
    if (fDistance > fNear)
        return fOpaque * std::max(0.0f, (fFar - fDistance) / std::max(1.0f, fFar - fNear));
    return fOpaque;
}

float GetObjectFade(ORB::GameObject* pObject, int32_t nTime, float fModifier, const RenderObj* pObj, int32_t nView)
{
    if (!pObject)
        return 0.0f;
    const float fOpacity = float(pObject->GetVisualOpacity(nView, nTime));
    return FadeFromViewDistance(pObject->m_fadeDist, fModifier, pObj ? pObj->m_fCameraDistance : 0.0f, fOpacity);
}

}  // namespace GX
