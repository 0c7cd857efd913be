// The renderer's script queries of entity states (meshes, animations, levels, materials), of materials and their properties, and the deposition material table.
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Shader/gxShader.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/EntityArgs.h"
#include "Orb/World/Entity.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/ObjectBridge.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

// The table is created on the first call and handed out by reference, so
// UpdateDepositionMaterialLUT changes what other holders of the reference see. It is empty until
// that function first succeeds; from then on entry 0 is null.
std::vector<Material*>& DepositionMaterialLUT()
{
    static std::vector<Material*> s_Table;
    return s_Table;
}

namespace {

using ORB::LuaNeutral::Nil;

const char kIndexOutOfRange[] = "index out of range";

// Shared lookup for the mesh queries. A null entity gives a null state, so callers need to test
// just the result. It passes true to GetState, whereas GetStateAnimFile passes false.
ORB::Entity::State* MeshState(ORB::Entity* pEntity, int32_t nState)
{
    return pEntity ? pEntity->GetState(nState, true) : nullptr;
}

// A level left out by the script means level 0. A null state, a negative level or one past the end
// gives null: with two levels, 0 and 1 are found and 2 is not. The result points into the state's
// own list and must not be kept beyond a change to it.
const ORB::Entity::State::LOD* FindLod(ORB::Entity::State* pState, const std::optional<int32_t>& lod)
{
    const int32_t n = lod ? *lod : 0;
    if (!pState || n < 0 || size_t(n) >= pState->m_LODs.size())
        return nullptr;
    return &pState->m_LODs[size_t(n)];
}

// A missing state or level gives an empty NilOr, so scripts can tell it from a level whose file
// name is empty. GetStateAnimFile below answers "" instead.
NilOr<const char*> GetStateMeshFile(ORB::EntityArg entity, ORB::StateArg state, std::optional<int32_t> lod)
{
    const ORB::Entity::State::LOD* pLod = FindLod(MeshState(entity, state), lod);
    return pLod ? NilOr<const char*>(pLod->m_MeshFile.c_str()) : NilOr<const char*>();
}

const char* GetStateAnimFile(ORB::EntityArg entity, ORB::StateArg state)
{
    // The wrapped pointer is tested before the arrow is used on the argument. The text returned
    // afterwards still belongs to the state and is not a copy.
    ORB::Entity::State* pState = entity.m_p ? entity->GetState(state, false) : nullptr;
    return pState ? pState->m_AnimFile.c_str() : "";
}

int32_t GetStateLODCount(ORB::EntityArg entity, ORB::StateArg state)
{
    ORB::Entity::State* pState = MeshState(entity, state);
    return pState ? int32_t(pState->m_LODs.size()) : 0;
}

// Answers 0 both for a level without materials and for a missing entity, state or level, so 0 does
// not prove that the level exists.
int32_t GetStateNumMaterials(ORB::EntityArg entity, ORB::StateArg state, std::optional<int32_t> lod)
{
    const ORB::Entity::State::LOD* pLod = FindLod(MeshState(entity, state), lod);
    return pLod ? int32_t(pLod->m_Materials.size()) : 0;
}

// The material entry of a state; indices outside the state's lists are refused, never read.
ORB::LuaResult<const ORB::Entity::State::TMtlPair*> FindStateMaterial(ORB::Entity* pEntity, int32_t nState,
                                                                      int32_t nMaterial, const std::optional<int32_t>& lod)
{
    // There are three outcomes: a missing state succeeds with a null pointer, a bad level or index
    // fails with a reason, and otherwise the entry is returned. Callers must therefore check the
    // reason first and then the pointer.
    ORB::Entity::State* pState = MeshState(pEntity, nState);
    if (!pState)
        return static_cast<const ORB::Entity::State::TMtlPair*>(nullptr);
    const ORB::Entity::State::LOD* pLod = FindLod(pState, lod);
    // The sign is tested before the cast, because a negative index would turn into a huge size_t.
    // With two materials, 0 and 1 pass and 2 is refused.
    if (!pLod || nMaterial < 0 || size_t(nMaterial) >= pLod->m_Materials.size())
        return ORB::LuaFailure{kIndexOutOfRange};
    return &pLod->m_Materials[size_t(nMaterial)];
}

// The file (GetStateMaterial) or id (GetStateMaterialID) text of a state's material; "" without one.
template <auto Text>
ORB::LuaResult<const char*> GetStateMaterialText(ORB::EntityArg entity, ORB::StateArg state, int32_t nMaterial,
                                                 std::optional<int32_t> lod)
{
    // Text is a pointer to member, so one body serves both the file and the id queries. A refused
    // index is passed on as a failure, while a missing state ends as an empty text.
    auto found = FindStateMaterial(entity, state, nMaterial, lod);
    if (found.m_szReason)
        return ORB::LuaFailure{found.m_szReason};
    return found.m_value ? (found.m_value->*Text).c_str() : "";
}

std::optional<MaterialProperties> GetMaterialProperties(const char* szName, std::optional<int32_t> sub)
{
    if (!g_pMaterialManager)
        return std::nullopt;
    const Material* pMaterial = g_pMaterialManager->FindMaterial(szName);
    const int32_t n = sub ? *sub : 0;
    // Sub-materials are stored directly behind their parent, so n counts records and 0 is the
    // material itself. An upper bound equal to m_iNumSubMaterials is therefore valid: with 3
    // sub-materials, 0 to 3 are accepted and 4 is not.
    if (n < 0 || n > pMaterial->m_iNumSubMaterials)
        return std::nullopt;
    return MaterialProperties{pMaterial + n};
}

std::optional<int32_t> GetNumSubMaterials(const char* szName)
{
    // Without a material manager there is no answer at all, which differs from a count of zero.
    if (!g_pMaterialManager)
        return std::nullopt;
    return GetMaterialRecordCount(*g_pMaterialManager->FindMaterial(szName));
}

std::optional<bool> IsMultiMaterial(const char* szName)
{
    if (!g_pMaterialManager)
        return std::nullopt;
    return g_pMaterialManager->FindMaterial(szName)->m_iNumSubMaterials != 0;
}

// The first name only holds the place of entry 0, which stays empty. An empty array would leave
// no placeholder: it is refused and the table kept.
ORB::LuaResult<> UpdateDepositionMaterialLUT(const std::vector<std::string>& names)
{
    if (names.empty())
        return ORB::LuaFailure{"names.size() >= 1"};
    // Works on the shared table itself, so the refusal of an empty array has to come before this
    // point; after clear() the former contents are gone.
    std::vector<Material*>& table = DepositionMaterialLUT();
    table.clear();
    table.push_back(nullptr);
    // Entry i belongs to names[i], so positions must not shift: three names give null followed by
    // the materials of the second and third. Without a manager null is stored, which keeps the
    // table's length and indices intact.
    for (size_t i = 1; i < names.size(); ++i)
        table.push_back(g_pMaterialManager ? g_pMaterialManager->FindMaterial(names[i].c_str()) : nullptr);
    return {};
}

bool StateUsesErrorMesh(ORB::EntityArg entity, ORB::StateArg state)
{
    ORB::Entity::State* pState = MeshState(entity, state);
    if (!pState)
        return false;
    // The cast gives null both when there is no render data and when it is of another type; either
    // way the state does not count as using the error mesh.
    const auto* pData = dynamic_cast<const StateRenderData*>(pState->m_pRenderData.get());
    return pData && pData->m_bErrorPlaceholder;
}

// The mesh an object draws: its render object's, else the one of its state's render data.
const IMesh* DrawnMesh(ORB::GameObject* pObject)
{
    if (!pObject)
        return nullptr;
    // The render object's mesh has priority, but a missing render object, one of another type or
    // one without a mesh falls through to the state's data below.
    if (const auto* pRenderObj = dynamic_cast<const GXRenderObj*>(pObject->m_pRenderObj.load()))
        if (pRenderObj->GetMesh())
            return pRenderObj->GetMesh();
    if (!pObject->m_pEntity)
        return nullptr;
    const StateRenderData* pData = GetStateRenderData(pObject->m_pEntity, pObject->m_state, false);
    // Level 0 stands for the whole state here. The list is tested first because render data may
    // exist without any levels.
    return pData && !pData->m_Levels.empty() ? pData->m_Levels[0].m_pMesh : nullptr;
}

int32_t DrawnTriangles(ORB::GameObject* pObject)
{
    const IMesh* pMesh = DrawnMesh(pObject);
    return pMesh ? pMesh->GetTriangleCount() : 0;
}

int32_t DrawnVertices(ORB::GameObject* pObject)
{
    const IMesh* pMesh = DrawnMesh(pObject);
    return pMesh ? pMesh->GetVertexCount() : 0;
}

// The object's script member "radius" (world units); 0 when it is not a number.
int32_t ScriptRadius(ORB::GameObject* pObject)
{
    lua_State* L = ORB::g_pLuaState;
    if (!L)
        return 0;
    // GetMember leaves the value on top of the stack and returns the height to go back to.
    const int nTop = ORB::GetMember(pObject, "radius", L);
    // lua_type is stricter than lua_isnumber: a string such as "250" is not accepted as a radius
    // and gives 0.
    const int32_t n = lua_type(L, -1) == LUA_TNUMBER ? int32_t(lua_tointeger(L, -1)) : 0;
    // Drops what GetMember pushed. It must follow the read above, and without it the global Lua
    // state's stack would grow with each call.
    lua_settop(L, nTop);
    return n;
}

}  // namespace

