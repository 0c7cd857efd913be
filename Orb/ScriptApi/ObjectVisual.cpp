// Visual property methods of game objects and the global opacity and colour functions of the last placed object.
#include "Orb/ScriptApi/ObjectVisual.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/ScriptApi/ObjectFunctions_Local.h"
#include "Orb/ScriptApi/ObjectPlace.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/Entity.h"
#include "lua.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace ORB {

namespace {

// Backs the script methods that read and change how a game object is drawn, plus two globals that
// act on the last placed object. Most functions take typed arguments and pass them on to
// GameObject; the tables at the end wrap them through LuaFn and LuaBind, which turn a LuaFailure
// into a report and a neutral result. Functions taking a lua_State read the stack themselves
// because their arguments vary in type or number. Material queries go from the entity's states and
// levels of detail to the scene renderer's records. The render object may be absent, so each
// reader tests the loaded pointer first.
const char g_szViewCheck[] = "nView == 1 || nView == 2";
const char g_szTweakIndexCheck[] = "nIndex >= 0 && nIndex < 16";

// Bounds both tweak functions. The number is also spelled out in g_szTweakIndexCheck, so the two
// have to change together.
constexpr int kTweakCount = 16;

// The acquire load makes the record's contents visible along with its pointer. Callers load once
// into a local, so that the null test and the use see the same pointer even if another thread
// takes the record in between.
GX::RenderObj* RenderObjOf(const GameObject* p)
{
    return p->m_pRenderObj.load(std::memory_order_acquire);
}

// The flag word of a particle-system definition; 0 for a name without one.
uint32_t ParticleSystemFlags(TAV::StrID name)
{
    uint32_t uFlags = 0;
    // The flags count only when the lookup succeeds; an unknown name answers 0, which callers read
    // as no flag set.
    return GetEngineServices().Particles().FindParticleSystem(name, uFlags) ? uFlags : 0;
}

// The material records (with their variants) of every material of a level of detail.
void CollectMaterials(Entity* pEntity, int nState, int nLod, std::vector<MaterialInfo>& out)
{
    // MaxMaskedColors passes the same vector for many levels, so this relies on FindMaterial
    // adding to out rather than replacing it.
    ISceneRenderer& renderer = GetEngineServices().SceneRenderer();
    const int nCount = pEntity->GetStateNumMaterials(nState, nLod);
    for (int i = 0; i < nCount; ++i)
        renderer.FindMaterial(pEntity->GetLODMaterialId(nState, nLod, i), out);
}

// Walks each level of detail of each valid state and keeps the largest count, so materials with 1,
// 3 and 2 masked colours give 3. Nothing is cached: SetColor repeats the whole walk on every call.
int32_t MaxMaskedColors(GameObject* p)
{
    Entity* pEntity = p->m_pEntity;
    if (!pEntity)
        return 0;
    std::vector<int> states;
    pEntity->GetValidStates(states);
    std::vector<MaterialInfo> materials;
    for (int nState : states)
        for (int nLod = 0; nLod < pEntity->GetLODCount(nState); ++nLod)
            CollectMaterials(pEntity, nState, nLod, materials);
    int32_t nMax = 0;
    for (const MaterialInfo& m : materials)
        nMax = std::max(nMax, m.m_nMaskedColors);
    return nMax;
}

void SetOpacity(ObjArg obj, int32_t nOpacity, std::optional<int32_t> time, std::optional<bool> recursive)
{
    // Values outside the range are pulled to its ends: 130 becomes 100 and -5 becomes 0. Without a
    // time the transition lasts 0, and without the last argument it is not recursive.
    obj->SetOpacity(std::clamp(nOpacity, 0, 100), SessionGameTime(), time.value_or(0), recursive.value_or(false));
}

int32_t GetOpacity(ObjArg obj)
{
    return obj->GetOpacity(obj->GetTime());
}

LuaResult<> SetViewOpacity(ObjArg obj, int32_t nView, int32_t nOpacity)
{
    if (nView != 1 && nView != 2)
        return LuaFailure{g_szViewCheck};
    // Views count from 1 and the array from 0, so view 2 lands in slot 1. The clamp has to come
    // before the narrowing to 8 bits, or 300 would be stored as 44.
    obj->SetExtra(nView - 1, uint8_t(std::clamp(nOpacity, 0, 100)));
    return {};
}

LuaResult<int32_t> GetViewOpacity(ObjArg obj, int32_t nView)
{
    // This test comes first so that view 0 or a negative one gets a plain answer, where
    // SetViewOpacity would report it. After both tests only 1 and 2 are left, which keeps the
    // array index at 0 or 1.
    if (nView < 1)
        return 100;
    if (nView > 2)
        return LuaFailure{g_szViewCheck};
    return int32_t(obj->m_extra[nView - 1]);
}

void SetColorModifier(ObjArg obj, int32_t nColor, std::optional<int32_t> time)
{
    // The duration comes before the start time here, the reverse of SetOpacity's order; both are
    // plain numbers, so swapping them would still compile.
    obj->SetColorModifier(uint32_t(nColor), time.value_or(0), SessionGameTime());
}

// 24 bits: while a transition runs the world model marks the colour with a full top byte, which
// as a script number would turn it negative for the time of the transition.
int32_t GetColorModifier(ObjArg obj)
{
    return int32_t(obj->GetColorModifier(obj->GetTime()) & 0xFFFFFF);
}

// N is the number in the script name, counted from 1, while the stored slots count from 0. With
// materials that take 2 masked colours, SetColor3 tests 2 >= 3 and leaves the object as it was,
// without a report.
template <int N>
void SetColor(ObjArg obj, int32_t nColor)
{
    if (MaxMaskedColors(obj) >= N)
        obj->SetColorization(N - 1, uint32_t(nColor));
}

// Reads the stored slot without asking the materials, unlike SetColor, and drops the top byte so
// that the script never sees a negative number.
template <int N>
int32_t GetColor(ObjArg obj)
{
    return int32_t(obj->m_pEx->m_colors[N - 1] & 0xFFFFFF);
}

int32_t GetMaxMaskedColors(ObjArg obj)
{
    return MaxMaskedColors(obj);
}

void SetForcedLOD(ObjArg, int32_t) {}

void GetForcedLOD(ObjArg) {}

int32_t GetCurrentLOD(ObjArg obj)
{
    GX::RenderObj* pRender = RenderObjOf(obj);
    return pRender ? pRender->GetCurrentLOD() : -1;
}

std::tuple<int32_t, int32_t> GetFadeDistances(ObjArg obj)
{
    // One integer packs both distances: the upper bits hold the far distance and the low five bits
    // half the width of the fade band. For 3210 the far distance is 3210 >> 5 = 100 and the low
    // bits are 10, so near is 100 - 2 * 10 = 80. The whole value 0 means no distances.
    const int32_t v = obj->m_fadeDist;
    if (v == 0)
        return {-1, -1};
    const int32_t nFar = v >> 5;
    return {nFar - 2 * (v & 31), nFar};
}

void GenerateFadeDistances(ObjArg obj)
{
    obj->GenerateFadeDistances();
}

void SetMaterialID(ObjArg obj, ClassNameArg name)
{
    obj->SetMaterial(name.m_id);
}

const char* GetMaterialID(ObjArg obj)
{
    return obj->m_pEx->m_idMaterial.c_str();
}

bool GetMirrored(ObjArg obj)
{
    // Tests the flag stored on the object itself, while GetWorldMirrored asks IsMirrored. GetScale
    // and GetWorldScale are split in the same way between a stored field and a computed value.
    return (obj->m_gameFlags & gofMirrored) != 0;
}

bool GetWorldMirrored(ObjArg obj)
{
    return obj->IsMirrored();
}

void SetMirrored(ObjArg obj, bool bMirrored)
{
    obj->SetMirrored(bMirrored);
}

int32_t GetScale(ObjArg obj)
{
    return obj->m_scale;
}

int32_t GetWorldScale(ObjArg obj)
{
    return obj->GetEffectiveScale();
}

void SetScale(ObjArg obj, int32_t nScale)
{
    obj->SetScale(nScale);
}

int32_t GetZClip(ObjArg obj)
{
    return obj->GetZClip();
}

void SetAlphaRef(ObjArg obj, int32_t nReference, std::optional<int32_t> time)
{
    obj->SetAlphaRef(nReference, time.value_or(0));
}

int32_t GetAlphaRef(ObjArg obj)
{
    return obj->GetAlphaRef(obj->GetTime());
}

void SetSIModulation(ObjArg obj, int32_t nValue)
{
    // Only the low 8 bits are passed on, so 260 arrives as 4.
    obj->SetModulation(uint8_t(nValue));
}

int32_t GetSIModulation(ObjArg obj)
{
    return obj->m_pEx->m_siModulation;
}

// The world model stores only indices 0..15 but the scripts must hear of a wrong one.
LuaResult<> SetTweakVisualParam(ObjArg obj, int32_t nIndex, int32_t nValue)
{
    if (nIndex < 0 || nIndex >= kTweakCount)
        return LuaFailure{g_szTweakIndexCheck};
    obj->SetTweakVisualParam(nIndex, nValue);
    return {};
}

// The values are read straight from an array, so the index check must come before the access. An
// object without the array answers 0 for each valid index.
LuaResult<int32_t> GetTweakVisualParam(ObjArg obj, int32_t nIndex)
{
    if (nIndex < 0 || nIndex >= kTweakCount)
        return LuaFailure{g_szTweakIndexCheck};
    const int32_t* pValues = obj->m_pEx->m_pTweakVisualData;
    return pValues ? pValues[nIndex] : 0;
}

bool HasRenderObject(ObjArg obj)
{
    return RenderObjOf(obj) != nullptr;
}

// Whoever wins the exchange detaches; the renderer frees the record on its own thread.
void DestroyRenderObjects(GameObject* p)
{
    if (GX::RenderObj* pRender = p->TakeRenderObject())
        pRender->Detach();
    // The object's own record goes first, then each child's subtree by recursion. Siblings are
    // chained through the children's own attach components, so a child in this list must have one.
    if (const ComponentAttach* pAttach = p->GetComponentAttach())
        for (GameObject* c = pAttach->m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling)
            DestroyRenderObjects(c);
}

void DestroyRenderObj(ObjArg obj, std::optional<LuaSkip>)
{
    DestroyRenderObjects(obj);
}

bool HasParticles(ObjArg obj)
{
    const GX::RenderObj* pRender = RenderObjOf(obj);
    // The order matters: the pointer is tested before it is used, and the system count is asked
    // only of a render object of the particle kind.
    return pRender && pRender->GetKind() == GX::kRenderObjParticles && pRender->GetParticleSystemCount() > 0;
}

// Emission is stopped on the present render object before the name is replaced by the default id.
// The name is replaced even when there is no render object or it is of another kind.
void StopEmitters(ObjArg obj)
{
    GX::RenderObj* pRender = RenderObjOf(obj);
    if (pRender && pRender->GetKind() == GX::kRenderObjParticles)
        pRender->StopEmitting();
    obj->SetParSystem(TAV::StrID());
}

bool SetParticlesName(ObjArg obj, std::optional<ClassNameArg> name)
{
    // A missing name sets the default id, the same one StopEmitters sets. The script receives the
    // result of SetParSystem.
    return obj->SetParSystem(name ? name->m_id : TAV::StrID());
}

const char* GetParticlesName(ObjArg obj)
{
    return obj->GetParSystem().c_str();
}

// The definition's flags for an object (its particle-system name) or a name; 0 for anything
// else. Never reports.
uint32_t ParticleFlagsOfArg(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return 0;
    GameObject* pObject = nullptr;
    if (lua_istable(L, 1)) {
        // LuaGetObject answers non-null on an error, so a table that is no object, or one whose
        // object is gone, ends here with 0.
        if (LuaGetObject(1, L, pObject) || !pObject)
            return 0;
        return ParticleSystemFlags(pObject->GetParSystem());
    }
    // Tests the exact type because lua_isstring would also accept numbers, which are meant to
    // answer 0.
    if (lua_type(L, 1) == LUA_TSTRING)
        return ParticleSystemFlags(TAV::StrID(lua_tostring(L, 1)));
    return 0;
}

// The distinct ids of the ten texture slots of every record, in the order found.
void AppendTextures(const std::vector<MaterialInfo>& materials, std::vector<int32_t>& ids)
{
    for (const MaterialInfo& m : materials)
        for (int32_t nId : m.m_aTextures)
            if (nId != -1 && std::find(ids.begin(), ids.end(), nId) == ids.end())
                ids.push_back(nId);
}

// Takes the entity from the object's class, not the object's own m_pEntity that MaxMaskedColors
// uses, and looks only at the current state's level of detail 0. No entity gives no result at all,
// while an entity without textures gives an empty list.
std::optional<std::vector<int32_t>> UsedTextures(ObjArg obj)
{
    Entity* pEntity = obj->m_pClass ? obj->m_pClass->m_pEntity : nullptr;
    if (!pEntity)
        return std::nullopt;
    std::vector<MaterialInfo> materials;
    CollectMaterials(pEntity, obj->m_state, 0, materials);
    std::vector<int32_t> ids;
    AppendTextures(materials, ids);
    return ids;
}

int32_t GetFrameMark(ObjArg obj)
{
    const GX::RenderObj* pRender = RenderObjOf(obj);
    return pRender ? int32_t(pRender->GetFrameMark()) : 0;
}

// A number or a numeric text as its integer; anything else 0.
int32_t IntOrZero(lua_State* L, int nIndex)
{
    return lua_isnumber(L, nIndex) ? int32_t(lua_tointeger(L, nIndex)) : 0;
}

}  // namespace

