// The renderer's debug script functions: debug shapes, the vector offset, light and render-object debugging, the script graphs of DSG, and the unit log with its trails.
#include "Gx/ScriptApi/gxRendererLua.h"
#include "Gx/ScriptApi/gxRendererLua_Local.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Debug/gxDebugDrawLists.h"
#include "Gx/Debug/gxDebugGraph.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRenderObj.h"
#include "Gx/Render/gxRendererServices.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Tav/Core/crDebug.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "lauxlib.h"
#include "lua.h"

namespace GX {

// Draw reads this anew on each call, so a change affects trails drawn afterwards and not the
// arrows already added.
ORB::LuaInt g_nLogDrawHeight("gx.LogDrawHeight", nullptr, 1200, false);

// One selection for the whole program, built on the first call. The reference is writable:
// DebugLight changes the selection through it.
LightDebugSelection& LightDebug()
{
    static LightDebugSelection s_Selection;
    return s_Selection;
}

namespace {

using ORB::LuaNeutral::Nil;
using TAV::nInvalidZ;

// A number n as the vertical (0, 0, n), or a point; anything else fails.
struct VectorArg {
    TAV::Point m_Vector;
};
// As VectorArg, but never fails: anything else is (0, 0, 0).
struct OffsetArg {
    TAV::Point m_Offset{0, 0, 0};
};

}  // namespace
}  // namespace GX

namespace ORB {

template <>
struct LuaArgTraits<GX::VectorArg> {
    using Dest = GX::VectorArg;
    // Null means success and any other return is the error text. The number 500 becomes (0, 0,
    // 500). The type is tested first, so a numeric string such as "500" goes to the point reader
    // and is not converted as a number.
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        if (lua_type(L, i) == LUA_TNUMBER) {
            int32_t n = 0;
            LuaGetInt(i, L, n);
            d.m_Vector = TAV::Point{0, 0, n};
            return nullptr;
        }
        return LuaGetPointValue(i, L, d.m_Vector);
    }
};
template <>
struct LuaArgTraits<GX::OffsetArg> {
    using Dest = GX::OffsetArg;
    static const char* Read(lua_State* L, int i, Dest& d)
    {
        int32_t n = 0;
        // A number that LuaGetInt cannot read falls through to the point reader, and if that fails
        // too the offset is reset, so nothing a failed read left behind is used.
        if (lua_type(L, i) == LUA_TNUMBER && !LuaGetInt(i, L, n))
            d.m_Offset = TAV::Point{0, 0, n};
        else if (LuaGetPointValue(i, L, d.m_Offset))
            d.m_Offset = TAV::Point{0, 0, 0};
        return nullptr;
    }
};

}  // namespace ORB