// Tests a point against an upright cylinder standing on the object's position, after turning the
// offset back into the object's own frame. The integer division drops part degrees, so an nAngle
// of 119 counts as 1 degree and 5400 as 90.
bool IsPointInObjectCylinder(float fRadius, int32_t nAngle, const TAV::Point& axis, const TAV::Vec3f& centre,
                             const TAV::Vec3f& point)
{
    // Whole degrees, as the rotation is kept.
    const double a = double(nAngle / 60) * std::numbers::pi / 180.0;
    // The factor has no effect on the direction, as the axis is brought to length 1 next. An axis
    // of length zero would divide by zero there, so straight up is used in its place.
    double ux = axis.x * 0.01, uy = axis.y * 0.01, uz = axis.z * 0.01;
    const double len = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (len > 0) {
        ux /= len, uy /= len, uz /= len;
    } else {
        ux = uy = 0, uz = 1;
    }
    // The offset turned back by the object's rotation (Rodrigues' formula with the negated angle).
    const double vx = point.x - centre.x, vy = point.y - centre.y, vz = point.z - centre.z;
    // With a 90 degree angle about z, c is 0 and s is -1, so an offset of (0, 2, 1) becomes (2, 0,
    // 1). About the z axis, the distance from the axis and the height stay as they were; only a
    // tilted axis can change the outcome.
    const double c = std::cos(-a), s = std::sin(-a), d = (ux * vx + uy * vy + uz * vz) * (1 - c);
    const double x = vx * c + (uy * vz - uz * vy) * s + ux * d;
    const double y = vy * c + (uz * vx - ux * vz) * s + uy * d;
    const double z = vz * c + (ux * vy - uy * vx) * s + uz * d;
    // The rim is outside and the base is inside: at radius 5 an offset of (3, 4) gives 25 > 25,
    // which fails, while a height of 0 passes and 20 does not.
    return double(fRadius) * fRadius > x * x + y * y && z >= 0 && z < 20.0;
}