int l_SetObjectOpacity(lua_State* L)
{
    if (GameObject* pObject = LastPlacedObject())
        pObject->SetOpacity(IntOrZero(L, 1) & 0xFF, SessionGameTime(), 0, false);
    return 0;
}

int l_SetObjectColors(lua_State* L)
{
    GameObject* pObject = LastPlacedObject();
    const int nTop = lua_gettop(L);
    if (!pObject || nTop > 3)
        return 0;
    // Argument i goes to slot i - 1, and slots without an argument keep their colour. Unlike
    // SetColor, this does not ask how many masked colours the materials take.
    for (int i = nTop; i >= 1; --i)
        pObject->SetColorization(i - 1, uint32_t(IntOrZero(L, i)));
    return 0;
}

// Read by hand because the second argument may be absent, a boolean or a number, and each form
// means something else.
int l_SetObjZClip(lua_State* L)
{
    static const char szLabel[] = "ORB::l_SetObjZClip";
    ObjArg obj;
    if (LuaArgs args = ReadLuaArgsOpt<ObjArg>(L, 1, obj); args.m_szError || lua_gettop(L) > 2)
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
    // An absent argument differs from an explicit nil: the first switches clipping off, the second
    // falls to the default case and is reported. A numeric text is reported as well, since the
    // test is on the exact type.
    switch (lua_type(L, 2)) {
    case LUA_TNONE:
        obj->ClearGameFlags(gofZClip);
        return 0;
    case LUA_TBOOLEAN:
        // A boolean changes only the flag and passes no height on.
        if (lua_toboolean(L, 2))
            obj->SetGameFlags(gofZClip);
        else
            obj->ClearGameFlags(gofZClip);
        return 0;
    case LUA_TNUMBER:
        // The height is set before the flag, so clipping is not switched on while the old height
        // still stands.
        obj->SetZClip(int32_t(lua_tointeger(L, 2)));
        obj->SetGameFlags(gofZClip);
        return 0;
    default:
        return LuaFail(L, szLabel, g_szLuaArgMismatch, LuaNeutral::Zero);
    }
}