namespace GX {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Looked up on each call and not kept, so a shape gets the terrain of the realm current at that
// moment, or null without a realm.
const ORB::ITerrain* Terrain()
{
    const ORB::Realm* pRealm = ORB::GameSession::GetRealm();
    return pRealm ? pRealm->m_pTerrain : nullptr;
}

// Scripts pass colours as signed integers, and the cast keeps the bits: -1 becomes 0xFFFFFFFF, the
// same white that an omitted colour gives.
uint32_t ColorOr(const std::optional<int32_t>& color)
{
    return color ? uint32_t(*color) : kWhite;
}

// Calling it without an argument puts the offset back to zero, as does an argument that cannot be
// read.
void DbgSetVectorOffset(std::optional<OffsetArg> offset)
{
    SetDbgVectorOffset(offset ? offset->m_Offset : TAV::Point{0, 0, 0});
}

TAV::Point DbgGetVectorOffset()
{
    return GetDbgVectorOffset();
}

void DbgClearVectors()
{
    DbgClearAll();
}

void DbgAddVector(const TAV::Point& origin, std::optional<VectorArg> vector, std::optional<int32_t> color)
{
    // Without a vector the arrow points straight up, 1000 long.
    TAV::Point v = vector ? vector->m_Vector : TAV::Point{0, 0, 1000};
    // The vector's z is a rise and not a height, so a point given without z means no rise. The
    // origin is passed on with its z untouched.
    if (v.z == nInvalidZ)
        v.z = 0;
    DbgVectorsRenderable::Get().Add(Terrain(), origin, v, ColorOr(color));
}

ORB::LuaResult<> DbgAddSpline(const std::vector<TAV::Point>& points, std::optional<int32_t> color,
                              std::optional<int32_t> z, std::optional<int32_t> segments)
{
    // Four control points make the spline. Fewer fail with this text, and points after the fourth
    // are ignored.
    if (points.size() < 4)
        return ORB::LuaFailure{"spline.size() >= 4"};
    TAV::BS3Spline spline{points[0], points[1], points[2], points[3]};
    // One z given by the script replaces the height of all four control points; without it, or
    // with nInvalidZ, each point keeps its own.
    if (z && *z != nInvalidZ)
        spline.P0.z = spline.P1.z = spline.P2.z = spline.P3.z = *z;
    // An omitted segment count is passed on as -1, not as a real count, and the renderable decides
    // what to do with it.
    DbgSplinesRenderable::Get().Add(Terrain(), segments ? *segments : -1, spline, ColorOr(color));
    return {};
}

void DbgAddPoly(const std::vector<TAV::Point>& points, std::optional<int32_t> color)
{
    DbgPolygonesRenderable::Get().Add(Terrain(), int32_t(points.size()), points.data(), ColorOr(color));
}

void DbgAddTerrainRect(const TAV::Box& box, std::optional<int32_t> color)
{
    DbgTerrainRectRenderable::Get().Add(Terrain(), ColorOr(color), box.min, box.max);
}

void DbgAddCircle(const TAV::Point& centre, int32_t nRadius, std::optional<int32_t> color, std::optional<int32_t> segments)
{
    DbgTerrainCircleRenderable::Get().Add(Terrain(), nRadius, centre, ColorOr(color), segments ? *segments : 30);
}

void DebugLight(std::optional<ORB::GameObject*> object, std::optional<int32_t> option, std::optional<ORB::LuaSkip> extra)
{
    // DebugLight(obj, 2) selects obj with option 2. A call without an object, or with a third
    // argument of any kind, clears the selection to null and option 0.
    const bool bSelect = object && !extra;
    LightDebugSelection& selection = LightDebug();
    selection.m_pObject = bSelect ? *object : nullptr;
    selection.m_nOption = bSelect && option ? *option : 0;
    // Raised on clearing as well, and even when the same object is chosen again, so a deselection
    // is noticed too.
    selection.m_bChanged = true;
}

// The report goes to the log's "GX" category.
void DebugRenderObj(ORB::GameObject* pObject)
{
    RenderObj* pRenderObj = pObject ? pObject->m_pRenderObj.load() : nullptr;
    if (!pRenderObj)
        return;
    // Each line is printed through "%s", because texture and shader names are part of the text and
    // a percent sign in them must not be read as a format.
    for (const std::string& sLine : RenderObjReport(*pRenderObj))
        g_LogGX.Printf("%s", sLine.c_str());
}

// The time stamp comes from the object itself, and UnitLog::Log measures its 5000 ms interval with
// it.
void LogUnit(ORB::GameObject* pObject, const TAV::Point& pos, int32_t nValue)
{
    if (pObject)
        UnitLog::Log(pObject, pos, nValue, pObject->GetTime());
}

void LogUnitDraw(ORB::GameObject* pObject)
{
    if (pObject)
        UnitLog::Draw(pObject);
}

// ---- DSG: each function reports under its own label and does nothing on bad arguments ----

void DsgCreate(const char* szName)
{
    // The name is the only handle a script has: the other DSG functions build the same StrID from
    // it to reach this graph.
    DebugGraph::Create(TAV::StrID(szName));
}

void DsgDelete(const char* szName)
{
    DebugGraph::Delete(TAV::StrID(szName));
}

void DsgPushValue(const char* szName, float fValue)
{
    DebugGraph::PushValue(TAV::StrID(szName), fValue);
}

void DsgSetValueRange(const char* szName, int32_t nMin, int32_t nMax)
{
    DebugGraph::SetValueRange(TAV::StrID(szName), float(nMin), float(nMax));
}

// A width below 1 would leave the ring empty and PushValue dividing by zero: it counts as 1.
void DsgSetWindow(const char* szName, const TAV::Box& box)
{
    // A box from (100, 50) to (400, 90) gives width 300 and height 40; one with its corners
    // swapped gives width 1 and height 0, never a negative size.
    const int32_t nWidth = std::max(box.max.x - box.min.x, 1);
    const int32_t nHeight = std::max(box.max.y - box.min.y, 0);
    DebugGraph::SetWindow(nWidth, TAV::StrID(szName), box.min.x, box.min.y, nHeight);
}

void DsgSetColors(const char* szName, int32_t c1, int32_t c2, int32_t c3)
{
    DebugGraph::SetColors(TAV::StrID(szName), uint32_t(c1), uint32_t(c2), uint32_t(c3));
}

}  // namespace