namespace {

bool IsObjInsideCylinder(ORB::GameObject* pObject, const TAV::Point& pt)
{
    if (!pObject)
        return false;
    // The position is taken at the object's own current time.
    const TAV::Point c = pObject->GetVisualPosAt(pObject->GetTime());
    const TAV::Vec3f centre{c.x * 0.01f, c.y * 0.01f, c.z * 0.01f};
    // A point without a height takes the object's height, which makes its vertical offset 0. The
    // sentinel has to be caught before scaling, or it would be used as a real and far-off height.
    const TAV::Vec3f point{pt.x * 0.01f, pt.y * 0.01f, pt.z == TAV::nInvalidZ ? centre.z : pt.z * 0.01f};
    // The radius is scaled like the coordinates, so all lengths share one unit. An object without
    // a numeric "radius" member gets 0, and then no point is inside, because 0 > x * x + y * y
    // cannot hold.
    return IsPointInObjectCylinder(float(ScriptRadius(pObject)) * 0.01f, pObject->GetAngle(), pObject->GetAxis(),
                                   centre, point);
}

}  // namespace

using GxLabels = ORB::LuaLabels<"GX::l_">;

// The last parameter of each entry is the neutral answer for a failed call. It is True for
// IsErrorState, so a call that fails reports an error state, although StateUsesErrorMesh itself
// answers false for a missing state.
const luaL_Reg g_RendererStatesLib[] = {
    GxLabels::Fn<"GetStateMeshFile", GetStateMeshFile, Nil>,
    GxLabels::Fn<"GetStateAnimFile", GetStateAnimFile, Nil>,
    GxLabels::Fn<"GetStateLODCount", GetStateLODCount, Nil>,
    GxLabels::Fn<"GetStateMaterial", GetStateMaterialText<&ORB::Entity::State::TMtlPair::m_File>, Nil>,
    GxLabels::Fn<"GetStateMaterialID", GetStateMaterialText<&ORB::Entity::State::TMtlPair::m_Id>, Nil>,
    GxLabels::Fn<"GetStateNumMaterials", GetStateNumMaterials, Nil>,
    GxLabels::Fn<"GetMaterialProperties", GetMaterialProperties, Nil>,
    GxLabels::Fn<"GetNumSubMaterials", GetNumSubMaterials, Nil>,
    GxLabels::Fn<"IsMultiMaterial", IsMultiMaterial, Nil>,
    GxLabels::Fn<"UpdateDepositionMaterialLUT", UpdateDepositionMaterialLUT, Nil>,
    GxLabels::Fn<"IsErrorState", StateUsesErrorMesh, ORB::LuaNeutral::True>,
    {nullptr, nullptr},
};