int l_IsParticleSystemEternal(lua_State* L)
{
    // A bad argument or an unknown name yields flags of 0 and so pushes false, which scripts
    // cannot tell from a known system without this flag.
    return LuaPushBool(L, (ParticleFlagsOfArg(L) & kParticlesEternal) != 0);
}

int l_IsParticleSystemVanishing(lua_State* L)
{
    return LuaPushBool(L, (ParticleFlagsOfArg(L) & kParticlesVanishing) != 0);
}

// LuaFn forms the report label from the script name, while LuaBind is given one that differs from
// it. The last template argument is the neutral result after a failure. SetZClip is a bare entry
// because it reports for itself. The null pair marks the end and has to stay last.
const luaL_Reg g_ObjectVisualMethods[] = {
    LuaFn<"GetCurrentLOD", GetCurrentLOD, LuaNeutral::Nil>,
    LuaFn<"GetScale", GetScale, LuaNeutral::Zero>,
    LuaFn<"SetScale", SetScale, LuaNeutral::Nil>,
    LuaFn<"GetWorldScale", GetWorldScale, ObjNeutral::MinusOne>,
    LuaBind<"GetOpacity", GetOpacity, "ORB::l_GetObjOpacity", LuaNeutral::Zero>,
    LuaBind<"GetSIModulation", GetSIModulation, "ORB::l_GetObjSIModulation", LuaNeutral::Zero>,
    LuaBind<"SetOpacity", SetOpacity, "ORB::l_SetObjOpacity", LuaNeutral::Nil>,
    LuaBind<"GetViewOpacity", GetViewOpacity, "ORB::l_GetObjViewOpacity", LuaNeutral::Zero>,
    LuaBind<"SetViewOpacity", SetViewOpacity, "ORB::l_SetObjViewOpacity", LuaNeutral::Nil>,
    LuaBind<"SetSIModulation", SetSIModulation, "ORB::l_SetObjSIModulation", LuaNeutral::Nil>,
    LuaBind<"GetAlphaRef", GetAlphaRef, "ORB::l_GetObjAlphaRef", LuaNeutral::Zero>,
    LuaBind<"SetAlphaRef", SetAlphaRef, "ORB::l_SetObjAlphaRef", LuaNeutral::Nil>,
    LuaBind<"GetZClip", GetZClip, "ORB::l_GetObjZClip", LuaNeutral::Zero>,
    {"SetZClip", l_SetObjZClip},
    LuaFn<"DestroyRenderObj", DestroyRenderObj, LuaNeutral::Nil>,
    LuaFn<"SetColorModifier", SetColorModifier, LuaNeutral::Nil>,
    LuaFn<"SetColor1", SetColor<1>, LuaNeutral::Nil>,
    LuaFn<"SetColor2", SetColor<2>, LuaNeutral::Nil>,
    LuaFn<"SetColor3", SetColor<3>, LuaNeutral::Nil>,
    LuaFn<"GetColorModifier", GetColorModifier, LuaNeutral::Zero>,
    LuaFn<"GetMaxMaskedColors", GetMaxMaskedColors, LuaNeutral::Zero>,
    LuaFn<"GetColor1", GetColor<1>, LuaNeutral::Zero>,
    LuaFn<"GetColor2", GetColor<2>, LuaNeutral::Zero>,
    LuaFn<"GetColor3", GetColor<3>, LuaNeutral::Zero>,
    LuaBind<"GetParticlesName", GetParticlesName, "ORB::l_ObjGetParticlesName", LuaNeutral::Nil>,
    LuaBind<"SetParticlesName", SetParticlesName, "ORB::l_ObjSetParticlesName", LuaNeutral::Nil>,
    LuaFn<"GetMirrored", GetMirrored, LuaNeutral::False>,
    LuaFn<"SetMirrored", SetMirrored, LuaNeutral::Nil>,
    LuaFn<"GetWorldMirrored", GetWorldMirrored, LuaNeutral::False>,
    LuaFn<"GetMaterialID", GetMaterialID, LuaNeutral::False>,
    LuaFn<"SetMaterialID", SetMaterialID, LuaNeutral::Nil>,
    LuaBind<"GetFrameMark", GetFrameMark, "ORB::l_ObjGetFrameMark", LuaNeutral::Zero>,
    LuaFn<"GetFadeDistances", GetFadeDistances, LuaNeutral::False>,
    LuaFn<"GenerateFadeDistances", GenerateFadeDistances, LuaNeutral::False>,
    LuaBind<"UsedTextures", UsedTextures, "ORB::l_ObjGetTextures", LuaNeutral::Nil>,
    LuaFn<"StopEmitters", StopEmitters, LuaNeutral::Nil>,
    LuaFn<"HasParticles", HasParticles, LuaNeutral::False>,
    LuaFn<"HasRenderObject", HasRenderObject, LuaNeutral::False>,
    LuaFn<"SetTweakVisualParam", SetTweakVisualParam, LuaNeutral::Nil>,
    LuaFn<"GetTweakVisualParam", GetTweakVisualParam, LuaNeutral::Zero>,
    LuaFn<"GetForcedLOD", GetForcedLOD, LuaNeutral::Zero>,
    LuaFn<"SetForcedLOD", SetForcedLOD, LuaNeutral::Zero>,
    {nullptr, nullptr}};

const luaL_Reg g_ObjectVisualGlobals[] = {
    {"SetObjectOpacity", l_SetObjectOpacity},
    {"SetObjectColors", l_SetObjectColors},
    {nullptr, nullptr}};

// Both take an object or a particle-system name through ParticleFlagsOfArg, so they are entity
// queries rather than object methods.
const luaL_Reg g_ObjectVisualEntityQueries[] = {
    {"IsParticleSystemEternal", l_IsParticleSystemEternal},
    {"IsParticleSystemVanishing", l_IsParticleSystemVanishing},
    {nullptr, nullptr}};

}  // namespace ORB