namespace {

// Text beyond 511 characters is cut off, not overrun. The arguments pass through C varargs, so
// each must match its format exactly: strings go in as c_str() and 64-bit sizes are narrowed to
// int32_t for %d.
template <class... A>
std::string ReportLine(const char* szFormat, A... args)
{
    char sz[512];
    std::snprintf(sz, sizeof(sz), szFormat, args...);
    return sz;
}

// One line per texture slot the material fills: its channel (255 for none), id, file name, size
// and format as the texture manager knows them (an empty name, 0 x 0 and "??" without one).
void AddTextureLines(const Material& material, std::vector<std::string>& lines)
{
    TextureManager* pManager = g_pTextureManager;
    for (int32_t nSlot = 0; nSlot < kMaterialSlotCount; ++nSlot) {
        // A negative id marks an empty slot, which gets no line.
        const int32_t nId = material.m_aTextures[nSlot];
        if (nId < 0)
            continue;
        const int32_t nChannel = GetMaterialSlotChannel(material, nSlot);
        const char* szName = pManager ? pManager->GetTextureName(nId) : nullptr;
        const TAV::Point size = pManager ? pManager->GetTextureSize(nId) : TAV::Point(0, 0);
        const int32_t nFormat = pManager ? pManager->GetTextureFormat(nId) : -1;
        lines.push_back(ReportLine("    map %s, channel: %d, id: %d, name: %s, DTM: %d x %d, %s",
                                   g_aszMaterialSlotNames[nSlot], nChannel < 0 ? 255 : nChannel, nId,
                                   szName ? szName : "", size.x, size.y, GetTextureFormatName(TextureFormat(nFormat))));
    }
}

// One line per pass that has a shader: the pass, the effect and the shader's defines.
void AddShaderLines(const IRenderOp& op, std::vector<std::string>& lines)
{
    // Indexed by pass number, so the names must stay in the order of the render passes.
    static const char* const kPasses[kRenderPassCount] = {"forward", "defer", "shade", "shadow"};
    for (int32_t nPass = 0; nPass < kRenderPassCount; ++nPass) {
        const Shader* pShader = op.m_apShaders[nPass];
        if (!pShader)
            continue;
        char szDefines[2048];
        // Compose writes into szDefines through this object, and the line below then reads the
        // buffer as a plain string.
        TComposeString compose(szDefines, sizeof(szDefines));
        ShaderKey::Compose(pShader->m_Key, compose);
        // "    shader <pass>: <effect><defines>", the defines longer than a report line may be.
        lines.push_back(std::string("    shader ") + kPasses[nPass] + ": " + pShader->m_idEffect.c_str() + szDefines);
    }
}

}  // namespace