const luaL_Reg g_RendererObjectLib[] = {
    ORB::LuaBind<"IsObjInsideCylinder", IsObjInsideCylinder, "GX::l_IsInsideAreaCylinder", Nil>,
    GxLabels::Fn<"GetNumVertices", DrawnVertices, ORB::LuaNeutral::Zero>,
    GxLabels::Fn<"GetNumTris", DrawnTriangles, ORB::LuaNeutral::Zero>,
    GxLabels::Fn<"IsErrorState", StateUsesErrorMesh, ORB::LuaNeutral::True>,
    {nullptr, nullptr},
};

// ---- The properties table ----

static_assert(kMaterialSlotCount == kMaterialSlots);

namespace {

// In this list and the two below, the position is the value stored in the material: an m_iWind of
// 2 reads "tree". Reordering or inserting names changes what scripts are told.
const char* const kWindNames[] = {"none", "grass", "tree", "water"};
const char* const kSpecialNames[] = {"none", "water", "decal", "road", "oilspill", "cable"};
const char* const kBlendNames[] = {"none", "normal", "additive", "additivelight", "premultiplied", "glass"};

template <size_t N>
const char* NameAt(const char* const (&aszNames)[N], int32_t n)
{
    // A value outside the list gives "" and not "none", so scripts can tell an unknown value from
    // a real 0.
    return n >= 0 && size_t(n) < N ? aszNames[n] : "";
}

// The three setters expect the table on top of the stack. The pushed value moves it to -2, and
// lua_setfield pops the value again, so the table is back on top for the next call.
void SetString(lua_State* L, const char* szKey, const char* szValue)
{
    // lua_pushstring pushes nil for a null pointer, and assigning nil would leave the key out of
    // the table; the empty text keeps it present.
    lua_pushstring(L, szValue ? szValue : "");
    lua_setfield(L, -2, szKey);
}

void SetBool(lua_State* L, const char* szKey, bool b)
{
    lua_pushboolean(L, b ? 1 : 0);
    lua_setfield(L, -2, szKey);
}

void SetInt(lua_State* L, const char* szKey, int32_t n)
{
    lua_pushinteger(L, n);
    lua_setfield(L, -2, szKey);
}

}  // namespace

// Keys that PushMaterialProperties fills by masking m_uFlags. Flags of 0x12 give true for
// "alphatest" (0x2) and "selfillum" (0x10) and false for the other five.
const MaterialFlagKey g_MaterialFlagKeys[kMaterialFlagKeyCount] = {
    {"alphatest", 0x2},  {"twosided", 0x1},  {"twosidedshading", 0x10000}, {"selfillum", 0x10},
    {"depthwrite", 0x8}, {"envmapped", 0x80}, {"castshadow", 0x200},
};

int PushMaterialProperties(lua_State* L, const Material& m)
{
    // The 30 only reserves room for that many keys; the table still grows if more are set.
    lua_createtable(L, 0, 30);
    for (int32_t i = 0; i < kMaterialSlotCount; ++i) {
        // A negative index marks a slot without a texture. It is tested before the manager is
        // asked, and such a slot still gets its key, with an empty text.
        const char* szFile = m.m_aTextures[i] >= 0 && g_pTextureManager
                                 ? g_pTextureManager->GetTextureName(m.m_aTextures[i])
                                 : "";
        SetString(L, g_aszMaterialSlotNames[i], szFile);
    }
    for (const MaterialFlagKey& key : g_MaterialFlagKeys)
        SetBool(L, key.m_szKey, (m.m_uFlags & key.m_uBit) != 0);
    // This agrees with the "blend" key below: blend value 0 is "none" and counts as opaque.
    SetBool(L, "transparent", m.m_iBlend != 0);
    SetString(L, "shader", m.m_idKind.c_str());
    SetString(L, "windtype", NameAt(kWindNames, m.m_iWind));
    SetString(L, "special", NameAt(kSpecialNames, m.m_iSpecial));
    SetInt(L, "texscrolltime", m.m_iParamA);
    SetInt(L, "opacity", m.m_iOpacity);
    SetInt(L, "numinstances", m.m_iNumInstances);
    // The cast drops the fraction, so a range of 2.9 is reported as 2.
    SetInt(L, "depthsmooth", int32_t(m.m_fDepthSmoothRange));
    SetString(L, "blend", NameAt(kBlendNames, m.m_iBlend));
    // The raw bits are passed as a signed number, so a material with the top bit set shows a
    // negative value.
    SetInt(L, "flags", int32_t(m.m_uFlags));
    SetInt(L, "emflags", m.m_iParamD);
    return 1;
}

}  // namespace GX
