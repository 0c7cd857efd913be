// Object appearance: colour and opacity fades, material, modulation, colorization, tweaks, arc and ease, and the distance-fade values.
#include "Orb/World/GameObject.h"

#include "Orb/World/Entity.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectAppearance.h"

#include <algorithm>
#include <cstdlib>

namespace ORB {

LuaInt g_nGxDistanceModifier("gx.DistanceModifier", nullptr, 100, false);
LuaInt g_nGxBillboardDistanceModifier("gx.BillboardDistanceModifier", nullptr, 100, false);
LuaInt g_nGxEnableDeposition("gx.EnableDeposition", nullptr, 1, false);
int32_t g_nFadeCullRadius = 0;

namespace {

// v x f / 10000, rounded half away from zero.
int64_t ScaleRounded(int64_t v, int64_t f)
{
    const int64_t n = v * f;
    const int64_t q = (std::llabs(n) + 5000) / 10000;
    return n < 0 ? -q : q;
}

}  // namespace

void GameObject::GenerateFadeDistances()
{
    m_enumFlags &= ~efVisibleAfterFCR;
    int64_t s = -1, e = -1;
    uint32_t uMin = 0, uMax = 0;
    if (m_pEntity)
        m_pEntity->GetFadeDistances(uMin, uMax);
    if (m_pEntity && int32_t(uMin) > 0 && int32_t(uMax) > 0) {
        const int64_t m = int32_t(uMin), r = int64_t(int32_t(uMax)) - m;
        const int64_t h = r / 2;
        // The object's pool offset stands for its address: stable for the object's life.
        const uint32_t uMix = ObjectPoolOffset(this) * 0x5B76FC6Au;
        const int64_t p = r > 0 ? m + int64_t(uMix >> 8) % r : m;
        s = p - h / 2;
        e = s + h;
        const int64_t f = int64_t((m_enumFlags & efHasBillboard) ? g_nGxBillboardDistanceModifier.m_nValue
                                                                  : g_nGxDistanceModifier.m_nValue) *
                          GetEffectiveScale();
        s = ScaleRounded(s, f);
        e = ScaleRounded(e, f);
    }
    const ComponentAttach* pAttach = GetComponentAttach();
    if ((m_classFlags & cfFadeWithParent) && !(m_enumFlags & efRoot) && pAttach && pAttach->m_pParent &&
        pAttach->m_pParent->m_fadeDist != 0) {
        const int64_t ep = pAttach->m_pParent->m_fadeDist >> 5;
        const int64_t sp = ep - 2 * (pAttach->m_pParent->m_fadeDist & 31);
        if (sp > 0) {
            s = sp;
            e = ep;
        }
    }
    if (e != -1 && e <= 2047) {
        s = std::clamp<int64_t>(s, e - 62, e);
        if (e > g_nFadeCullRadius)
            m_enumFlags |= efVisibleAfterFCR;
        m_fadeDist = uint16_t(((e - s) >> 1) | (e << 5));
    } else {
        m_fadeDist = 0;
        m_enumFlags |= efVisibleAfterFCR;
    }
    if (pAttach)
        for (GameObject* c = pAttach->m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling)
            c->GenerateFadeDistances();
}

}  // namespace ORB