// Builds the report as separate lines and prints nothing itself; DebugRenderObj sends them to the
// log. An object without ops still gets its LOD, an op count of 0 and a total of 0 Kb.
std::vector<std::string> RenderObjReport(RenderObj& obj)
{
    static const char* const kBlends[] = {"NONE", "BLEND", "ADD", "ADDLIGHT"};
    // The order of this table is the order of the text: blend 1 with flag bits 0x3 prints "blend:
    // BLEND, AlphaTest, TwoSided".
    static const struct {
        uint32_t m_uBit;
        const char* m_szText;
    } kFlags[] = {{0x2, ", AlphaTest"},         {0x1, ", TwoSided"},         {0x10, ", SelfIllum"},
                  {0x40000, ", DtmDisable"},    {0x10000, ", TwoSidedShading"}, {0x400000, ", SunFacingShading"}};
    std::vector<std::string> lines;
    lines.push_back(ReportLine("Current LOD: %d", obj.GetCurrentLOD()));
    if (obj.m_nOps > 0) {
        lines.push_back(ReportLine("    bsphere size: %0.3f", double(obj.m_afWorldSphere[3])));
        lines.push_back(ReportLine("    cam distance: %0.3f", double(obj.m_fCameraDistance)));
    }
    lines.push_back(ReportLine("Number of IRenderOps = %d", obj.m_nOps));
    int64_t nTotal = 0;
    for (int32_t i = 0; i < obj.m_nOps; ++i) {
        IRenderOp* pOp = obj.GetOp(i);
        lines.push_back(ReportLine("  rop %d:", i));
        // Sub-meshes are reached through this kind of op alone. Another kind, or a null op, makes
        // the cast null, and the vertex line is left out.
        const auto* pMeshOp = dynamic_cast<const GXRenderObj::RenderOp*>(pOp);
        if (const SubMeshDev* pSub = pMeshOp ? pMeshOp->m_pSubMesh : nullptr) {
            // Indices take 2 bytes each. 1000 vertices of 32 bytes and 3000 indices make 32000 +
            // 6000 = 38000 bytes, printed as 37 Kb and 1000 tris. The products are computed in 64
            // bits, so large meshes do not overflow.
            const int64_t nBytes = int64_t(pSub->m_nVertices) * pSub->GetStride() + int64_t(pSub->m_nIndices) * 2;
            nTotal += nBytes;
            lines.push_back(ReportLine("    verts: %d, size of vert: %d, tris: %d, size: %d Kb", pSub->m_nVertices,
                                 pSub->GetStride(), pSub->m_nIndices / 3, int32_t(nBytes / 1024)));
        }
        if (const Material* pMaterial = pOp ? pOp->m_pMaterial : nullptr) {
            AddTextureLines(*pMaterial, lines);
            std::string sBlend = "    blend: ";
            sBlend += pMaterial->m_iBlend >= 0 && pMaterial->m_iBlend < 4 ? kBlends[pMaterial->m_iBlend] : "??";
            for (const auto& flag : kFlags)
                if (pMaterial->m_uFlags & flag.m_uBit)
                    sBlend += flag.m_szText;
            lines.push_back(sBlend);
        }
        if (pOp)
            AddShaderLines(*pOp, lines);
    }
    // The bytes are summed before dividing, so the total can exceed the sum of the printed sizes:
    // three ops of 1000 bytes show 0 Kb each but 2 Kb here. A sub-mesh used by two ops counts
    // twice.
    lines.push_back(ReportLine("Total size: %d Kb", int32_t(nTotal / 1024)));
    return lines;
}

using GxLabels = ORB::LuaLabels<"GX::l_">;

