// Object appearance: colour and opacity fades, material, modulation, colorization, tweaks, arc and ease, and the distance-fade values.
#include "Orb/World/GameObject.h"

#include "Orb/World/Entity.h"
#include "Orb/World/GameObject_Local.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectAppearance.h"
#include "Orb/World/Realm.h"

#include <algorithm>
#include <cstdlib>

namespace ORB {

// This percentage and the billboard one below scale fade distances in GenerateFadeDistances;
// RefreshFadeSettings notices when either changes.
LuaInt g_nGxDistanceModifier("gx.DistanceModifier", nullptr, 100, false);
LuaInt g_nGxBillboardDistanceModifier("gx.BillboardDistanceModifier", nullptr, 100, false);
LuaInt g_nGxEnableDeposition("gx.EnableDeposition", nullptr, 1, false);
// Derived value, written by RefreshFadeSettings; until that has run, it is 0.
int32_t g_nFadeCullRadius = 0;

namespace {

// v x f / 10000, rounded half away from zero.
int64_t ScaleRounded(int64_t v, int64_t f)
{
    // Integer division truncates towards zero, so the rounding is done on the magnitude and the
    // sign restored: 3 x 5000 gives 2 and -3 x 5000 gives -2.
    const int64_t n = v * f;
    const int64_t q = (std::llabs(n) + 5000) / 10000;
    return n < 0 ? -q : q;
}

}  // namespace

// Works out where the object starts (s) and finishes (e) fading, packs both into m_fadeDist and
// then does the same for its attached children. A parent must be finished first, because a child
// may read its packed value.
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
        // Spreads objects of one entity over the range so that they do not all fade at the same
        // distance. With 100 and 200, p lies in 100..199; p = 160 gives a start of 135 and an end
        // of 185 before scaling.
        const int64_t p = r > 0 ? m + int64_t(uMix >> 8) % r : m;
        s = p - h / 2;
        e = s + h;
        // Modifier and effective scale are multiplied together, and ScaleRounded divides by 10000,
        // so 100 times 100 leaves the distances as they are.
        const int64_t f = int64_t((m_enumFlags & efHasBillboard) ? g_nGxBillboardDistanceModifier.m_nValue
                                                                  : g_nGxDistanceModifier.m_nValue) *
                          GetEffectiveScale();
        s = ScaleRounded(s, f);
        e = ScaleRounded(e, f);
    }
    const ComponentAttach* pAttach = GetComponentAttach();
    if ((m_classFlags & cfFadeWithParent) && !(m_enumFlags & efRoot) && pAttach && pAttach->m_pParent &&
        pAttach->m_pParent->m_fadeDist != 0) {
        // Unpacks the parent's range, which replaces the child's own without further scaling,
        // since it was already scaled. A start of 0 or less leaves the child's own range in place.
        const int64_t ep = pAttach->m_pParent->m_fadeDist >> 5;
        const int64_t sp = ep - 2 * (pAttach->m_pParent->m_fadeDist & 31);
        if (sp > 0) {
            s = sp;
            e = ep;
        }
    }
    // The end has 11 bits, hence the limit of 2047. An object without a range, or with one that
    // reaches farther, stores 0, which the parent test above reads as no range.
    if (e != -1 && e <= 2047) {
        // Half the span has to fit in 5 bits, at most 31, so the start may lie no more than 62
        // before the end. For 300 and 340 the value is 20 | 340 << 5 = 10900. An odd span loses
        // one unit.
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

namespace ORB {

IMap* CurrentRealmMap()
{
    const Realm* pRealm = GameSession::GetRealm();
    return pRealm ? pRealm->m_pMap : nullptr;
}

namespace {

// A variable watched by the fade refresh that another unit declares, found once by its name.
LuaInt* FindWatchedInt(const char* szName)
{
    // The cast gives null both for an unknown name and for a variable of another type, so users of
    // the result test it.
    return dynamic_cast<LuaInt*>(FindLuaVar(szName));
}

}  // namespace

// Recomputes fade data after a watched setting changed and tells whether one had. One changed
// variable is acknowledged per call; if two changed, the second triggers another refresh on the
// next call.
bool RefreshFadeSettings()
{
    // Looked up once, on the first call, so the variables have to be registered by then.
    static LuaInt* const s_pAutoFadeScale = FindWatchedInt("gx.AutoFadeDistanceScale");
    static LuaInt* const s_pFadeCullRadius = FindWatchedInt("gx.FadeCullRadius");
    LuaVar* const apWatched[] = {&g_nGxBillboardDistanceModifier, &g_nGxDistanceModifier, s_pAutoFadeScale,
                                 s_pFadeCullRadius};
    LuaVar* pChanged = nullptr;
    for (LuaVar* pVar : apWatched)
        if (pVar && pVar->m_bChanged) {
            pChanged = pVar;
            break;
        }
    if (!pChanged)
        return false;
    pChanged->m_bChanged = 0;
    const int64_t nRadius = s_pFadeCullRadius ? s_pFadeCullRadius->m_nValue : 0;
    // Must precede the regeneration, which compares each fade end with this radius. A modifier of
    // 150 and a radius of 200 give 300.
    g_nFadeCullRadius = int32_t(int64_t(g_nGxDistanceModifier.m_nValue) * nRadius / 100);
    IMap* pMap = g_pGameSession ? CurrentRealmMap() : nullptr;
    if (!pMap)
        return true;
    const MapCallback regenerate = [](GameObject* p) {
        p->GenerateFadeDistances();
        return esContinue;
    };
    // Visiting roots is enough, as GenerateFadeDistances descends to the children itself. The
    // second pass takes the roots that have no position on the map.
    pMap->ForEach(regenerate, efRoot, ~0u);
    pMap->ForEachWithoutPos(regenerate, efRoot, ~0u);
    const TAV::Point size = pMap->GetSize();
    pMap->AddBillboardDirtyPoint(TAV::Point(0, 0));
    // The far corner is one less than the size on each axis: a 100 by 80 map marks (0, 0) and (99,
    // 79).
    pMap->AddBillboardDirtyPoint(TAV::Point(size.x - 1, size.y - 1));
    return true;
}

namespace {

void MarkBillboardDirty(GameObject* p)
{
    if (!(p->m_enumFlags & efHasBillboard) || p->m_ptPos == TAV::ptInvalidPos)
        return;
    if (IMap* pMap = CurrentRealmMap())
        pMap->AddBillboardDirtyPoint(p->m_ptPos);
}

}  // namespace

// Sets the low 24 bits of m_color and keeps the opacity in the top byte. A positive nTime fades
// from the colour shown at nNow, so that colour must be read before m_color and the fade times are
// replaced.
void GameObject::SetColorModifier(uint32_t uColor, int32_t nTime, int32_t nNow)
{
    if (nTime > 0) {
        if (GameObjectEx* pEx = GetExForWrite()) {
            pEx->m_prevColor = (GetColorModifier(nNow) & 0xFFFFFF) | (m_color & 0xFF000000);
            pEx->m_timeColorModifier = nNow;
            pEx->m_timeColorModifierDelta = nTime;
        }
    } else if (HasOwnEx() && m_pEx->m_timeColorModifierDelta != 0) {
        m_pEx->m_timeColorModifierDelta = 0;
    }
    m_color = (m_color & 0xFF000000) | (uColor & 0xFFFFFF);
    UpdateVisualAnimFlag();
    MarkBillboardDirty(this);
    SetGameFlags(gofDirtyVisuals);
}

// Opacity is the top byte of m_color, so values are cut to 8 bits and 256 would become 0. With
// bChildren the whole attached subtree follows, whatever its sync flags, each object fading from
// its own current opacity.
void GameObject::SetOpacity(int32_t nOpacity, int32_t nNow, int32_t nTime, bool bChildren)
{
    if (nTime > 0) {
        const uint32_t uShown = uint32_t(GetOpacity(nNow)) & 0xFF;
        if (GameObjectEx* pEx = GetExForWrite()) {
            pEx->m_prevColor = (uShown << 24) | (m_color & 0xFFFFFF);
            pEx->m_timeOpacity = nNow;
            pEx->m_timeOpacityDelta = nTime;
        }
    }
    m_color = (m_color & 0xFFFFFF) | (uint32_t(nOpacity & 0xFF) << 24);
    UpdateVisualAnimFlag();
    SetGameFlags(gofDirtyVisuals);
    MarkBillboardDirty(this);
    if (bChildren)
        if (ComponentAttach* a = GetComponentAttach())
            for (GameObject* c = a->m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling)
                c->SetOpacity(nOpacity, nNow, nTime, true);
}

void GameObject::SetMaterial(TAV::StrID material)
{
    if (GameObjectEx* pEx = GetExForWrite()) {
        pEx->m_idMaterial = material;
        SetGameFlags(gofMaterialChanged);
    }
}

void GameObject::SetModulation(uint8_t uModulation)
{
    if (GameObjectEx* pEx = GetExForWrite()) {
        pEx->m_siModulation = uModulation;
        SetGameFlags(gofDirtyVisuals);
    }
}

void GameObject::SetColorization(int nIndex, uint32_t uColor)
{
    GameObjectEx* pEx = nIndex >= 0 && nIndex < 3 ? GetExForWrite() : nullptr;
    if (!pEx)
        return;
    // The top byte is forced on before the comparison because stored colours carry it: 0x102030 is
    // held as 0xFF102030, and repeating it is seen as no change.
    uColor |= 0xFF000000;
    if (pEx->m_colors[nIndex] == uColor)
        return;
    pEx->m_colors[nIndex] = uColor;
    SetGameFlags(gofDirtyVisuals);
}

// A height of 0 also matters to SetAnim, which restarts the visual move for step mode 2 just in
// that case.
void GameObject::SetArcHeight(int32_t nHeight)
{
    if (GameObjectEx* pEx = GetExForWrite())
        pEx->m_arcHeight = nHeight;
}

void GameObject::SetEase(int32_t nEase)
{
    if (GameObjectEx* pEx = GetExForWrite())
        pEx->m_ease = nEase;
}

void GameObject::SetTweakVisualParam(int nIndex, int32_t nValue)
{
    if (nIndex < 0 || nIndex > 15)
        return;
    GameObjectEx* pEx = GetExForWrite();
    if (!pEx)
        return;
    if (!pEx->m_pTweakVisualData) {
        auto* p = static_cast<int32_t*>(ObjectPoolAlloc(16 * sizeof(int32_t)));
        if (!p)
            return;
        // The sixteen values are filled in before the array is attached to the record, so
        // parameters that were not set hold their defaults: 1000 at even indexes and 0 at odd
        // ones. If the allocation fails, nothing changes.
        for (int i = 0; i < 16; ++i)
            p[i] = (i % 2 == 0) ? 1000 : 0;
        pEx->m_pTweakVisualData = p;
    }
    SetGameFlags(gofDirtyVisuals);
    pEx->m_pTweakVisualData[nIndex] = nValue;
}

}  // namespace ORB