const luaL_Reg g_RendererDebugLib[] = {
    GxLabels::Fn<"DebugRenderObj", DebugRenderObj, Nil>,
    GxLabels::Fn<"DebugLight", DebugLight, Nil>,
    GxLabels::Fn<"DbgSetVectorOffset", DbgSetVectorOffset, Nil>,
    GxLabels::Fn<"DbgGetVectorOffset", DbgGetVectorOffset, Nil>,
    GxLabels::Fn<"DbgClearVectors", DbgClearVectors, Nil>,
    GxLabels::Fn<"DbgAddVector", DbgAddVector, Nil>,
    GxLabels::Fn<"DbgAddSpline", DbgAddSpline, Nil>,
    GxLabels::Fn<"DbgAddPoly", DbgAddPoly, Nil>,
    GxLabels::Fn<"DbgAddTerrainRect", DbgAddTerrainRect, Nil>,
    GxLabels::Fn<"DbgAddCircle", DbgAddCircle, Nil>,
    GxLabels::Fn<"LogUnit", LogUnit, Nil>,
    GxLabels::Fn<"LogUnitDraw", LogUnitDraw, Nil>,
    {nullptr, nullptr},
};

using DsgLabels = ORB::LuaLabels<"GX::l_DSG_">;  // the debug graphs of table dsg

const luaL_Reg g_DsgLib[] = {
    DsgLabels::Fn<"Create", DsgCreate, Nil>,
    DsgLabels::Fn<"Delete", DsgDelete, Nil>,
    DsgLabels::Fn<"PushValue", DsgPushValue, Nil>,
    DsgLabels::Fn<"SetValueRange", DsgSetValueRange, Nil>,
    DsgLabels::Fn<"SetWindow", DsgSetWindow, Nil>,
    DsgLabels::Fn<"SetColors", DsgSetColors, Nil>,
    {nullptr, nullptr},
};

// ---- The unit log ----

namespace UnitLog {
namespace {

// One object's trail, kept as a ring. m_nWrite is the index the next entry goes to. m_nCount is
// the highest m_nWrite reached, not the number of entries: it stops at kEntries - 1 and stays
// there after a wrap, which is how Trail recognises one.
struct Slot {
    bool m_bInUse = false;
    int32_t m_nWrite = 0;
    int32_t m_nCount = 0;
    std::vector<Entry> m_Entries;
};

// A fixed set of slots and a map from object to slot index. The keys are plain pointers that are
// not owned, so an object has to be released when it goes away; otherwise a new object at the same
// address would continue the old trail.
struct LogStore {
    std::vector<Slot> m_Slots = std::vector<Slot>(size_t(kSlots));
    std::unordered_map<const ORB::GameObject*, int32_t> m_Index;
};

LogStore& Store()
{
    static LogStore s_Log;
    return s_Log;
}

// The pointer stays usable because m_Slots is never resized after construction. Null means the
// object has no trail yet.
Slot* FindSlot(const ORB::GameObject* pObject)
{
    auto it = Store().m_Index.find(pObject);
    return it == Store().m_Index.end() ? nullptr : &Store().m_Slots[size_t(it->second)];
}

// The square of 1000, compared with a squared distance so that no root is needed.
constexpr int64_t kNearSq = 1000LL * 1000LL;
constexpr int32_t kNearMs = 5000;

}  // namespace

// Takes a slot on the object's first entry, then stores an entry only if it is far enough from the
// last one in place or in time. With all slots taken, a new object is silently left out until
// Release or Clear frees one.
void Log(ORB::GameObject* pObject, const TAV::Point& pos, int32_t nValue, int32_t nTime)
{
    Slot* pSlot = FindSlot(pObject);
    if (!pSlot) {
        auto& slots = Store().m_Slots;
        auto it = std::find_if(slots.begin(), slots.end(), [](const Slot& s) { return !s.m_bInUse; });
        if (it == slots.end())
            return;
        pSlot = &*it;
        pSlot->m_bInUse = true;
        pSlot->m_nWrite = 0;
        pSlot->m_nCount = 0;
        // Release and Clear leave old entries in place, so the ring is wiped here, when the slot
        // is taken again.
        pSlot->m_Entries.assign(size_t(kEntries), Entry{});
        Store().m_Index[pObject] = int32_t(it - slots.begin());
    }
    if (pSlot->m_nWrite > 0) {
        const Entry& last = pSlot->m_Entries[size_t(pSlot->m_nWrite - 1)];
        // Within 5000 ms of the last entry, a move of (600, 700) gives 850000, below 1000000, and
        // is dropped, while (800, 700) gives 1130000 and is stored. Height and nValue play no
        // part, so a changed value alone adds nothing. The differences are 64-bit so that squaring
        // them does not overflow.
        const int64_t dx = int64_t(pos.x) - last.m_Pos.x, dy = int64_t(pos.y) - last.m_Pos.y;
        if (dx * dx + dy * dy < kNearSq && nTime - last.m_nTime < kNearMs)
            return;
    }
    pSlot->m_Entries[size_t(pSlot->m_nWrite)] = Entry{pos, nValue, nTime};
    pSlot->m_nWrite = (pSlot->m_nWrite + 1) % kEntries;
    pSlot->m_nCount = std::max(pSlot->m_nCount, pSlot->m_nWrite);
}

// Returns a copy, oldest entry first, so later calls to Log do not disturb it. An object without a
// slot gives an empty trail.
std::vector<Entry> Trail(ORB::GameObject* pObject)
{
    std::vector<Entry> trail;
    const Slot* pSlot = FindSlot(pObject);
    if (!pSlot)
        return trail;
    const int32_t w = pSlot->m_nWrite;
    // After a wrap the walk starts just after the write index and ends just before it.
    int32_t i = w < pSlot->m_nCount ? (w + 1) % kEntries : 0;
    // With a ring of 4 and entries A to E, E has replaced A at index 0, w is 1 and m_nCount is 3.
    // The walk visits indices 2, 3 and 0 and returns C, D, E; B, at the write index, is left out.
    // Before a wrap it simply runs from 0 to w.
    for (; i != w; i = (i + 1) % kEntries)
        trail.push_back(pSlot->m_Entries[size_t(i)]);
    return trail;
}

void Draw(ORB::GameObject* pObject)
{
    const std::vector<Entry> trail = Trail(pObject);
    const int32_t nLift = g_nLogDrawHeight;
    // Starts at 1 because each arrow joins an entry to the one before it; a trail of one entry
    // draws nothing.
    for (size_t i = 1; i < trail.size(); ++i) {
        const TAV::Point& a = trail[i - 1].m_Pos;
        const TAV::Point& b = trail[i].m_Pos;
        // nInvalidZ is a marker and not a height: adding the lift to it would turn it into an
        // ordinary number, so it is passed on unchanged.
        TAV::Point start{a.x + nLift, a.y + nLift, a.z == nInvalidZ ? nInvalidZ : a.z + nLift};
        TAV::Point vector{b.x - a.x, b.y - a.y, a.z == nInvalidZ || b.z == nInvalidZ ? nInvalidZ : b.z - a.z};
        // The value logged with the later of the two entries is the arrow's colour.
        DbgVectorsRenderable::Get().Add(Terrain(), start, vector, uint32_t(trail[i].m_nValue));
    }
}

void Release(ORB::GameObject* pObject)
{
    auto it = Store().m_Index.find(pObject);
    if (it == Store().m_Index.end())
        return;
    // The slot index is read through the iterator, so this has to come before the erase that
    // invalidates it.
    Store().m_Slots[size_t(it->second)].m_bInUse = false;
    Store().m_Index.erase(it);
}

// Slots and map are reset together: a map entry left behind would lead its object to a slot that
// another object may take.
void Clear()
{
    for (Slot& s : Store().m_Slots)
        s.m_bInUse = false;
    Store().m_Index.clear();
}

void Install()
{
    struct Trails final : IUnitLog {
        // The qualified name is needed: a bare Release would find this member first and call
        // itself without end.
        void Release(ORB::GameObject* pObject) override { UnitLog::Release(pObject); }
    };
    // Static because the services are given its address, which must outlive this call.
    static Trails s_log;
    GetRendererServices().SetUnitLog(&s_log);
}

}  // namespace UnitLog

}  // namespace GX
